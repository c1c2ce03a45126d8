// The Windows side of reading and storing a whole file: the read that shares the file with writers
// and deleters; the store that writes a new file beside the old one and puts it in its place with
// ReplaceFileW, waits a moment for programs that hold the file open, and rewrites the file in place
// where one of them keeps it from being replaced but lets it be written; and the removal of new
// files that killed writers left behind.
#include "base/whole_file.h"

#include "base/cp1251.h"
#include "base/whole_file_shared.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <windows.h>

namespace kavrel {

using namespace whole_file;

namespace {

using Clock = std::chrono::steady_clock;

// How long a store keeps trying while another program holds the file open in a way that shuts the
// store out: virus scanners, indexers, backup and sync tools open files for a moment.
constexpr auto kHeldWait = std::chrono::milliseconds(1000);
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr std::string_view kHeld = "open in another program";

// The system's text for a GetLastError number, in code page 1251.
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

// Makes the missing folders on the way to file; the folder that could not be made, and why.
std::optional<FileFailure> MakeFoldersOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(cp1251::ToWide(file)).parent_path();
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) return std::nullopt;
    return FileFailure{file.substr(0, file.find_last_of("\\/")), error.message()};
}

// Whether a failed open means that another program has the file open without sharing what this one
// asks for.
bool SharingRefused(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Whether a failed replacement may be owed to another program that has the file open: a file with
// an open handle cannot be renamed over or removed (ERROR_ACCESS_DENIED), whatever its holder
// shares.
bool ReplacementHeld(DWORD error) {
    return SharingRefused(error) || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           error == ERROR_USER_MAPPED_FILE;
}

// An open file, closed when it goes; error is GetLastError of a failed open.
class OpenFile {
public:
    OpenFile(HANDLE handle, DWORD error) : handle_(handle), error_(error) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD error() const { return error_; }

private:
    HANDLE handle_;
    DWORD error_;
};

// Opens the existing file target with access, sharing everything with other openers, and tries
// again until deadline while another program's sharing refuses it.
OpenFile OpenShared(const std::wstring& target, DWORD access, Clock::time_point deadline) {
    for (;;) {
        const HANDLE file = ::CreateFileW(target.c_str(), access,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (file != INVALID_HANDLE_VALUE || !SharingRefused(error) || Clock::now() >= deadline)
            return OpenFile(file, error);
        std::this_thread::sleep_for(kRetryPause);
    }
}

// The lock that every store of a file takes from reading it to putting the new content in place,
// so that two stores, also of two consoles, run one after the other and neither loses the other's
// change: a lock (LockFileEx) on the first byte of the hidden file <file>.lock beside it. The file
// itself cannot carry the lock, since a file that a store holds open cannot be replaced. Every
// store opens the lock file to be deleted once the last of them has closed it, so that none stays
// behind; a store that takes the lock of such a file on its way out lets go and tries again.
class StoreLock {
public:
    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() {
        if (file_ == INVALID_HANDLE_VALUE) return;
        OVERLAPPED first{};
        ::UnlockFileEx(file_, 0, 1, 0, &first);
        ::CloseHandle(file_);
    }

    // Takes the lock of the file target, trying until deadline. True once it is held, and where
    // no lock file can be made (a missing folder, or one that takes no new file), so that such a
    // store goes on without, as on a file system that keeps no locks; false when another store
    // kept it past the deadline.
    bool Take(const std::wstring& target, Clock::time_point deadline) {
        const std::wstring name = target + L".lock";
        for (;; std::this_thread::sleep_for(kRetryPause)) {
            const HANDLE file = ::CreateFileW(
                name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                // A lock file on its way out refuses to be opened until it has gone.
                if (!Exists(name)) return true;
                if (Clock::now() >= deadline) return false;
                continue;
            }
            const Locked locked = LockUntil(file, deadline);
            if (locked == Locked::No) {
                ::CloseHandle(file);
                return false;
            }
            if (locked == Locked::Yes && !DeletePending(file)) {
                file_ = file;
                return true;
            }
            ::CloseHandle(file);
            if (locked == Locked::NoLocks) return true;
            if (Clock::now() >= deadline) return false;
        }
    }

private:
    enum class Locked { Yes, No, NoLocks };

    // Locks the first byte of the open lock file, trying until deadline: No when another store
    // kept it past the deadline, NoLocks on a file system that keeps no locks.
    static Locked LockUntil(HANDLE file, Clock::time_point deadline) {
        for (;; std::this_thread::sleep_for(kRetryPause)) {
            OVERLAPPED first{};
            if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &first)) {
                return Locked::Yes;
            }
            if (::GetLastError() != ERROR_LOCK_VIOLATION) return Locked::NoLocks;
            if (Clock::now() >= deadline) return Locked::No;
        }
    }

    // Whether the last store that held the open lock file has closed it, which deletes it.
    static bool DeletePending(HANDLE file) {
        FILE_STANDARD_INFO info{};
        return ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
               info.DeletePending;
    }

    // Whether there is a file of that name, also one on its way out.
    static bool Exists(const std::wstring& name) {
        if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        const DWORD cause = ::GetLastError();
        return cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Reads the whole open file from where it stands, up to kMaxWholeFileSize; a pipe or a device is no
// file of ours, and reading it could wait.
FileContent ReadOpenFile(HANDLE file) {
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size))
        return {ReadOutcome::Unreadable, {}, std::string(kNotRegular)};
    if (size.QuadPart > static_cast<LONGLONG>(kMaxWholeFileSize))
        return {ReadOutcome::Unreadable, {}, std::string(kTooLarge)};
    FileContent read{ReadOutcome::Read, {}, {}};
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr))
            return {ReadOutcome::Unreadable, {}, SystemReason(static_cast<int>(::GetLastError()))};
        // A file that grows while it is read stops at the limit all the same.
        if (read.content.size() + count > kMaxWholeFileSize)
            return {ReadOutcome::Unreadable, {}, std::string(kTooLarge)};
        if (count == 0) return read;
        read.content.append(buffer, count);
    }
}

