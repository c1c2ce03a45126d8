#include "axes/param_file.h"

#include "base/cp1251.h"
#include "base/error.h"
#include "base/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <algorithm>

#include <windows.h>
// windows.h names the system's ReplaceFileA this way; ReplaceFile below is this file's own.
#undef ReplaceFile
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

constexpr std::size_t kMaxValueLength = 2047;

// Lower case of a cp1251 byte: Latin A-Z, the Russian block and the other Cyrillic capitals.
unsigned char Fold(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x80:
        return 0x90;
    case 0x81:
        return 0x83;
    case 0x8A:
        return 0x9A;
    case 0x8C:
        return 0x9C;
    case 0x8D:
        return 0x9D;
    case 0x8E:
        return 0x9E;
    case 0x8F:
        return 0x9F;
    case 0xA1:
        return 0xA2;
    case 0xA3:
        return 0xBC;
    case 0xA5:
        return 0xB4;
    case 0xA8:
        return 0xB8;
    case 0xAA:
        return 0xBA;
    case 0xAF:
        return 0xBF;
    case 0xB2:
        return 0xB3;
    case 0xBD:
        return 0xBE;
    default:
        return c;
    }
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

enum class LineKind { Other, Header, Entry };

// One line of the text: [begin, contentEnd) is its content, [contentEnd, end) its line end
// (LF, CR LF or nothing on a last line without one).
struct Line {
    std::size_t begin;
    std::size_t contentEnd;
    std::size_t end;
    LineKind kind;
    std::string_view name;  // section name of a header, key of an entry
    std::string_view value; // raw text behind "=" of an entry
};

Line ParseLine(std::string_view text, std::size_t begin) {
    const std::size_t newline = text.find('\n', begin);
    Line line{begin, text.size(), text.size(), LineKind::Other, {}, {}};
    if (newline != std::string_view::npos) {
        line.end = newline + 1;
        line.contentEnd = newline > begin && text[newline - 1] == '\r' ? newline - 1 : newline;
    }
    const std::string_view content = TrimView(text.substr(begin, line.contentEnd - begin));
    if (content.starts_with('[')) {
        // A header without its "]" still opens a section, so that its entries are not taken
        // for entries of the section above it.
        line.kind = LineKind::Header;
        line.name = TrimView(content.substr(1, content.find(']') - 1));
    } else if (const std::size_t equals = content.find('='); equals != std::string_view::npos) {
        line.kind = LineKind::Entry;
        line.name = TrimView(content.substr(0, equals));
        line.value = content.substr(equals + 1);
    }
    return line;
}

// Where a key lives in the text. A section given more than once is one section: its first
// entry with the key in any of its blocks is the entry, and a new entry goes into its first
// block. Reading and writing both go by this, so a stored value is the one read next.
struct Place {
    bool sectionFound = false;
    std::optional<Line> entry;
    Line lastFilledLine{}; // the first block's last line that is not blank, its header at least
};

Place Locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    bool inSection = false;
    bool inFirstBlock = false;
    for (std::size_t at = 0; at < text.size();) {
        const Line line = ParseLine(text, at);
        at = line.end;
        if (line.kind == LineKind::Header) {
            inSection = SameName(line.name, section);
            inFirstBlock = inSection && !place.sectionFound;
            if (inFirstBlock) {
                place.sectionFound = true;
                place.lastFilledLine = line;
            }
            continue;
        }
        if (!inSection) continue;
        if (line.kind == LineKind::Entry && SameName(line.name, key)) {
            place.entry = line;
            break;
        }
        if (inFirstBlock &&
            !TrimView(text.substr(line.begin, line.contentEnd - line.begin)).empty()) {
            place.lastFilledLine = line;
        }
    }
    return place;
}

// The line end of new lines: that of the text's first line, CR LF for a text without one
// (the operators edit the file on Windows).
std::string_view LineEndOf(std::string_view text) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return "\r\n";
    return newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

void CheckValue(std::string_view key, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        throw Error("The value of " + std::string(key) + " holds a line break and was not stored");
    }
}

#ifdef _WIN32

// Paths are code page 1251 like every text of the core (WorkDir comes from the system that
// way and goes into the error message that way); the system takes them as UTF-16.
std::wstring WidePath(std::string_view path) {
    std::wstring wide;
    wide.reserve(path.size());
    for (const char byte : path)
        wide.push_back(static_cast<wchar_t>(cp1251::ToUnicode(static_cast<unsigned char>(byte))));
    return wide;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            ::CloseHandle(file);
            return std::nullopt;
        }
        if (count == 0) break;
        text.append(buffer, count);
    }
    ::CloseHandle(file);
    return text;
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

