/*
 * Folds many errno values into a few Windows error numbers with one switch, and builds the
 * operator's detail text from optional parts, choosing its closing hint by that same mapping
 * rather than by errno.
 */
#include "link/open_failure.h"

#include <cerrno>

namespace kavrel {

int WindowsErrorOfOpen(int systemError) {
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
    case ENOTTY:
        return kWinFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kWinAccessDenied;
    case EBUSY:
    // Linux gives EWOULDBLOCK the same value as EAGAIN, so a separate label for it here would not
    // compile.
    case EAGAIN:
        return kWinSharingViolation;
    case EMFILE:
    case ENFILE:
        return kWinTooManyOpenFiles;
    case ENOMEM:
        return kWinNotEnoughMemory;
    default:
        return kWinGeneralFailure;
    }
}

std::string OpenFailureDetail(std::string_view devicePath, int systemError, std::string_view reason,
                              std::string_view lockLine) {
    std::string detail = "Device: ";
    detail += devicePath.empty() ? std::string_view("(no port name)") : devicePath;
    detail += "\nReason: ";
    detail += reason;
    // Later parts bring their own leading newline, so the text ends without one.
    if (!lockLine.empty()) {
        detail += '\n';
        detail += lockLine;
    }
    // EROFS maps to 5 and so gets the dialout hint just as EACCES does.
    switch (WindowsErrorOfOpen(systemError)) {
    case kWinAccessDenied:
        detail += "\nSerial devices belong to the group dialout. Add yourself to it once, then "
                  "log out and in again:\nsudo usermod -aG dialout \"$USER\"";
        break;
    case kWinSharingViolation:
        detail += "\nAnother program has the port open. Close that program (a terminal "
                  "program, or a modem manager that took the device) and open again.";
        break;
    default:
        break;
    }
    return detail;
}

} // namespace kavrel
