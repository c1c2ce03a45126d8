#include "axes/param_file.h"

#include "base/cp1251.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/whole_file.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kavrel {

namespace {

constexpr std::size_t kMaxValueLength = 2047;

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
    const TextLine found = LineAt(text, begin);
    Line line{found.begin, found.contentEnd, found.end, LineKind::Other, {}, {}};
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

// Where the lines begin: behind a UTF-8 byte-order mark that an editor put at the start, so
// that the first header is seen; the mark stays where it is when the text is written back.
std::size_t FirstLineBegin(std::string_view text) {
    return text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
}

Place Locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    bool inSection = false;
    bool inFirstBlock = false;
    for (std::size_t at = FirstLineBegin(text); at < text.size();) {
        const Line line = ParseLine(text, at);
        at = line.end;
        if (line.kind == LineKind::Header) {
            inSection = EqualIgnoringCase(line.name, section);
            inFirstBlock = inSection && !place.sectionFound;
            if (inFirstBlock) {
                place.sectionFound = true;
                place.lastFilledLine = line;
            }
            continue;
        }
        if (!inSection) continue;
        if (line.kind == LineKind::Entry && EqualIgnoringCase(line.name, key)) {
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

// The parameter file's text, or nothing when it cannot be read: a missing and an unreadable
// file both read as missing keys.
std::optional<std::string> ReadWholeFileText(const std::string& path) {
    FileContent read = ReadWholeFile(path);
    if (read.outcome != ReadOutcome::Read) return std::nullopt;
    return std::move(read.content);
}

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
        if (iniText.size() > FirstLineBegin(iniText) && !iniText.ends_with('\n'))
            out.append(lineEnd);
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
    const std::optional<std::string> text = ReadWholeFileText(ParamFilePath(workDir));
    if (!text) return MissingParamText(section, key);
    return FindParam(*text, section, key).value_or(MissingParamText(section, key));
}

void WriteParam(const std::string& workDir, std::string_view section, std::string_view key,
                std::string_view value) {
    CheckValue(key, value);
    const std::string path = ParamFilePath(workDir);
    const std::optional<FileFailure> failure =
        UpdateFileContent(path, [&](const FileContent& current) -> std::optional<std::string> {
            return SetParam(current.content, section, key, value);
        });
    if (failure) {
        throw Error("Unable to write to " + cp1251::FromPath(path), FailureDetail(*failure));
    }
}

} // namespace kavrel
