#include "base/whole_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "base/cp1251.h"

#include <algorithm>

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

// Numbers the new files of this process, so that two writers in it never pick one name; a
// name that a crashed run left behind is passed over by the next number.
std::atomic<unsigned> tempCounter{0};
constexpr int kTempAttempts = 100;

// Makes the missing folders on the way to file; false when one of them cannot be made.
bool MakeFoldersOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error;
}

#ifdef _WIN32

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
    FileContent read{ReadOutcome::Read, {}};
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? ReadOutcome::Missing : ReadOutcome::Unreadable, {}};
    }
    FileContent read{ReadOutcome::Read, {}};
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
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
