// The serial device on Unix: a terminal device opened non-blocking for the console alone (the
// lock file in /run/lock that serial programs honour, then TIOCEXCL), set raw with termios,
// its modem lines switched and read with ioctl, written with write and poll.
#include "link/qt/serial_device.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/qt/open_diagnosis.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kavrel {

namespace {

// The rates termios has a constant for; every other rate is set as a custom one.
// clang-format off
constexpr std::pair<int, speed_t> kStandardSpeeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134},
    {150, B150}, {200, B200}, {300, B300}, {600, B600},
    {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};
// clang-format on

// The termios constant of a rate, B0 when it has none.
speed_t StandardSpeed(int baud) {
    for (const auto& [rate, speed] : kStandardSpeeds)
        if (rate == baud) return speed;
    return B0;
}

tcflag_t CharacterSize(int dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// The terminal settings of the line: raw bytes both ways, the receiver on, no hang-up control
// by the modem lines, a read that returns at once with what has arrived; then the settings.
// Parity is sent but not checked, and no received byte is replaced, as designed; a byte that
// arrives broken (a framing error) is dropped. 1.5 stop
// bits, which a terminal does not know, go out as 2, as with 5 data bits on a UART.
termios LineTermios(termios t, const PortSettings& settings, bool& customSpeed) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CharacterSize(settings.dataBits);
    if (settings.stopBits != StopBits::One) t.c_cflag |= CSTOPB;
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        t.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK | IXON | IXOFF | IXANY);
    t.c_iflag |= IGNPAR;
    if (settings.flow.rts == RtsControl::Handshake && settings.flow.outCts) t.c_cflag |= CRTSCTS;
    if (settings.flow.xonXoffOut) t.c_iflag |= IXON;
    if (settings.flow.xonXoffIn) t.c_iflag |= IXOFF;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = StandardSpeed(settings.EffectiveBaudRate());
    customSpeed = speed == B0;
    if (!customSpeed) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    return t;
}

// Whether the device took what was asked of the character format, the parity and the flow
// control (a pseudo-terminal keeps 8 data bits without parity whatever it is asked), and of a
// rate that termios has a constant for (a custom rate is checked by its own call).
bool Took(const termios& asked, const termios& taken, bool customSpeed) {
    constexpr tcflag_t kCflags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
    constexpr tcflag_t kIflags = IXON | IXOFF;
    return (asked.c_cflag & kCflags) == (taken.c_cflag & kCflags) &&
           (asked.c_iflag & kIflags) == (taken.c_iflag & kIflags) &&
           (customSpeed || ::cfgetospeed(&asked) == ::cfgetospeed(&taken));
}

std::string WriteFailure(const char* reason) {
    return std::string("WriteFile function failed: ") + reason;
}

} // namespace

// Set apart because the kernel's termios2, which carries a rate of any value, cannot share a
// file with the C library's termios (serial_speed_linux.cpp).
bool SetCustomSpeed(int fd, int baud);
int DeviceSpeed(int fd);

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() { Close(); }

// The lock comes before the device is opened: a port that another program holds is not opened
// at all, since an open can raise DTR and RTS, which can reset or arm a controller that
// program drives. A lock whose owner has ended is taken over.
void SerialDevice::Open(const PortSettings& settings) {
    if (IsOpen()) return;
    const std::string path = settings.port.empty() ? std::string() : DevicePath(settings.port);
    const QString device = FromCp1251(path);
    const auto fail = [&](int cause) {
        Close();
        throw OpenFailure(path, cause);
    };
    if (path.empty()) fail(ENOENT);
    const QByteArray name = QFile::encodeName(device);
    const LockAttempt lock = lock_.Acquire(name.toStdString());
    if (lock.outcome == LockOutcome::Held) {
        Close();
        throw OpenFailure(path, EBUSY, LockLine(lock.holder));
    }
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(errno);
    handle_ = fd;
    if (::ioctl(fd, TIOCEXCL) != 0) fail(errno); // ENOTTY: a file that is no terminal
    termios before{};
    if (::tcgetattr(fd, &before) != 0) fail(errno);
    before_ = std::make_unique<termios>(before);
    try {
        ApplyLineSettings(settings);
    } catch (const Error&) {
        Close();
        throw;
    }
    ApplyModemControl(settings.flow);
}

