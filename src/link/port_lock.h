#pragma once
// The lock file of a serial device, as the serial programs of a Unix system share them: a file
// "LCK.." and the device's name in the lock folder (/run/lock), holding the process id of the
// program that has the device. A program that finds a lock of a running process leaves the
// device alone; a lock whose process has ended is a left-over, which the next program takes
// over. The rules here read and write such a file's bytes and name it; PortLock, on Unix only
// (port_lock_posix.cpp), takes and gives back the file itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

#ifndef _WIN32
// What an attempt at a port's lock came to.
enum class LockOutcome {
    Taken,     // the lock is this object's until Release
    Held,      // another program holds it: the device must not be opened, not even for a moment
    Unguarded, // no lock could be had for another reason (no lock folder can be written, the
               // device path does not resolve, the system refused the file): the device is
               // then guarded by its exclusive use alone
};

struct LockAttempt {
    LockOutcome outcome = LockOutcome::Unguarded;
    LockHolder holder; // who holds it, when Held
};

// The lock file of one serial device on Unix, held while the console has the device.
//
// Acquire makes the lock, named after the device itself (LockFileName of its resolved path),
// in the first of the folders that exists and can be written, and tells what it came to:
// - Taken when there was no lock: the console's own, in the text form (LockFileText), mode
//   0644, appears whole under its name (written aside and linked in place, so two programs
//   racing for it never both have it). The object keeps the file open with an advisory lock
//   (flock) on it, as Qt's lock files are held, so that no port object of this process, nor a
//   Qt program, takes it for a left-over;
// - Held, and the file left untouched, when the lock names a running process (kill(pid, 0)
//   succeeds or fails with EPERM) other than this one; when another holder keeps an advisory
//   lock on it, whatever it names (a port object of this process, a Qt program, a program that
//   takes the same left-over over right now); when it names no process (empty, unreadable,
//   garbage, no regular file) but was changed no more than kFreshLockSeconds ago, since
//   another program may be writing it; and when it was replaced under the console's hands at
//   every look;
// - Taken, after removing the old lock, when it is a left-over under no advisory lock: its
//   process has ended; it names this process (left by an earlier process of the same id); or
//   it names no process and is older than kFreshLockSeconds;
// - Unguarded when no folder can be written, the device path does not resolve (the open then
//   fails by itself), or the lock cannot be made or a left-over removed for another reason.
// Acquire while holding a lock gives that one back first. Never throws.
//
// Release removes the lock file only if it still names this process, never another program's
// lock that replaced it, and closes it; the object's end releases. Does nothing when no lock
// is held. Never throws.
class PortLock {
public:
    // How long a lock that names no process counts as being written: an empty file or garbage
    // of this age or younger may be another program's lock under way.
    static constexpr int kFreshLockSeconds = 2;

    // folders: where a lock file may stand, in order of preference; the system's own by default.
    explicit PortLock(std::vector<std::string> folders = {"/run/lock", "/var/lock"});
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    LockAttempt Acquire(const std::string& devicePath);
    void Release();

    // The lock file held, empty while none is.
    const std::string& Path() const { return path_; }

private:
    std::vector<std::string> folders_;
    std::string path_;
    int fd_ = -1; // the held lock file, open with its advisory lock
};
#endif

} // namespace kavrel