// Writes text to a new file beside target, flushes it to the disk and moves it over target,
// the move itself written through before it returns. False on any failure, with target
// untouched and the new file removed. The new file takes the folder's inherited permissions.
bool ReplaceFile(const std::wstring& target, std::string_view text) {
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(attempt) + L".tmp";
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(file, text) && ::FlushFileBuffers(file);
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

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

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

// The file that a write replaces: the parameter file itself, or the file that it links to, so
// that a link stays a link.
std::optional<std::string> ReplacedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// Writes text to a new file beside target with target's permissions (or those of a newly
// created file), flushes it to the disk and renames it over target. False on any failure,
// with target untouched and the new file removed.
bool ReplaceFile(const std::string& target, const struct stat* old, std::string_view text) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (old != nullptr) {
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
        // Only a privileged writer can hand the file back to its owner; anyone else keeps the
        // mode alone.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            [[maybe_unused]] const int owned = ::fchown(fd, old->st_uid, old->st_gid);
        }
    }
    ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory; a file system that cannot flush
    // a directory has still replaced the file, so this is not a failure.
    const int directory = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

#endif

} // namespace

#ifdef _WIN32
std::string CurrentWorkDir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return ".";
        // A buffer too small is answered with the length it needs, terminator included.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length);
    }
    std::string path;
    path.reserve(buffer.size());
    for (const wchar_t ch : buffer)
        path.push_back(cp1251::FromUnicode(static_cast<char32_t>(ch)));
    return path;
}
#else
std::string CurrentWorkDir() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.c_str();
        if (errno != ERANGE) return ".";
        buffer.resize(buffer.size() * 2);
    }
}
#endif

std::string ParamFilePath(const std::string& workDir) {
#ifdef _WIN32
    constexpr char kSeparator = '\\';
#else
    constexpr char kSeparator = '/';
#endif
    return workDir + kSeparator + "Kavrel.INI";
}

std::optional<std::string> FindParam(std::string_view iniText, std::string_view section,
                                     std::string_view key) {
    const Place place = Locate(iniText, section, key);
    if (!place.entry) return std::nullopt;
    std::string_view value = TrimView(place.entry->value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, kMaxValueLength));
}

std::string SetParam(std::string_view iniText, std::string_view section, std::string_view key,
                     std::string_view value) {
    CheckValue(key, value);
    const std::string entry = std::string(key) + "=" + std::string(value);
    const std::string_view lineEnd = LineEndOf(iniText);
    const Place place = Locate(iniText, section, key);
    std::string out;
    if (place.entry) {
        out.append(iniText.substr(0, place.entry->begin)).append(entry);
        out.append(iniText.substr(place.entry->contentEnd));
    } else if (place.sectionFound) {
        const Line& after = place.lastFilledLine;
        if (after.end == after.contentEnd) {
            // The last line of a text without a final line end: the new last line has none
            // either.
            out.append(iniText).append(lineEnd).append(entry);
        } else {
            out.append(iniText.substr(0, after.end)).append(entry).append(lineEnd);
            out.append(iniText.substr(after.end));
        }
    } else {
        out.append(iniText);
        if (!iniText.empty() && !iniText.ends_with('\n')) out.append(lineEnd);
        out.append("[").append(section).append("]").append(lineEnd);
        out.append(entry).append(lineEnd);
    }
    return out;
}

std::string MissingParamText(std::string_view section, std::string_view key) {
    static const std::string prefix = cp1251::FromUtf8("Ошибка в названии параметров : ");
    return prefix + std::string(section) + " = " + std::string(key);
}

std::string ReadParam(const std::string& workDir, std::string_view section, std::string_view key) {
    const std::optional<std::string> text = ReadWholeFile(ParamFilePath(workDir));
    if (!text) return MissingParamText(section, key);
    return FindParam(*text, section, key).value_or(MissingParamText(section, key));
}

#ifdef _WIN32
void WriteParam(const std::string& workDir, std::string_view section, std::string_view key,
                std::string_view value) {
    CheckValue(key, value);
    const std::string path = ParamFilePath(workDir);
    const Error failure("Unable to write to " + path);

    const std::wstring target = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const DWORD cause = exists ? ERROR_SUCCESS : ::GetLastError();
    if (!exists && cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND) throw failure;
    std::string text;
    if (exists) {
        // A read-only file stays unchanged, as it would if it were written in place.
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) throw failure;
        std::optional<std::string> current = ReadWholeFile(path);
        if (!current) throw failure;
        text = std::move(*current);
    }
    if (!ReplaceFile(target, SetParam(text, section, key, value))) throw failure;
}
#else
void WriteParam(const std::string& workDir, std::string_view section, std::string_view key,
                std::string_view value) {
    CheckValue(key, value);
    const std::string path = ParamFilePath(workDir);
    const Error failure("Unable to write to " + path);

    const std::optional<std::string> target = ReplacedFile(path);
    if (!target) throw failure;
    struct stat old {};
    const bool exists = ::stat(target->c_str(), &old) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) throw failure;
    std::string text;
    if (exists) {
        // A read-only file stays unchanged, as it would if it were written in place.
        if (!S_ISREG(old.st_mode) || ::access(target->c_str(), W_OK) != 0) throw failure;
        std::optional<std::string> current = ReadWholeFile(*target);
        if (!current) throw failure;
        text = std::move(*current);
    }
    if (!ReplaceFile(*target, exists ? &old : nullptr, SetParam(text, section, key, value))) {
        throw failure;
    }
}
#endif

} // namespace kavrel
