// The POSIX side of reading and storing a whole file: the read that never waits on a pipe or a
// device, and the store through links, under the file's flock lock, through a new file renamed
// over the old one or in place where the folder forbids a new file, with the removal of new
// files that killed writers left behind.
#include "base/whole_file.h"

#include "base/cp1251.h"
#include "base/whole_file_shared.h"
#include "base/write_all_posix.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

using namespace whole_file;

namespace {

// The system's text for an errno number, in code page 1251.
std::string SystemReason(int error) { return cp1251::FromUtf8(std::strerror(error)); }

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the missing folders on the way to file; the folder that could not be made, and why.
std::optional<FileFailure> MakeFoldersOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) return std::nullopt;
    return FileFailure{file.substr(0, file.find_last_of("\\/")), SystemReason(error.value())};
}

// Whether the process with this id still runs: it exists, whether or not it may be signalled.
bool ProcessRuns(pid_t id) { return ::kill(id, 0) == 0 || errno == EPERM; }

// Removes the new files that writers of path, killed before they renamed them, left behind.
void RemoveStaleTempFiles(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* folder = ::opendir(DirectoryOf(path).c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::optional<unsigned long> process = TempFileProcess(entry->d_name, base);
        if (!process) continue;
        const auto id = static_cast<pid_t>(*process);
        struct stat info {};
        if (id == ::getpid() || ProcessRuns(id)) continue;
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// The file that path names once every symbolic link is followed to its end (a relative link
// from its own folder), so that the file behind a link is the one stored into and the link
// stays; path itself when it is no link. Nothing, with errno set, for a link that cannot be
// read or a chain of links that does not end.
std::optional<std::string> FollowLinks(std::string path) {
    constexpr int kMaxLinks = 40; // as the system itself follows at most
    for (int link = 0; link < kMaxLinks; ++link) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) >= target.size()) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : DirectoryOf(path) + "/" + target;
    }
    errno = ELOOP;
    return std::nullopt;
}

// Takes the advisory lock of the open file or folder fd, trying until deadline. True when it is
// taken, and when the file system keeps no locks; false when another holder kept it past the
// deadline.
bool LockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
    constexpr auto kRetry = std::chrono::milliseconds(10);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kRetry);
    }
}

// An open file descriptor, closed (and with it its lock released) when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Gives the new file fd the owner and group of the file old that it replaces. False, with errno
// set, when the writer may not: only root hands a file to another owner, and only root or a
// member of a group gives a file of its own that group.
bool TakeOwner(int fd, const struct stat& old) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return true;
    const uid_t owner = made.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    const gid_t group = made.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    return ::fchown(fd, owner, group) == 0;
}

// Whether an error of making a file means that the folder forbids new files.
bool FolderForbids(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// How storing through a new file beside the old one went.
struct NewFileOutcome {
    std::optional<FileFailure> failure;
    // No new file can stand in for the old one: the folder forbids a new file, or the writer
    // cannot give it the old one's owner and group. Nothing was changed.
    bool noStandIn = false;
    int cause = 0; // why, when noStandIn
};

// Puts content in the file at path through a new file beside it that takes the owner, group
// and mode of old (when given), is flushed and then renamed over path; the folder is flushed
// afterwards. On failure the file is as it was and no new file is left behind.
NewFileOutcome StoreThroughNewFile(const std::string& path, std::string_view content,
                                   const struct stat* old) {
    RemoveStaleTempFiles(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
        temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(NextTempNumber()) +
               ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && FolderForbids(errno)) return {std::nullopt, true, errno};
        if (fd < 0 && errno != EEXIST) return {FileFailure{DirectoryOf(path), SystemReason(errno)}};
    }
    if (fd < 0) return {FileFailure{DirectoryOf(path), SystemReason(EEXIST)}};
    int cause = 0;
    const auto failed = [&cause] {
        if (cause == 0) cause = errno;
        return false;
    };
    // The owner and group go first, since a change of them clears the set-id bits of the mode.
    if (old != nullptr && !TakeOwner(fd, *old)) {
        const int why = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return {std::nullopt, true, why};
    }
    bool ok = (old == nullptr || ::fchmod(fd, old->st_mode & 07777) == 0) || failed();
    ok = ok && ((WriteAll(fd, content) && ::fsync(fd) == 0) || failed());
    ok = (::close(fd) == 0 || failed()) && ok;
    ok = ok && (std::rename(temp.c_str(), path.c_str()) == 0 || failed());
    if (!ok) {
        ::unlink(temp.c_str());
        return {FileFailure{path, SystemReason(cause)}};
    }
    // The rename itself reaches the disk with the folder; a file system that cannot flush a
    // folder has still replaced the file, and the writer would otherwise believe the old
    // content still stood.
    const int folder = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

// Rewrites the open file fd with content and flushes it: for a file whose folder forbids a new
// file beside it, or that no new file can stand in for with its owner and group. Not atomic: a
// failure or a crash in the middle can leave the file cut short.
std::optional<FileFailure> StoreInPlace(int fd, const std::string& path, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count =
            ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return FileFailure{path, SystemReason(count == 0 ? EIO : errno)};
        done += static_cast<std::size_t>(count);
    }
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0 || ::fsync(fd) != 0)
        return FileFailure{path, SystemReason(errno)};
    return std::nullopt;
}

