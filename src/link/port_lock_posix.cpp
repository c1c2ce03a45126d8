// The lock file of a serial device on Unix, made, judged, taken over and removed with the
// system's own calls.
#include "link/port_lock.h"

#include "base/write_all_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

// How many times a lock that vanishes or is replaced under the console's hands is looked at
// again before the console gives up and counts the port as held.
constexpr int kAttempts = 4;

// The most of a lock file that is read: far more than either form, or the start of Qt's form,
// takes.
constexpr std::size_t kMaxLockBytes = 4096;

// Whether the process with this id runs: it exists, whether or not it may be signalled.
bool ProcessRuns(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The name of the running process pid (/proc/PID/comm), empty when it cannot be read.
std::string ProgramName(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char name[64];
    const ssize_t length = ::read(fd, name, sizeof name);
    ::close(fd);
    if (length <= 0) return {};
    std::string program(name, static_cast<std::size_t>(length));
    while (!program.empty() && program.back() == '\n')
        program.pop_back();
    return program;
}

// Up to kMaxLockBytes of the open file fd from its start; nothing when it cannot be read.
std::optional<std::string> ReadLock(int fd) {
    std::string bytes;
    char buffer[kMaxLockBytes];
    while (bytes.size() < kMaxLockBytes) {
        const ssize_t count =
            ::pread(fd, buffer, kMaxLockBytes - bytes.size(), static_cast<off_t>(bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// The process that the lock file at path names: nothing when it names none or cannot be read.
std::optional<int> LockPidAt(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) bytes = ReadLock(fd);
    ::close(fd);
    return bytes ? LockFilePid(*bytes) : std::nullopt;
}

// Whether a file last changed at modified may still be under way: changed no more than
// PortLock::kFreshLockSeconds ago (or as far ahead, for a clock set back).
bool Fresh(const timespec& modified) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double age = static_cast<double>(now.tv_sec - modified.tv_sec) +
                       static_cast<double>(now.tv_nsec - modified.tv_nsec) / 1e9;
    return age <= PortLock::kFreshLockSeconds && age >= -PortLock::kFreshLockSeconds;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How an attempt to make the lock went.
enum class Made { Taken, Exists, Failed };

// Makes the lock file path in folder, whole at once: the text goes into a new file of its own
// first, which is then linked under the lock's name, an act that fails when the name exists.
// So another program sees no lock or the whole of it, never an empty one, and of two programs
// that race for it one alone succeeds. The file stays open in fd, with its advisory lock.
Made MakeLock(const std::string& folder, const std::string& path, int& fd) {
    std::string temp = folder + "/LTMP.XXXXXX";
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Made::Failed;
    // A file system that keeps no advisory locks still takes the lock file.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const bool written =
        ::fchmod(fd, 0644) == 0 && WriteAll(fd, LockFileText(static_cast<int>(::getpid())));
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked) return Made::Taken;
    ::close(fd);
    fd = -1;
    return written && linkError == EEXIST ? Made::Exists : Made::Failed;
}

// What the lock file that stands in the way came to.
struct Found {
    enum Kind {
        Again, // it was removed as a left-over, or vanished or was replaced meanwhile
        Held,  // another program's: keep off the port
        Stuck, // a left-over that the console may not remove
    } kind = Again;
    LockHolder holder; // when Held
};

// Judges the lock file at path as PortLock's contract says, and removes it when it is a
// left-over. A file that cannot be opened or is no regular file names no process.
Found Judge(const std::string& path) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameFile(seen, opened))) {
        ::close(fd);
        return {};
    }
    std::optional<int> pid;
    if (fd >= 0 && S_ISREG(opened.st_mode))
        if (const std::optional<std::string> bytes = ReadLock(fd)) pid = LockFilePid(*bytes);
    const bool live = pid && *pid != static_cast<int>(::getpid()) && ProcessRuns(*pid);
    // A lock under another holder's advisory lock is held, whatever it names: a port object of
    // this process, a Qt program, or a program that takes the same left-over over right now.
    const bool locked =
        !live && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (live || locked || (!pid && Fresh(seen.st_mtim))) {
        if (fd >= 0) ::close(fd);
        LockHolder holder{path, pid.value_or(0), pid ? ProgramName(*pid) : std::string()};
        return {Found::Held, std::move(holder)};
    }
    // Removed only while it is still the file judged, and under this advisory lock, so that a
    // program that has just taken the same left-over over does not lose its new lock here.
    struct stat now {};
    Found::Kind kind = Found::Again;
    if (::lstat(path.c_str(), &now) == 0 && SameFile(seen, now) && ::unlink(path.c_str()) != 0 &&
        errno != ENOENT) {
        kind = Found::Stuck;
    }
    if (fd >= 0) ::close(fd);
    return {kind, {}};
}

// The first of folders that is a folder and can be written; nothing when none is.
const std::string* WritableFolder(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            ::access(folder.c_str(), W_OK | X_OK) == 0) {
            return &folder;
        }
    }
    return nullptr;
}

} // namespace

PortLock::PortLock(std::vector<std::string> folders) : folders_(std::move(folders)) {}

PortLock::~PortLock() { Release(); }

LockAttempt PortLock::Acquire(const std::string& devicePath) {
    Release();
    char resolved[PATH_MAX];
    if (::realpath(devicePath.c_str(), resolved) == nullptr) return {};
    const std::string* folder = WritableFolder(folders_);
    if (folder == nullptr) return {};
    const std::string path = *folder + "/" + LockFileName(resolved);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = -1;
        switch (MakeLock(*folder, path, fd)) {
        case Made::Taken:
            fd_ = fd;
            path_ = path;
            return {LockOutcome::Taken, {}};
        case Made::Failed:
            return {};
        case Made::Exists:
            break;
        }
        Found found = Judge(path);
        if (found.kind == Found::Held) return {LockOutcome::Held, std::move(found.holder)};
        if (found.kind == Found::Stuck) return {};
    }
    // Each look found it replaced: other programs are at it right now.
    return {LockOutcome::Held, LockHolder{path, 0, {}}};
}

void PortLock::Release() {
    if (fd_ < 0) return;
    if (LockPidAt(path_) == static_cast<int>(::getpid())) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

} // namespace kavrel
