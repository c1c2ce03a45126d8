#include "link/qt/open_diagnosis.h"

#include "base/qt/qt_text.h"
#include "link/open_failure.h"

#include <QString>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavrel {

namespace {

// The Windows error number of a line setting the driver refuses.
constexpr int kErrorInvalidParameter = 87;

// The system's own text for an error number, in code page 1251.
std::string SystemReason(int systemError) {
#ifdef _WIN32
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = length > 0 ? QString::fromWCharArray(text, length).trimmed() : QString();
    if (text) ::LocalFree(text);
    return ToCp1251(reason);
#else
    return ToCp1251(QString::fromLocal8Bit(std::strerror(systemError)));
#endif
}

std::string WithCode(std::string_view text, int code) {
    return std::string(text) + " (win error code: " + std::to_string(code) + ")";
}

} // namespace

Error SetupFailure(std::string_view text, int code) { return Error(WithCode(text, code)); }

Error LineSettingsRefused() {
    return SetupFailure("SetCommState function failed", kErrorInvalidParameter);
}

// On Windows the number is the system's own; the detail names the device and the reason (no
// lock file keeps a port there: the system gives a device to one program by itself).
Error OpenFailure(const std::string& devicePath, int systemError, std::string_view lockLine) {
#ifdef _WIN32
    static_cast<void>(lockLine);
    return Error(WithCode("Unable to open com port", systemError),
                 "Device: " + devicePath + "\nReason: " + SystemReason(systemError));
#else
    return Error(WithCode("Unable to open com port", WindowsErrorOfOpen(systemError)),
                 OpenFailureDetail(devicePath, systemError, SystemReason(systemError), lockLine));
#endif
}

} // namespace kavrel