void SerialDevice::ApplyLineSettings(const PortSettings& settings) {
    if (!IsOpen()) return;
    termios current{};
    bool customSpeed = false;
    bool took = ::tcgetattr(handle_, &current) == 0;
    const termios asked = took ? LineTermios(current, settings, customSpeed) : current;
    took = took && ::tcsetattr(handle_, TCSANOW, &asked) == 0;
    if (took && customSpeed) took = SetCustomSpeed(handle_, settings.EffectiveBaudRate());
    termios taken{};
    took = took && ::tcgetattr(handle_, &taken) == 0 && Took(asked, taken, customSpeed);
    if (!took) throw LineSettingsRefused();
}

PortSettings SerialDevice::Running(const PortSettings& asked) const {
    termios t{};
    if (!IsOpen() || ::tcgetattr(handle_, &t) != 0) return asked;
    const int rate = DeviceSpeed(handle_);
    PortSettings running = rate > 0 ? WithBaudRate(asked, rate) : asked;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        running.dataBits = 5;
        break;
    case CS6:
        running.dataBits = 6;
        break;
    case CS7:
        running.dataBits = 7;
        break;
    default:
        running.dataBits = 8;
    }
    const bool odd = (t.c_cflag & PARODD) != 0;
    running.parity = !(t.c_cflag & PARENB)  ? Parity::None
                     : (t.c_cflag & CMSPAR) ? (odd ? Parity::Mark : Parity::Space)
                     : odd                  ? Parity::Odd
                                            : Parity::Even;
    if (!(t.c_cflag & CSTOPB))
        running.stopBits = StopBits::One;
    else if (asked.stopBits == StopBits::One)
        running.stopBits = StopBits::Two;
    return running;
}

void SerialDevice::ApplyModemControl(const FlowControl& flow) {
    if (!IsOpen()) return;
    int dtr = TIOCM_DTR;
    ::ioctl(handle_, flow.dtr != DtrControl::Disable ? TIOCMBIS : TIOCMBIC, &dtr);
    if (flow.rts == RtsControl::Handshake) return;
    int rts = TIOCM_RTS;
    ::ioctl(handle_, flow.rts == RtsControl::Enable ? TIOCMBIS : TIOCMBIC, &rts);
}

std::optional<ModemLines> SerialDevice::ReadModemLines() const {
    int lines = 0;
    if (!IsOpen() || ::ioctl(handle_, TIOCMGET, &lines) != 0) return std::nullopt;
    return ModemLines{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_CAR) != 0,
                      (lines & TIOCM_RNG) != 0};
}

// The descriptor is non-blocking: a full output queue answers EAGAIN, and poll waits, in steps
// of kWriteStepMs so that a cut is seen, until the line takes bytes again or the stall bound has
// passed since it last took one.
std::size_t SerialDevice::Write(std::string_view text, std::int64_t stallMs,
                                const std::function<bool()>& cut) {
    if (!IsOpen()) throw Error(WriteFailure("the port is closed"));
    const std::size_t size = text.size();
    QDeadlineTimer stalled(stallMs);
    while (!text.empty()) {
        const ssize_t n = ::write(handle_, text.data(), text.size());
        const int writeError = errno;
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            stalled.setRemainingTime(stallMs); // the line takes bytes: it works
            continue;
        }
        if (n < 0 && writeError != EAGAIN && writeError != EINTR)
            throw Error(WriteFailure(std::strerror(writeError)));
        if (cut()) break;
        if (stalled.hasExpired()) throw Error(WriteFailure("the write timed out"));
        pollfd out{handle_, POLLOUT, 0};
        ::poll(&out, 1, static_cast<int>(std::min<qint64>(kWriteStepMs, stalled.remainingTime())));
    }
    return size - text.size();
}

std::size_t SerialDevice::OutputQueued() const {
    int queued = 0;
    if (!IsOpen() || ::ioctl(handle_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

void SerialDevice::Discard(bool output) {
    if (IsOpen()) ::tcflush(handle_, output ? TCIOFLUSH : TCIFLUSH);
}

// The terminal is left as it was found, for the next program. The exclusive use ends before the
// close, so that the next program may open the device even where the terminal outlives this
// descriptor (the slave of a pseudo-terminal does).
void SerialDevice::Close() {
    if (IsOpen()) {
        if (before_) ::tcsetattr(handle_, TCSANOW, before_.get());
        ::ioctl(handle_, TIOCNXCL);
        ::close(handle_);
        handle_ = kNoHandle;
    }
    before_.reset();
    lock_.Release();
}

} // namespace kavrel
