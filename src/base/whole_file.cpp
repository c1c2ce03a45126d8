#include "base/whole_file.h"

#include "base/cp1251.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <algorithm>

#include <windows.h>
#else
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

// Numbers the new files of this process, so that two writers in it never pick one name; a
// name that a crashed run left behind is passed over by the next number.
std::atomic<unsigned> tempCounter{0};
constexpr int kTempAttempts = 100;

// The process id in name when name is one of the new files that ReplaceFileContent makes for
// the file named base: base, ".", the id, ".", a number and ".tmp", both in decimal digits.
// Nothing for any other name, and for an id that no process can have (0 or beyond INT_MAX).
std::optional<unsigned long> TempFileProcess(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.ends_with(".tmp")) return std::nullopt;
    name = name.substr(base.size(), name.size() - base.size() - 4);
    const auto number = [&name]() -> std::optional<unsigned long> {
        if (!name.starts_with('.')) return std::nullopt;
        name.remove_prefix(1);
        unsigned long value = 0;
        std::size_t digits = 0;
        for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits) {
            if (value > INT_MAX) return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(name[digits] - '0');
        }
        if (digits == 0) return std::nullopt;
        name.remove_prefix(digits);
        return value;
    };
    const std::optional<unsigned long> process = number();
    if (!process || *process == 0 || *process > INT_MAX || !number() || !name.empty())
        return std::nullopt;
    return process;
}

// The console's own words where the system has none.
constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kTooLarge = "larger than 4 MiB";
constexpr std::string_view kLocked =
    "another program has been storing into this file for more than 2 seconds";

// The system's text for an error number (errno on POSIX, GetLastError on Windows), in code page
// 1251.
std::string SystemReason(int error);

// Makes the missing folders on the way to file; the folder that could not be made, and why.
std::optional<FileFailure> MakeFoldersOf(const std::string& file) {
#ifdef _WIN32
    const std::filesystem::path folder = std::filesystem::path(cp1251::ToWide(file)).parent_path();
#else
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
#endif
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) return std::nullopt;
    const std::size_t separator = file.find_last_of("\\/");
#ifdef _WIN32
    return FileFailure{file.substr(0, separator), error.message()};
#else
    return FileFailure{file.substr(0, separator), SystemReason(error.value())};
#endif
}

#ifdef _WIN32

std::string SystemReason(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    for (DWORD i = 0; i < length; ++i)
        reason.push_back(cp1251::FromUnicode(static_cast<char32_t>(text[i])));
    if (text != nullptr) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    if (reason.empty()) reason = "Windows error " + std::to_string(error);
    return reason;
}

// Whether the process with this id still runs; a process that may not be queried runs.
bool ProcessRuns(DWORD id) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool runs = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    ::CloseHandle(process);
    return runs;
}

// Removes the new files that writers of target, killed before they renamed them, left behind.
void RemoveStaleTempFiles(const std::wstring& target) {
    const std::size_t separator = target.find_last_of(L"\\/");
    const std::wstring folder =
        separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    std::string base;
    for (const wchar_t ch : target.substr(folder.size()))
        base.push_back(cp1251::FromUnicode(static_cast<char32_t>(ch)));
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((target + L".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        std::string name;
        for (const wchar_t* ch = found.cFileName; *ch != L'\0'; ++ch)
            name.push_back(cp1251::FromUnicode(static_cast<char32_t>(*ch)));
        const std::optional<unsigned long> process = TempFileProcess(name, base);
        if (process && *process != ::GetCurrentProcessId() &&
            !ProcessRuns(static_cast<DWORD>(*process))) {
            ::DeleteFileW((folder + found.cFileName).c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD count = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &count, nullptr) || count == 0) return false;
        bytes.remove_prefix(count);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

// Puts content in the file at path through a new file beside it, flushed and renamed over it
// with the rename written through; the new file takes the folder's inherited permissions. On
// failure the file is as it was and no new file is left behind.
std::optional<FileFailure> ReplaceFileContent(const std::string& path, std::string_view content) {
    const std::wstring target = cp1251::ToWide(path);
    RemoveStaleTempFiles(target);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kTempAttempts; ++attempt) {
        temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(tempCounter.fetch_add(1)) + L".tmp";
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD cause = ::GetLastError();
        if (file == INVALID_HANDLE_VALUE && cause != ERROR_FILE_EXISTS)
            return FileFailure{FolderOf(path), SystemReason(static_cast<int>(cause))};
    }
    if (file == INVALID_HANDLE_VALUE) {
        return FileFailure{FolderOf(path), SystemReason(ERROR_FILE_EXISTS)};
    }
    bool ok = WriteAll(file, content) && ::FlushFileBuffers(file);
    DWORD cause = ok ? ERROR_SUCCESS : ::GetLastError();
    ok = ::CloseHandle(file) && ok;
    ok = ok && ::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        if (cause == ERROR_SUCCESS) cause = ::GetLastError();
        ::DeleteFileW(temp.c_str());
        return FileFailure{path, SystemReason(static_cast<int>(cause))};
    }
    return std::nullopt;
}

#else

std::string SystemReason(int error) { return cp1251::FromUtf8(std::strerror(error)); }

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// Gives the new file the mode of the file it replaces; only a privileged writer can hand the
// file back to its owner, anyone else keeps the mode alone.
bool TakePermissions(int fd, const struct stat& old) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
    }
    return true;
}

