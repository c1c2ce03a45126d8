#include "link/qt/open_diagnosis.h"

#include "base/qt/qt_text.h"
#include "link/open_failure.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

// The Windows error number of a line setting the driver refuses.
constexpr int kErrorInvalidParameter = 87;

std::string WithCode(const char* text, int code) {
    return std::string(text) + " (win error code: " + std::to_string(code) + ")";
}

} // namespace

Error LineSettingsRefused() {
    return Error(WithCode("SetCommState function failed", kErrorInvalidParameter));
}

#ifdef _WIN32

// On Windows the cause is the system's own error number, which QSerialPort leaves as the last
// error of its failed open; its kind of failure stands in when that number is lost.
Error OpenFailure(const PortSettings& settings, QSerialPort::SerialPortError error,
                  const QString& reason, int systemError) {
    if (error == QSerialPort::UnsupportedOperationError) return LineSettingsRefused();
    int code = systemError;
    if (code == 0)
        code = error == QSerialPort::DeviceNotFoundError ? kWinFileNotFound
               : error == QSerialPort::PermissionError   ? kWinAccessDenied
                                                         : kWinGeneralFailure;
    return Error(WithCode("Unable to open com port", code),
                 "Device: " + DevicePath(settings.port) + "\nReason: " + ToCp1251(reason));
}

#else

// QSerialPort tells a kind of failure and the system's own text for its cause; errno after it
// may stem from its own cleanup (the lock file, the close of a device it could not set up), so
// it is not taken. Nor is the device opened again to ask it: an open raises DTR and RTS, which
// can reset or arm a controller that another program drives. So the cause is found from what
// the failed open left and from the file system: an empty name is ENOENT, there is no port; a
// path that cannot be looked up gives the lookup's errno, a directory EISDIR and anything else
// that is no character device ENOTTY; then the reason, when it is the system's text of one of
// the causes an open can meet; then, for a refusal, EACCES when this process may not read and
// write the device and EBUSY when it may (another program holds the port's lock). A terminal
// that refused the line settings is the setup failure.
Error OpenFailure(const PortSettings& settings, QSerialPort::SerialPortError error,
                  const QString& reason, int) {
    const std::string path = settings.port.empty() ? std::string() : DevicePath(settings.port);
    const QByteArray name = QFile::encodeName(FromCp1251(path));
    int cause = 0;
    struct stat device {};
    if (path.empty()) {
        cause = ENOENT;
    } else if (::stat(name.constData(), &device) != 0) {
        cause = errno;
    } else if (S_ISDIR(device.st_mode)) {
        cause = EISDIR;
    } else if (!S_ISCHR(device.st_mode)) {
        cause = ENOTTY;
    } else {
        for (int known : {ENOENT, ENODEV, ENXIO, ENOTTY, EACCES, EPERM, EROFS, EBUSY, EAGAIN,
                          EMFILE, ENFILE, ENOMEM, EIO}) {
            if (reason == QString::fromLocal8Bit(std::strerror(known))) {
                cause = known;
                break;
            }
        }
        if (cause == 0 && error == QSerialPort::UnsupportedOperationError)
            return LineSettingsRefused();
        if (cause == 0 && error == QSerialPort::PermissionError)
            cause = ::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) != 0 ? errno
                                                                                          : EBUSY;
        if (cause == 0) cause = error == QSerialPort::DeviceNotFoundError ? ENOENT : EIO;
    }
    const std::string text = ToCp1251(QString::fromLocal8Bit(std::strerror(cause)));
    return Error(WithCode("Unable to open com port", WindowsErrorOfOpen(cause)),
                 OpenFailureDetail(path, cause, text));
}

#endif

} // namespace kavrel
