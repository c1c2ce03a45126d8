#include "link/qt/com_port.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/qt/line_reader.h"
#include "link/qt/settings_copy.h"
#include "link/registry_copy.h"

#include <QDeadlineTimer>

namespace kavrel {

namespace {

// How long the window's thread hands over received reads in one go before the other events
// (paints, clicks, timers) get their turn.
constexpr int kTakeBudgetMs = 10;
// The most received bytes handed to the receivers in one signal.
constexpr qsizetype kSliceSize = 4096;
// The least time between two hand-overs that the reader asks for; see ScheduleTake.
constexpr int kTakeIntervalMs = 20;

} // namespace

ComPort::ComPort(QObject* parent) : QObject(parent) {
    takeLater_.setSingleShot(true);
    connect(&takeLater_, &QTimer::timeout, this, &ComPort::TakeReceived);
    sinceTake_.start();
}

ComPort::~ComPort() { Close(); }

void ComPort::SetSettings(const PortSettings& settings) {
    const bool reopen = Connected() && settings.port != settings_.port;
    settings_ = settings;
    if (reopen) {
        Close();
        Open();
    } else if (Connected()) {
        device_.ApplyLineSettings(settings_);
        device_.ApplyModemControl(settings_.flow);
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
    } catch (const Error&) {
        failed = true;
    }
    if (failed) throw Error(std::string(kLoadSettingsFailed), detail);
}

// The reader starts after the device is set up, so that it reads the line as set.
void ComPort::Open() {
    if (Connected()) return;
    device_.Open(settings_);
    lostReported_ = false;
    reader_ = std::make_unique<LineReader>(device_.NativeHandle(), [this] {
        QMetaObject::invokeMethod(this, &ComPort::ScheduleTake, Qt::QueuedConnection);
    });
    Q_EMIT AfterOpen();
}

void ComPort::Close() {
    if (!Connected()) return;
    Q_EMIT Closing();
    reader_.reset(); // what it read and the window has not taken goes with the input queue
    ++session_;
    // And so do the bytes still on their way in; those on their way out go first, unless the
    // line's flow control holds them back.
    device_.Discard();
    device_.Close();
    readPending_ = false;
    takeLater_.stop();
    Q_EMIT AfterClose();
}

void ComPort::WriteStr(const std::string& text) {
    if (!Connected()) throw Error("WriteFile function failed: the port is closed");
    writing_ = true;
    struct Finish {
        ComPort* self;
        ~Finish() {
            self->writing_ = false;
            if (self->readPending_) {
                self->readPending_ = false;
                QMetaObject::invokeMethod(self, &ComPort::TakeReceived, Qt::QueuedConnection);
            }
        }
    } finish{this};

    Q_EMIT TxStarted();
    // A write gives up only when the line has taken no byte for this long, so a slow line that
    // keeps taking bytes never counts as a failed port.
    device_.Write(text, WriteTimeoutMs(text.size(), settings_));
    Q_EMIT TxEmpty();
}

std::optional<ModemLines> ComPort::ReadModemLines() { return device_.ReadModemLines(); }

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