// Whether an error of making a file means that the folder forbids new files.
bool FolderForbids(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// How storing through a new file beside the old one went.
struct NewFileOutcome {
    std::optional<FileFailure> failure;
    bool noRoom = false; // the folder forbids a new file; nothing was changed
    int cause = 0;       // why, when noRoom
};

// Puts content in the file at path through a new file beside it that takes the mode of old
// (when given), is flushed and then renamed over path; the folder is flushed afterwards. On
// failure the file is as it was and no new file is left behind.
NewFileOutcome StoreThroughNewFile(const std::string& path, std::string_view content,
                                   const struct stat* old) {
    RemoveStaleTempFiles(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
        temp = path + "." + std::to_string(::getpid()) + "." +
               std::to_string(tempCounter.fetch_add(1)) + ".tmp";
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
    bool ok = (old == nullptr || TakePermissions(fd, *old)) || failed();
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
// file beside it. Not atomic: a failure or a crash in the middle can leave the file cut short.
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
    if (stored.noRoom) return {false, FileFailure{folderPath, SystemReason(stored.cause)}};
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
    if (stored.noRoom) return {false, StoreInPlace(fd, target, *content)};
    return {false, std::move(stored.failure)};
}

#endif

} // namespace

std::string FailureDetail(const FileFailure& failure) {
    return cp1251::FromPath(failure.path) + ": " + failure.reason;
}

#ifdef _WIN32

std::optional<FileFailure> UpdateFileContent(const std::string& path, const FileUpdate& update,
                                             UpdateOptions options) {
    if (options.createFolders) {
        if (std::optional<FileFailure> failure = MakeFoldersOf(path)) return failure;
    }
    const DWORD attributes = ::GetFileAttributesW(cp1251::ToWide(path).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const DWORD cause = exists ? ERROR_SUCCESS : ::GetLastError();
    if (!exists && cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND)
        return FileFailure{path, SystemReason(static_cast<int>(cause))};
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileFailure{path, SystemReason(ERROR_DIRECTORY)};
    const FileContent current =
        exists ? ReadWholeFile(path) : FileContent{ReadOutcome::Missing, {}, {}};
    if (current.outcome == ReadOutcome::Unreadable) return FileFailure{path, current.reason};
    const std::optional<std::string> content = update(current);
    if (!content) return std::nullopt;
    // A read-only file stays unchanged, as it would if it were written in place.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return FileFailure{path, SystemReason(ERROR_ACCESS_DENIED)};
    return ReplaceFileContent(path, *content);
}

#else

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

#endif

#ifdef _WIN32

FileContent ReadWholeFile(const std::string& path) {
    const HANDLE file = ::CreateFileW(cp1251::ToWide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD cause = ::GetLastError();
        const bool missing = cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND;
        if (missing) return {ReadOutcome::Missing, {}, {}};
        return {ReadOutcome::Unreadable, {}, SystemReason(static_cast<int>(cause))};
    }
    // A pipe or a device opened by that name is no file of ours, and reading it could wait.
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        return {ReadOutcome::Unreadable, {}, std::string(kNotRegular)};
    }
    if (size.QuadPart > static_cast<LONGLONG>(kMaxWholeFileSize)) {
        ::CloseHandle(file);
        return {ReadOutcome::Unreadable, {}, std::string(kTooLarge)};
    }
    FileContent read{ReadOutcome::Read, {}, {}};
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            const DWORD cause = ::GetLastError();
            ::CloseHandle(file);
            return {ReadOutcome::Unreadable, {}, SystemReason(static_cast<int>(cause))};
        }
        // A file that grows while it is read stops at the limit all the same.
        if (read.content.size() + count > kMaxWholeFileSize) {
            ::CloseHandle(file);
            return {ReadOutcome::Unreadable, {}, std::string(kTooLarge)};
        }
        if (count == 0) break;
        read.content.append(buffer, count);
    }
    ::CloseHandle(file);
    return read;
}

#else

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

#endif

} // namespace kavrel
