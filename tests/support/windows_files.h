#pragma once
// What the Windows tests of the stored files and of the registry copy share (tests/windows): a
// temporary folder of their own and a file's bytes, read past the code under test. Paths are
// UTF-16 for the system and code page 1251 for the core, as the core takes paths.

#include "base/cp1251.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <windows.h>

namespace kavrel::windows_files {

inline std::wstring Wide(std::string_view cp1251Text) {
    std::wstring wide;
    for (const char byte : cp1251Text)
        wide.push_back(static_cast<wchar_t>(cp1251::ToUnicode(static_cast<unsigned char>(byte))));
    return wide;
}

inline std::string Cp1251(const char* utf8) { return cp1251::FromUtf8(utf8); }

// A new empty folder in the system's temporary folder, removed with everything in it at the
// end of the test. Its path is code page 1251, as the core takes paths.
class TempFolder {
public:
    explicit TempFolder(std::string_view nameUtf8 = "kavrel") {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
        std::wstring stem = std::wstring(base, length) + Wide(cp1251::FromUtf8(nameUtf8)) + L"-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-";
        for (int attempt = 0;; ++attempt) {
            wide_ = stem + std::to_wstring(attempt);
            if (::CreateDirectoryW(wide_.c_str(), nullptr)) break;
        }
        for (const wchar_t ch : wide_)
            path_.push_back(cp1251::FromUnicode(static_cast<char32_t>(ch)));
    }
    ~TempFolder() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(wide_, ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(wide_, ignored);
    }
    const std::string& path() const { return path_; }
    const std::wstring& wide() const { return wide_; }

    // The names in the folder, sorted.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(wide_))
            names.push_back(entry.path().filename().wstring());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::wstring wide_;
    std::string path_;
};

inline std::optional<std::string> FileBytes(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(::GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

} // namespace kavrel::windows_files
