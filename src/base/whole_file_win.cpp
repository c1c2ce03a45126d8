// The Windows side of reading and storing a whole file: the read that shares the file with
// writers and deleters, and the store that writes a new file beside the old one and moves it
// over it, with the removal of new files that killed writers left behind.
#include "base/whole_file.h"

#include "base/cp1251.h"
#include "base/whole_file_shared.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <windows.h>

namespace kavrel {

using namespace whole_file;

namespace {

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
               std::to_wstring(NextTempNumber()) + L".tmp";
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

} // namespace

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

} // namespace kavrel
