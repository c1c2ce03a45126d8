#pragma once
// Why a port could not be opened or set up, said as the console says it on every system:
// "Unable to open com port (win error code: N)" with the Windows number of the cause and a
// detail that names the device and the system's reason (on Linux also what to do); or, when
// the driver refused a step of the setup, "SetupComm function failed", "SetCommState function
// failed" or "SetCommTimeouts failed", each followed by " (win error code: N)".

#include "base/error.h"

#include <string>
#include <string_view>

namespace kavrel {

// The failure of an open of the device at devicePath (empty for an empty port name) that the
// system refused with systemError: on Windows the error CreateFileW gave, which is N itself,
// with the system's text for it as the reason; elsewhere errno, N being its Windows number
// (WindowsErrorOfOpen) and the detail OpenFailureDetail's, with lockLine (LockLine) when a
// lock file kept the port. Never fails.
Error OpenFailure(const std::string& devicePath, int systemError, std::string_view lockLine = {});

// The failure of a setup step: text (such as "SetupComm function failed") followed by
// " (win error code: N)", N being code.
Error SetupFailure(std::string_view text, int code);

// The failure of line settings that a Unix device refused (or took otherwise than asked):
// "SetCommState function failed (win error code: 87)", 87 being Windows' invalid parameter.
Error LineSettingsRefused();

} // namespace kavrel
