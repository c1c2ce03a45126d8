#pragma once
// The lock file of a serial device, as the serial programs of a Unix system share them: a file
// "LCK.." and the device's name in the lock folder (/run/lock), holding the process id of the
// program that has the device. A program that finds a lock of a running process leaves the
// device alone; a lock whose process has ended is a left-over, which the next program takes
// over. The rules here read and write such a file's bytes and name it.

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The process id that the bytes of a lock file name, in either form that serial programs
// write, or nothing when they name none (an empty file, one being written, garbage):
// - text: optional blanks (spaces, tabs), the decimal process id, then the end or a newline.
//   What follows the newline is not read: Qt's lock files carry the program and the host there;
// - binary, the old form: exactly sizeof(int) bytes that are no text id, the process id as a
//   native int in the machine's byte order.
// A process id is a number from 1 up to INT_MAX; 0, a negative one or a larger one is none.
std::optional<int> LockFilePid(std::string_view bytes);

// The text form of a lock of the process pid, as other serial programs write it: the id right
// aligned in ten characters and a newline ("%10d\n"), longer for an id of more digits.
std::string LockFileText(int pid);

// The name of the lock file of the device at devicePath, the path with every symbolic link
// resolved: "LCK.." and the path without a leading "/dev/", each "/" as "_". /dev/ttyUSB0
// locks as LCK..ttyUSB0, /dev/pts/3 as LCK..pts_3, a path outside /dev/ such as /tmp/tty1
// as LCK.._tmp_tty1.
std::string LockFileName(std::string_view devicePath);

// Who holds a port's lock, as an open failure names it.
struct LockHolder {
    std::string lockPath; // the lock file, in the file system's encoding
    int pid = 0;          // its process; 0 when the file names none (unreadable, or being written)
    std::string program;  // the process's name, in the file system's encoding; empty when unknown
    bool operator==(const LockHolder&) const = default;
};

// The line of an open failure's detail that names the lock that kept the port, in code page
// 1251 (the path and the program as cp1251::FromPath reads them):
// "Lock: /run/lock/LCK..ttyUSB0, held by process 1234 (minicom)"; without " (...)" when the
// program is unknown; "Lock: <file>, being written by another program or unreadable" when the
// file names no process.
std::string LockLine(const LockHolder& holder);

} // namespace kavrel
