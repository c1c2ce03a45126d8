#include "link/qt/com_port.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/qt/delay.h"
#include "link/qt/line_reader.h"
#include "link/qt/settings_copy.h"
#include "link/registry_copy.h"

#include <QDeadlineTimer>

#include <chrono>

namespace kavrel {

namespace {

// How long the window's thread hands over received reads in one go before the other events
// (paints, clicks, timers) get their turn.
constexpr int kTakeBudgetMs = 10;
// The most received bytes handed to the receivers in one signal.
constexpr qsizetype kSliceSize = 4096;
// The least time between two hand-overs that the reader asks for; see ScheduleTake.
constexpr int kTakeIntervalMs = 20;
// How long a close waits for the device's release on the window's thread.
constexpr int kCloseWaitMs = 50;

} // namespace

ComPort::ComPort(QObject* parent) : QObject(parent) {
    takeLater_.setSingleShot(true);
    connect(&takeLater_, &QTimer::timeout, this, &ComPort::TakeReceived);
    sinceTake_.start();
}

// The devices are released before the port goes (~LineWriter waits for that); what their
// release brings is not raised any more, since the receivers may be gone.
ComPort::~ComPort() {
    Close();
    closing_.clear();
}

void ComPort::SetSettings(const PortSettings& settings) {
    const bool reopen = Connected() && settings.port != settings_.port;
    settings_ = settings;
    if (reopen) {
        Close();
        Open();
    } else if (Connected()) {
        // What the device did not take is not claimed: the settings become what it runs, and
        // the refusal says what that is.
        try {
            writer_->Device().ApplyLineSettings(settings_);
        } catch (const Error& refusal) {
            settings_ = writer_->Device().Running(settings);
            Q_EMIT LineSettingsChanged();
            throw Error(refusal.what(), "The line runs " + LineSettingsText(settings_) +
                                            "; not taken: " + NotTakenText(settings, settings_));
        }
        writer_->Device().ApplyModemControl(settings_.flow);
        Q_EMIT LineSettingsChanged();
    }
}

void ComPort::StoreSettings() const { StoreSettingsCopy(settings_); }

// The values read before a failure stay in force, so the port takes what was read whether or
// not the reading went through; every failure reaches the operator as the one load failure.
void ComPort::LoadSettings() {
    PortSettings loaded = settings_;
    bool failed = false;
    std::string detail; // the file and the reason, when the copy itself failed
    try {
        LoadSettingsCopy(loaded);
    } catch (const Error& failure) {
        failed = true;
        detail = failure.Detail();
    }
    try {
        SetSettings(loaded);
    } catch (const Error& refusal) {
        // The port's own failure, as "Open" shows it: its text, then the device, the system's
        // reason and the hint.
        failed = true;
        for (const std::string& part : {std::string(refusal.what()), refusal.Detail()}) {
            if (part.empty()) continue;
            if (!detail.empty()) detail += '\n';
            detail += part;
        }
    }
    if (failed) throw Error(std::string(kLoadSettingsFailed), detail);
}

// The reader starts after the device is set up, so that it reads the line as set.
void ComPort::Open() {
    if (Connected()) return;
    ReleaseClosedNow();
    auto device = std::make_unique<SerialDevice>();
    device->Open(settings_);
    lostReported_ = false;
    reader_ = std::make_unique<LineReader>(device->NativeHandle(), [this] {
        QMetaObject::invokeMethod(this, &ComPort::ScheduleTake, Qt::QueuedConnection);
    });
    writer_ = std::make_unique<LineWriter>(std::move(device), [this] {
        QMetaObject::invokeMethod(this, &ComPort::TakeWritten, Qt::QueuedConnection);
    });
    Q_EMIT AfterOpen();
}

// What the reader held and the window has not taken goes with the input queue; the device
// goes to the writer's thread, which lets what is on its way out go for kCloseDrainMs. A line
// with nothing on its way out is released in a few milliseconds: that much the close waits,
// so that the device is free again, and the terminal as it was, when it returns.
void ComPort::Close() {
    if (!Connected()) return;
    Q_EMIT Closing();
    reader_.reset();
    ++session_;
    writer_->Close(LineWriter::Clock::now() + std::chrono::milliseconds(kCloseDrainMs));
    writer_->WaitReleased(std::chrono::milliseconds(kCloseWaitMs));
    closing_.push_back(std::move(writer_));
    readPending_ = false;
    takeLater_.stop();
    Q_EMIT AfterClose();
}

void ComPort::WaitReleased() {
    for (const auto& closed : closing_)
        closed->WaitReleased();
    TakeWritten();
}

// The device the next open may want is released now: a close does not hold a reopen. What
// the releases bring is raised by the wakes they posted.
void ComPort::ReleaseClosedNow() {
    for (const auto& closed : closing_)
        closed->Close(LineWriter::Clock::now());
    for (const auto& closed : closing_)
        closed->WaitReleased();
}

void ComPort::StartWrite(const std::string& text) {
    writing_ = true;
    Q_EMIT TxStarted();
    if (!Connected()) {
        QMetaObject::invokeMethod(
            this,
            [this, size = text.size()] {
                writing_ = false;
                Q_EMIT WriteEnded(
                    WriteResult{size, 0, "WriteFile function failed: the port is closed"}, false);
            },
            Qt::QueuedConnection);
        return;
    }
    // A write gives up only when the line has taken no byte for this long, so a slow line that
    // keeps taking bytes never counts as a failed port.
    writer_->Write(text, WriteTimeoutMs(text.size(), settings_));
}

void ComPort::WriteStr(const std::string& text) {
    std::optional<WriteResult> result;
    const QMetaObject::Connection ended = connect(
        this, &ComPort::WriteEnded, this, [&result](const WriteResult& r, bool) { result = r; });
    StartWrite(text);
    WaitUntil([&result] { return result.has_value(); });
    disconnect(ended);
    if (!result->Whole()) throw Error(result->failure);
}

// Raises the end of writer's write, if it has ended; whether it had.
bool ComPort::RaiseWritten(LineWriter& writer, bool closedSince) {
    const std::optional<WriteResult> result = writer.TakeResult();
    if (!result) return false;
    writing_ = false;
    if (result->Whole()) Q_EMIT TxEmpty();
    Q_EMIT WriteEnded(*result, closedSince);
    return true;
}

// The open writer's result first, then those of closed devices with their releases, oldest
// first. Receivers may close or open the port meanwhile: each step looks afresh.
void ComPort::TakeWritten() {
    if (writer_) RaiseWritten(*writer_, false);
    while (!closing_.empty()) {
        LineWriter* const closed = closing_.front().get();
        if (RaiseWritten(*closed, true)) continue;
        if (!closed->Released()) break;
        const std::size_t unsent = closed->Unsent();
        closing_.erase(closing_.begin());
        if (unsent > 0) Q_EMIT Unsent(static_cast<qsizetype>(unsent));
    }
    if (!writing_ && readPending_) {
        readPending_ = false;
        QMetaObject::invokeMethod(this, &ComPort::TakeReceived, Qt::QueuedConnection);
    }
}

std::string ComPort::LostReason() const { return reader_ ? reader_->LostReason() : std::string(); }

std::optional<ModemLines> ComPort::ReadModemLines() {
    if (!writer_) return std::nullopt;
    return writer_->Device().ReadModemLines();
}

// The reader has queued bytes after a pass that emptied its queue: they are taken now, or
// kTakeIntervalMs after the last pass began when that is later. A flood is not slowed by it:
// while bytes keep waiting, each pass asks for the next one itself.
void ComPort::ScheduleTake() {
    if (takeLater_.isActive()) return;
    const qint64 wait = kTakeIntervalMs - sinceTake_.elapsed();
    if (wait <= 0)
        TakeReceived();
    else
        takeLater_.start(static_cast<int>(wait));
}

// Hands the bytes that the reader thread queued to the receivers, oldest first, in slices of
// at most kSliceSize bytes, for at most kTakeBudgetMs; what is left waits for the next pass of
// the event loop. A slice is small enough that handling it takes a small part of the budget,
// however densely its packets come. The lamp sees the queue: lit while reads wait, dark once
// a pass has emptied it.
void ComPort::TakeReceived() {
    if (!reader_ || !Connected()) return;
    if (writing_) {
        readPending_ = true;
        return;
    }
    takeLater_.stop();
    sinceTake_.restart();
    LineReader* const reader = reader_.get();
    const std::uint64_t session = session_;
    if (reader->Waiting()) Q_EMIT RxWaiting();
    const QDeadlineTimer budget(kTakeBudgetMs);
    QByteArray bytes;
    // A receiver may close the port (and open it again); what the old reader held is gone.
    while (session == session_ && reader->Take(bytes, kSliceSize)) {
        Q_EMIT Received(bytes);
        if (budget.hasExpired() && session == session_) {
            QMetaObject::invokeMethod(this, &ComPort::TakeReceived, Qt::QueuedConnection);
            return;
        }
    }
    if (session != session_ || !Connected()) return;
    Q_EMIT RxEmpty();
    if (reader->Lost() && !lostReported_) ReportLost();
}

// Reported after the taking of the reads that found the loss has returned, so the receiver
// may close the port.
void ComPort::ReportLost() {
    lostReported_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Connected()) Q_EMIT DeviceLost();
        },
        Qt::QueuedConnection);
}

} // namespace kavrel
