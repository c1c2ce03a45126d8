#include "base/whole_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include "base/cp1251.h"

#include <algorithm>

#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Makes the missing folders on the way to file; false when one of them cannot be made.
bool MakeFoldersOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error;
}

#ifdef _WIN32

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

#else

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

// Gives the new file the mode of the file it replaces; only a privileged writer can hand the
// file back to its owner, anyone else keeps the mode alone. True too when there is no old file.
bool TakePermissions(int fd, const std::string& old) {
    struct stat info {};
    if (::stat(old.c_str(), &info) != 0) return true;
    if (::fchmod(fd, info.st_mode & 07777) != 0) return false;
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
        [[maybe_unused]] const int owned = ::fchown(fd, info.st_uid, info.st_gid);
    }
    return true;
}

#endif

} // namespace

#ifdef _WIN32

bool ReplaceFileContent(const std::string& path, std::string_view content, ReplaceOptions options) {
    const std::wstring target = cp1251::ToWide(path);
    if (options.createFolders && !MakeFoldersOf(target)) return false;
    RemoveStaleTempFiles(target);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kTempAttempts; ++attempt) {
        temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(tempCounter.fetch_add(1)) + L".tmp";
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(file, content) && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    ok = ok && ::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

#else

bool ReplaceFileContent(const std::string& path, std::string_view content, ReplaceOptions options) {
    if (options.createFolders && !MakeFoldersOf(path)) return false;
    RemoveStaleTempFiles(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
        temp = path + "." + std::to_string(::getpid()) + "." +
               std::to_string(tempCounter.fetch_add(1)) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = !options.keepPermissions || TakePermissions(fd, path);
    ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder; a file system that cannot flush a
    // folder has still replaced the file, and the writer would otherwise believe the old
    // content still stood.
    const int folder = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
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
        return {missing ? ReadOutcome::Missing : ReadOutcome::Unreadable, {}};
    }
    // A pipe or a device opened by that name is no file of ours, and reading it could wait.
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) ||
        size.QuadPart > static_cast<LONGLONG>(kMaxWholeFileSize)) {
        ::CloseHandle(file);
        return {ReadOutcome::Unreadable, {}};
    }
    FileContent read{ReadOutcome::Read, {}};
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        // A file that grows while it is read stops at the limit all the same.
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr) ||
            read.content.size() + count > kMaxWholeFileSize) {
            ::CloseHandle(file);
            return {ReadOutcome::Unreadable, {}};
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? ReadOutcome::Missing : ReadOutcome::Unreadable, {}};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxWholeFileSize) {
        ::close(fd);
        return {ReadOutcome::Unreadable, {}};
    }
    FileContent read{ReadOutcome::Read, {}};
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A file that grows while it is read stops at the limit all the same.
        if (count > 0 &&
            read.content.size() + static_cast<std::size_t>(count) > kMaxWholeFileSize) {
            ::close(fd);
            return {ReadOutcome::Unreadable, {}};
        }
        if (count > 0) {
            read.content.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return {ReadOutcome::Unreadable, {}};
        }
    }
    ::close(fd);
    return read;
}

#endif

} // namespace kavrel