// Reads the file target, waiting until deadline for another program that holds it open without
// sharing reading; such a holder is the reason when it does not let go.
FileContent ReadFileWithin(const std::wstring& target, Clock::time_point deadline) {
    const OpenFile file = OpenShared(target, GENERIC_READ, deadline);
    if (file) return ReadOpenFile(file.get());
    if (file.error() == ERROR_FILE_NOT_FOUND || file.error() == ERROR_PATH_NOT_FOUND)
        return {ReadOutcome::Missing, {}, {}};
    if (SharingRefused(file.error())) return {ReadOutcome::Unreadable, {}, std::string(kHeld)};
    return {ReadOutcome::Unreadable, {}, SystemReason(static_cast<int>(file.error()))};
}

// A new file beside a stored one, or why it could not be made.
struct NewFile {
    std::wstring name;
    std::optional<FileFailure> failure;
};

// Writes content into a new file beside the file at path (target in UTF-16), with the given
// attributes, and flushes and closes it. On failure nothing is left behind, and the failure names
// the folder when no new file could be made there, else the file.
NewFile WriteNewFile(const std::string& path, const std::wstring& target, std::string_view content,
                     DWORD attributes) {
    RemoveStaleTempFiles(target);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kTempAttempts; ++attempt) {
        temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(NextTempNumber()) + L".tmp";
        file =
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        const DWORD cause = ::GetLastError();
        if (file == INVALID_HANDLE_VALUE && cause != ERROR_FILE_EXISTS)
            return {{}, FileFailure{FolderOf(path), SystemReason(static_cast<int>(cause))}};
    }
    if (file == INVALID_HANDLE_VALUE)
        return {{}, FileFailure{FolderOf(path), SystemReason(ERROR_FILE_EXISTS)}};
    bool ok = WriteAll(file, content) && ::FlushFileBuffers(file);
    DWORD cause = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(file) && ok) {
        ok = false;
        cause = ::GetLastError();
    }
    if (ok) return {temp, std::nullopt};
    ::DeleteFileW(temp.c_str());
    return {{}, FileFailure{path, SystemReason(static_cast<int>(cause))}};
}

