#include "link/qt/com_port.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/qt/line_reader.h"
#include "link/qt/line_settings.h"
#include "link/qt/open_diagnosis.h"
#include "link/qt/settings_copy.h"
#include "link/registry_copy.h"

#include <QDeadlineTimer>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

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
    connect(&port_, &QSerialPort::errorOccurred, this, &ComPort::OnError);
}

ComPort::~ComPort() { Close(); }

void ComPort::SetSettings(const PortSettings& settings) {
    const bool reopen = Connected() && settings.port != settings_.port;
    settings_ = settings;
    if (reopen) {
        Close();
        Open();
    } else if (Connected()) {
        ApplyLineSettings();
        ApplyModemLines();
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

void ComPort::Open() {
    if (Connected()) return;
    port_.setPortName(FromCp1251(DevicePath(settings_.port)));
    ApplyLineSettings(); // before the open, QSerialPort keeps them and applies them in open()
    if (!port_.open(QIODevice::ReadWrite)) {
#ifdef _WIN32
        const int systemError = static_cast<int>(::GetLastError());
#else
        const int systemError = errno;
#endif
        const QSerialPort::SerialPortError error = port_.error();
        const QString reason = port_.errorString();
        port_.clearError();
        throw OpenFailure(settings_, error, reason, systemError);
    }
    lostReported_ = false;
    ApplyModemLines();
    StartReader();
    Q_EMIT AfterOpen();
}

void ComPort::Close() {
    if (!Connected()) return;
    Q_EMIT Closing();
    reader_.reset(); // what it read and the window has not taken goes with the input queue
    ++session_;
    // And so do the bytes still on their way in, and those that wait to go out: a line held
    // off by its flow control must not hold the close.
    DiscardQueues(port_.handle());
    port_.close();
    port_.clearError();
    readPending_ = false;
    takeLater_.stop();
    Q_EMIT AfterClose();
}

void ComPort::ApplyLineSettings() {
    if (!SetLineSettings(port_, settings_) && Connected()) {
        port_.clearError();
        throw LineSettingsRefused();
    }
}

// DTR on and RTS off as designed. A pseudo-terminal or an adapter without modem lines refuses
// these calls; that is neither an open failure nor a lost device, so the refusal is dropped.
void ComPort::ApplyModemLines() {
    settingLines_ = true;
    port_.setDataTerminalReady(settings_.flow.dtr != DtrControl::Disable);
    if (settings_.flow.rts != RtsControl::Handshake)
        port_.setRequestToSend(settings_.flow.rts == RtsControl::Enable);
    port_.clearError();
    settingLines_ = false;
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
    const std::int64_t stallMs = WriteTimeoutMs(text.size(), settings_);
    // The write goes to the device directly: QSerialPort's wait for a write would also read
    // the line, behind the reader's back.
    WriteToLine(port_.handle(), text, stallMs);
    Q_EMIT TxEmpty();
}

// QSerialPort's own reads stay off for as long as the port is open, since nothing reads
// through it; the reader thread takes their place.
void ComPort::StartReader() {
    QuietPortReads(port_);
    reader_ = std::make_unique<LineReader>(port_.handle(), [this] {
        QMetaObject::invokeMethod(this, &ComPort::ScheduleTake, Qt::QueuedConnection);
    });
}

ComPort::NativeHandle ComPort::Handle() const {
#ifdef _WIN32
    return Connected() ? port_.handle() : INVALID_HANDLE_VALUE;
#else
    return Connected() ? port_.handle() : -1;
#endif
}

// A refusal is reported through errorOccurred like a device failure; the guard keeps it from
// counting as a lost device, and a stale error is cleared first so that it is not taken for
// a refusal.
std::optional<ModemLines> ComPort::ReadModemLines() {
    if (!Connected()) return std::nullopt;
    settingLines_ = true;
    port_.clearError();
    const QSerialPort::PinoutSignals lines = port_.pinoutSignals();
    const bool refused = port_.error() != QSerialPort::NoError;
    port_.clearError();
    settingLines_ = false;
    if (refused) return std::nullopt;
    return ModemLines{lines.testFlag(QSerialPort::ClearToSendSignal),
                      lines.testFlag(QSerialPort::DataSetReadySignal),
                      lines.testFlag(QSerialPort::DataCarrierDetectSignal),
                      lines.testFlag(QSerialPort::RingIndicatorSignal)};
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

void ComPort::OnError(QSerialPort::SerialPortError error) {
    if (settingLines_ || lostReported_ || !Connected()) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
    ReportLost();
}

// Reported after the handling that found the loss (QSerialPort's own, or the taking of the
// reads) has returned, so the receiver may close the port.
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
