#pragma once
// What the operator is told when the serial device cannot be opened. The box's text carries a
// Windows error number on every platform, so that a failure reads the same on Windows and on
// Linux; on Linux the system reports the cause as errno, and these rules turn it into the
// Windows number of the same cause and into the detail that lets the operator act on it.

#include <string>
#include <string_view>

namespace kavrel {

// Windows error numbers that an open failure can carry.
inline constexpr int kWinFileNotFound = 2;
inline constexpr int kWinTooManyOpenFiles = 4;
inline constexpr int kWinAccessDenied = 5;
inline constexpr int kWinNotEnoughMemory = 8;
inline constexpr int kWinGeneralFailure = 31;
inline constexpr int kWinSharingViolation = 32;

// The Windows error number of an open failure whose system error number (errno) is
// systemError. Always one of the numbers above:
// - 2 (not found) when no serial device answers to the name: ENOENT, ENOTDIR, ENODEV, ENXIO,
//   ENAMETOOLONG, EINVAL; also EISDIR and ENOTTY, since a directory or a file that is not a
//   terminal is no port of that name (an empty name is the folder /dev/ itself);
// - 5 (access denied): EACCES, EPERM, EROFS;
// - 32 (in use by another program): EBUSY (a device opened exclusively) and EAGAIN (a device
//   whose lock another program holds);
// - 4 (too many open files): EMFILE, ENFILE; 8 (not enough memory): ENOMEM;
// - 31 (the device is not functioning) for every other number, 0 and negative ones included.
int WindowsErrorOfOpen(int systemError);

// The detail text of an open failure of the device at devicePath, in lines: "Device: " and the
// path ("Device: (no port name)" when devicePath is empty), then "Reason: " and reason (the
// system's own text for the error), then lockLine when it is not empty (the lock file that
// kept the port, and its holder: LockLine), then a hint by the Windows number of systemError:
// for access denied that serial devices belong to the group dialout and the command that adds
// the user to it; for in use that another program holds the port; none for the rest. Texts in
// code page 1251 like every text of the console; never fails.
std::string OpenFailureDetail(std::string_view devicePath, int systemError, std::string_view reason,
                              std::string_view lockLine = {});

} // namespace kavrel