// Puts content in the missing file at path (target in UTF-16) through a new file beside it, renamed
// to the file's name with the rename written through; the new file takes the folder's inherited
// permissions. On failure no file is left behind.
std::optional<FileFailure> CreateFileContent(const std::string& path, const std::wstring& target,
                                             std::string_view content) {
    NewFile made = WriteNewFile(path, target, content, FILE_ATTRIBUTE_NORMAL);
    if (made.failure) return made.failure;
    if (::MoveFileExW(made.name.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    const DWORD cause = ::GetLastError();
    ::DeleteFileW(made.name.c_str());
    return FileFailure{path, SystemReason(static_cast<int>(cause))};
}

// Rewrites the existing file at path (target in UTF-16) with content through a handle that shares
// everything, and flushes it: for a file that another program holds open so that it cannot be
// replaced, but lets it be written. Not atomic: a failure or a crash in the middle can leave the
// file cut short. A holder whose sharing refuses writing is the reason when the file cannot be
// opened.
std::optional<FileFailure> StoreInPlace(const std::string& path, const std::wstring& target,
                                        std::string_view content) {
    const OpenFile file = OpenShared(target, GENERIC_WRITE, Clock::now());
    if (!file) {
        if (SharingRefused(file.error())) return FileFailure{path, std::string(kHeld)};
        return FileFailure{path, SystemReason(static_cast<int>(file.error()))};
    }
    if (!WriteAll(file.get(), content) || !::SetEndOfFile(file.get()) ||
        !::FlushFileBuffers(file.get())) {
        return FileFailure{path, SystemReason(static_cast<int>(::GetLastError()))};
    }
    return std::nullopt;
}

// Puts content in the existing file at path (target in UTF-16), whose attributes are attributes:
// through a new file beside it with the same attributes, flushed, which ReplaceFileW puts in the
// file's place, keeping the file's attributes and security descriptor. While another program holds
// the file so that it cannot be replaced, the replacement is tried again until deadline, and then
// the file is rewritten in place (StoreInPlace). On failure the file is as it was and no new file
// is left behind.
std::optional<FileFailure> ReplaceFileContent(const std::string& path, const std::wstring& target,
                                              std::string_view content, DWORD attributes,
                                              Clock::time_point deadline) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD kept = attributes & kKept;
    NewFile made = WriteNewFile(path, target, content, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    if (made.failure) return made.failure;
    for (;;) {
        // A file that may not be deleted now cannot be replaced either; asking first spares
        // ReplaceFileW a failure, which on Wine leaves an empty file behind.
        const DWORD cause = [&] {
            {
                const OpenFile probe = OpenShared(target, DELETE, Clock::now());
                if (!probe) return probe.error();
            }
            if (::ReplaceFileW(target.c_str(), made.name.c_str(), nullptr, 0, nullptr, nullptr))
                return DWORD{ERROR_SUCCESS};
            return ::GetLastError();
        }();
        if (cause == ERROR_SUCCESS) return std::nullopt;
        // Without a backup, a new file that could not be moved in may have left the old file
        // removed: the new file then takes the free name.
        if (cause == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
            ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            ::GetLastError() == ERROR_FILE_NOT_FOUND &&
            ::MoveFileExW(made.name.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return std::nullopt;
        }
        if (!ReplacementHeld(cause)) {
            ::DeleteFileW(made.name.c_str());
            return FileFailure{path, SystemReason(static_cast<int>(cause))};
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kRetryPause);
    }
    ::DeleteFileW(made.name.c_str());
    return StoreInPlace(path, target, content);
}

} // namespace

std::optional<FileFailure> UpdateFileContent(const std::string& path, const FileUpdate& update,
                                             UpdateOptions options) {
    if (options.createFolders) {
        if (std::optional<FileFailure> failure = MakeFoldersOf(path)) return failure;
    }
    const std::wstring target = cp1251::ToWide(path);
    StoreLock lock;
    if (!lock.Take(target, Clock::now() + std::chrono::milliseconds(kStoreLockWaitMs)))
        return FileFailure{path, std::string(kLocked)};
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const DWORD cause = exists ? ERROR_SUCCESS : ::GetLastError();
    if (!exists && cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND)
        return FileFailure{path, SystemReason(static_cast<int>(cause))};
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileFailure{path, SystemReason(ERROR_DIRECTORY)};
    const Clock::time_point heldUntil = Clock::now() + kHeldWait;
    const FileContent current =
        exists ? ReadFileWithin(target, heldUntil) : FileContent{ReadOutcome::Missing, {}, {}};
    if (current.outcome == ReadOutcome::Unreadable) return FileFailure{path, current.reason};
    const std::optional<std::string> content = update(current);
    if (!content) return std::nullopt;
    // A read-only file stays unchanged, as it would if it were written in place.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return FileFailure{path, SystemReason(ERROR_ACCESS_DENIED)};
    if (!exists) return CreateFileContent(path, target, *content);
    return ReplaceFileContent(path, target, *content, attributes, heldUntil);
}

FileContent ReadWholeFile(const std::string& path) {
    return ReadFileWithin(cp1251::ToWide(path), Clock::now());
}

} // namespace kavrel
