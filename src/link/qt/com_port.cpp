#include "link/qt/com_port.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/open_failure.h"
#include "link/qt/line_reader.h"
#include "link/qt/settings_copy.h"
#include "link/registry_copy.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

// The Windows error number of a line setting the driver refuses.
constexpr int kErrorInvalidParameter = 87;

std::string WithCode(const char* text, int code) {
    return std::string(text) + " (win error code: " + std::to_string(code) + ")";
}

QSerialPort::StopBits ToQt(StopBits bits) {
    switch (bits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::OnePointFive:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

QSerialPort::Parity ToQt(Parity parity) {
    switch (parity) {
    case Parity::None:
        return QSerialPort::NoParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

// QSerialPort knows three flow-control modes; the other combinations run without flow control.
QSerialPort::FlowControl ToQt(const FlowControl& flow) {
    if (flow.rts == RtsControl::Handshake && flow.outCts) return QSerialPort::HardwareControl;
    if (flow.xonXoffOut && flow.xonXoffIn) return QSerialPort::SoftwareControl;
    return QSerialPort::NoFlowControl;
}

// How long the window's thread hands over received reads in one go before the other events
// (paints, clicks, timers) get their turn.
constexpr int kTakeBudgetMs = 10;

} // namespace

ComPort::ComPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &ComPort::ReadAvailable);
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
    try {
        LoadSettingsCopy(loaded);
    } catch (const Error&) {
        failed = true;
    }
    try {
        SetSettings(loaded);
    } catch (const Error&) {
        failed = true;
    }
    if (failed) throw Error(std::string(kLoadSettingsFailed));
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
        throw OpenFailure(error, reason, systemError);
    }
    lostReported_ = false;
    ApplyModemLines();
    StartReader();
    Q_EMIT AfterOpen();
}

#ifdef _WIN32

// On Windows the cause is the system's own error number, which QSerialPort leaves as the last
// error of its failed open; its kind of failure stands in when that number is lost.
Error ComPort::OpenFailure(QSerialPort::SerialPortError error, const QString& reason,
                           int systemError) const {
    if (error == QSerialPort::UnsupportedOperationError)
        return Error(WithCode("SetCommState function failed", kErrorInvalidParameter));
    int code = systemError;
    if (code == 0)
        code = error == QSerialPort::DeviceNotFoundError ? kWinFileNotFound
               : error == QSerialPort::PermissionError   ? kWinAccessDenied
                                                         : kWinGeneralFailure;
    return Error(WithCode("Unable to open com port", code),
                 "Device: " + DevicePath(settings_.port) + "\nReason: " + ToCp1251(reason));
}

#else

// QSerialPort tells only a kind of failure, and errno after it may stem from its own cleanup
// (the lock file, the close of a device it could not set up), so it is not taken. The cause
// is asked of the device once more, opened the way QSerialPort opens it: the errno of that
// open; ENOTTY when it opens but is no terminal; EBUSY when it opens as a terminal, since then
// what refused it was the lock of another program that holds the port, or, when QSerialPort
// found the operation unsupported, the line settings. An empty name is ENOENT: there is no
// port.
Error ComPort::OpenFailure(QSerialPort::SerialPortError error, const QString&, int) const {
    int cause = ENOENT;
    const std::string path = settings_.port.empty() ? std::string() : DevicePath(settings_.port);
    if (!path.empty()) {
        const QByteArray name = QFile::encodeName(FromCp1251(path));
        const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            cause = errno;
        } else {
            cause = ::isatty(fd) == 1 ? EBUSY : ENOTTY;
            ::close(fd);
        }
    }
    if (cause == EBUSY && error == QSerialPort::UnsupportedOperationError)
        return Error(WithCode("SetCommState function failed", kErrorInvalidParameter));
    const std::string reason = ToCp1251(QString::fromLocal8Bit(std::strerror(cause)));
    return Error(WithCode("Unable to open com port", WindowsErrorOfOpen(cause)),
                 OpenFailureDetail(path, cause, reason));
}