// Reads the whole regular file fd from its start, up to kMaxWholeFileSize.
FileContent ReadOpenFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {ReadOutcome::Unreadable, {}, SystemReason(errno)};
    if (!S_ISREG(info.st_mode)) return {ReadOutcome::Unreadable, {}, std::string(kNotRegular)};
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxWholeFileSize)
        return {ReadOutcome::Unreadable, {}, std::string(kTooLarge)};
    FileContent read{ReadOutcome::Read, {}, {}};
    char buffer[65536];
    for (;;) {
        const ssize_t count =
            ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(read.content.size()));
        // A file that grows while it is read stops at the limit all the same.
        if (count > 0 &&
            read.content.size() + static_cast<std::size_t>(count) > kMaxWholeFileSize) {
            return {ReadOutcome::Unreadable, {}, std::string(kTooLarge)};
        }
        if (count > 0) {
            read.content.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return read;
        } else if (errno != EINTR) {
            return {ReadOutcome::Unreadable, {}, SystemReason(errno)};
        }
    }
}

// What one try at a store came to: done (stored, or nothing to store), failed, or to be tried
// again because another store replaced the file while this one waited for it.
struct Attempt {
    bool again = false;
    std::optional<FileFailure> failure;
};

// A store of a file that does not exist: the folder's lock stands in for the file's, so that
// two stores that would both make it run one after the other.
Attempt StoreNewFile(const std::string& target, const FileUpdate& update,
                     std::chrono::steady_clock::time_point deadline) {
    const std::string folderPath = DirectoryOf(target);
    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0 && !LockUntil(folder.get(), deadline))
        return {false, FileFailure{target, std::string(kLocked)}};
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) return {true, std::nullopt};
    if (errno != ENOENT) return {false, FileFailure{target, SystemReason(errno)}};
    const std::optional<std::string> content = update(FileContent{ReadOutcome::Missing, {}, {}});
    if (!content) return {};
    NewFileOutcome stored = StoreThroughNewFile(target, *content, nullptr);
    if (stored.noStandIn) return {false, FileFailure{folderPath, SystemReason(stored.cause)}};
    return {false, std::move(stored.failure)};
}

// A store of the regular file target, under its own lock.
Attempt StoreExistingFile(const std::string& target, const FileUpdate& update,
                          std::chrono::steady_clock::time_point deadline) {
    constexpr int kOpen = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int writeError = 0;
    int fd = ::open(target.c_str(), O_RDWR | kOpen);
    if (fd < 0 && (FolderForbids(errno) || errno == ETXTBSY)) {
        writeError = errno;
        fd = ::open(target.c_str(), O_RDONLY | kOpen);
    }
    const Descriptor file(fd);
    if (fd < 0) {
        if (errno == ENOENT) return {true, std::nullopt};
        return {false, FileFailure{target, SystemReason(errno)}};
    }
    if (!LockUntil(fd, deadline)) return {false, FileFailure{target, std::string(kLocked)}};
    // Another store may have renamed its new file over this one while this store waited: the
    // content to change is then that of the new file.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return {false, FileFailure{target, SystemReason(errno)}};
    if (::stat(target.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return {true, std::nullopt};
    }
    const FileContent current = ReadOpenFile(fd);
    if (current.outcome != ReadOutcome::Read) return {false, FileFailure{target, current.reason}};
    const std::optional<std::string> content = update(current);
    if (!content) return {};
    if (writeError != 0) return {false, FileFailure{target, SystemReason(writeError)}};
    NewFileOutcome stored = StoreThroughNewFile(target, *content, &opened);
    if (stored.noStandIn) return {false, StoreInPlace(fd, target, *content)};
    return {false, std::move(stored.failure)};
}

} // namespace

std::optional<FileFailure> UpdateFileContent(const std::string& path, const FileUpdate& update,
                                             UpdateOptions options) {
    if (options.createFolders) {
        if (std::optional<FileFailure> failure = MakeFoldersOf(path)) return failure;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoreLockWaitMs);
    for (;;) {
        const std::optional<std::string> target = FollowLinks(path);
        if (!target) return FileFailure{path, SystemReason(errno)};
        struct stat info {};
        Attempt attempt;
        if (::stat(target->c_str(), &info) != 0) {
            if (errno != ENOENT) return FileFailure{*target, SystemReason(errno)};
            attempt = StoreNewFile(*target, update, deadline);
        } else if (S_ISDIR(info.st_mode)) {
            return FileFailure{*target, SystemReason(EISDIR)};
        } else if (!S_ISREG(info.st_mode)) {
            // A pipe or a device is never opened: that could wait, or act on the device.
            return FileFailure{*target, std::string(kNotRegular)};
        } else {
            attempt = StoreExistingFile(*target, update, deadline);
        }
        if (!attempt.again) return attempt.failure;
        if (std::chrono::steady_clock::now() >= deadline)
            return FileFailure{*target, std::string(kLocked)};
    }
}

FileContent ReadWholeFile(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe that has no writer waits for one. The type is then
    // checked on what was opened, so nothing can be swapped in between check and read.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {ReadOutcome::Missing, {}, {}};
        return {ReadOutcome::Unreadable, {}, SystemReason(errno)};
    }
    return ReadOpenFile(file.get());
}

} // namespace kavrel