#endif

void ComPort::Close() {
    if (!Connected()) return;
    Q_EMIT Closing();
    reader_.reset(); // what it read and the window has not taken goes with the input queue
    ++session_;
    DiscardInput(port_.handle()); // and so do the bytes still on their way
    port_.close();
    port_.clearError();
    readPending_ = false;
    Q_EMIT AfterClose();
}

void ComPort::ApplyLineSettings() {
    const bool ok = port_.setBaudRate(settings_.EffectiveBaudRate()) &&
                    port_.setDataBits(static_cast<QSerialPort::DataBits>(settings_.dataBits)) &&
                    port_.setStopBits(ToQt(settings_.stopBits)) &&
                    port_.setParity(ToQt(settings_.parity)) &&
                    port_.setFlowControl(ToQt(settings_.flow));
    if (!ok && Connected()) {
        port_.clearError();
        throw Error(WithCode("SetCommState function failed", kErrorInvalidParameter));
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
                QMetaObject::invokeMethod(self, &ComPort::ReadAvailable, Qt::QueuedConnection);
            }
        }
    } finish{this};

    Q_EMIT TxStarted();
    // Bounded by what the line needs at its rate, so a device that takes nothing holds the
    // window for seconds, not for the hour that 100 ms per byte would allow a long command.
    const QDeadlineTimer deadline(WriteTimeoutMs(text.size(), settings_));
    // With the reader thread on the line the write goes to the device directly: QSerialPort's
    // wait for a write would also read the line, behind the reader's back.
    if (reader_) {
        WriteToLine(port_.handle(), text, deadline);
        Q_EMIT TxEmpty();
        return;
    }
    const QByteArray data(text.data(), static_cast<qsizetype>(text.size()));
    if (port_.write(data) != data.size())
        throw Error("WriteFile function failed: " + ToCp1251(port_.errorString()));
    while (port_.bytesToWrite() > 0) {
        if (!Connected() || deadline.hasExpired() ||
            !port_.waitForBytesWritten(
                static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) {
            throw Error("WriteFile function failed: " + ToCp1251(port_.errorString()));
        }
    }
    Q_EMIT TxEmpty();
}

// QSerialPort's own reads stay off for as long as the port is open, since nothing reads
// through it; the reader thread takes their place.
void ComPort::StartReader() {
    QuietPortReads(port_);
    reader_ = std::make_unique<LineReader>(port_.handle(), [this] {
        QMetaObject::invokeMethod(this, &ComPort::TakeReceived, Qt::QueuedConnection);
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

// Hands the reads that the reader thread queued to the receivers, oldest first, for at most
// kTakeBudgetMs; what is left waits for the next pass of the event loop. The lamp sees the
// queue: lit while reads wait, dark once a pass has emptied it.
void ComPort::TakeReceived() {
    if (!reader_ || !Connected()) return;
    if (writing_) {
        readPending_ = true;
        return;
    }
    LineReader* const reader = reader_.get();
    const std::uint64_t session = session_;
    if (reader->Waiting()) Q_EMIT RxWaiting();
    const QDeadlineTimer budget(kTakeBudgetMs);
    QByteArray bytes;
    // A receiver may close the port (and open it again); what the old reader held is gone.
    while (session == session_ && reader->Take(bytes)) {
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

void ComPort::ReadAvailable() {
    if (reader_) return TakeReceived();
    if (!Connected()) return;
    if (port_.bytesAvailable() > 0) Q_EMIT RxWaiting();
    // A write waits for the port with the window's thread; what it reads meanwhile is handed
    // on after the write, so a reply never lands between a command and its log line.
    if (writing_) {
        readPending_ = true;
        return;
    }
    QByteArray bytes = port_.readAll();
    bytes.removeIf([](char c) { return c == '\0'; });
    if (!bytes.isEmpty()) Q_EMIT Received(bytes);
    if (Connected()) Q_EMIT RxEmpty();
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
