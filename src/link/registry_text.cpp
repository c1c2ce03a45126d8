// The registry copy's file text, the registry export format: reading it into values, writing
// values as it, and setting the console's key in a file while every other line stays.

#include "base/cp1251.h"
#include "base/text.h"
#include "base/utf8.h"
#include "link/registry_copy.h"
#include "link/registry_copy_shared.h"

namespace kavrel {

namespace {

using registry_copy::FailLoad;

// UTF-16LE (after its byte-order mark) as UTF-8; a failure for an odd byte count or a
// surrogate without its pair.
std::string Utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0) FailLoad();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto unit = [&](std::size_t at) {
            return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                         static_cast<unsigned char>(bytes[at + 1]) << 8);
        };
        char32_t ch = unit(i);
        if (ch >= 0xDC00 && ch <= 0xDFFF) FailLoad();
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (i + 3 >= bytes.size()) FailLoad();
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) FailLoad();
            ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, ch);
    }
    return out;
}

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();)
        if (!NextUtf8(text, at)) return false;
    return true;
}

// UTF-8 that IsUtf8 accepts as UTF-16LE.
std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto unit = [&out](char32_t value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    };
    for (std::size_t at = 0; at < text.size();) {
        const char32_t ch = NextUtf8(text, at).value_or(U'?');
        if (ch < 0x10000) {
            unit(ch);
        } else {
            unit(0xD800 + ((ch - 0x10000) >> 10));
            unit(0xDC00 + ((ch - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// How a file's text is encoded, so that a file written back keeps it.
enum class Encoding { Utf8, Utf8WithMark, Utf16Le };

Encoding EncodingOf(std::string_view file) {
    if (file.starts_with("\xFF\xFE")) return Encoding::Utf16Le;
    if (file.starts_with(kUtf8Mark)) return Encoding::Utf8WithMark;
    return Encoding::Utf8;
}

std::string Encode(std::string_view text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf16Le:
        return "\xFF\xFE" + Utf8ToUtf16Le(text);
    case Encoding::Utf8WithMark:
        return std::string(kUtf8Mark).append(text);
    case Encoding::Utf8:
        break;
    }
    return std::string(text);
}

// The file's text as UTF-8 without a byte-order mark.
std::string DecodeFile(std::string_view file) {
    std::string text;
    switch (EncodingOf(file)) {
    case Encoding::Utf16Le:
        text = Utf16LeToUtf8(file.substr(2));
        break;
    case Encoding::Utf8WithMark:
        text = file.substr(kUtf8Mark.size());
        break;
    case Encoding::Utf8:
        text = file;
        break;
    }
    if (!IsUtf8(text)) FailLoad();
    if (text.find('\0') != std::string::npos) FailLoad();
    return text;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A quoted text at the start of `rest` with \\ and \" unescaped, converted to code page 1251;
// `rest` is left after the closing quote.
std::string ParseQuoted(std::string_view& rest) {
    if (!rest.starts_with('"')) FailLoad();
    std::string utf8;
    std::size_t i = 1;
    for (;; ++i) {
        if (i >= rest.size()) FailLoad();
        const char c = rest[i];
        if (c == '"') break;
        if (c == '\\') {
            if (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"')) FailLoad();
            utf8.push_back(rest[++i]);
        } else {
            utf8.push_back(c);
        }
    }
    rest.remove_prefix(i + 1);
    return cp1251::FromUtf8(utf8);
}

std::uint32_t ParseDword(std::string_view digits) {
    if (digits.size() != 8) FailLoad();
    std::uint32_t number = 0;
    for (const char c : digits) {
        const int digit = HexValue(c);
        if (digit < 0) FailLoad();
        number = number << 4 | static_cast<std::uint32_t>(digit);
    }
    return number;
}

// "aa,bb,..." (possibly empty) as bytes.
std::string ParseHexBytes(std::string_view list) {
    std::string bytes;
    if (TrimBlanks(list).empty()) return bytes;
    for (;;) {
        const auto comma = list.find(',');
        const std::string_view item = TrimBlanks(list.substr(0, comma));
        if (item.size() != 2 || HexValue(item[0]) < 0 || HexValue(item[1]) < 0) FailLoad();
        bytes.push_back(static_cast<char>(HexValue(item[0]) << 4 | HexValue(item[1])));
        if (comma == std::string_view::npos) return bytes;
        list.remove_prefix(comma + 1);
    }
}

// The data of "hex:" or "hex(type):" after "hex".
RegistryBinary ParseBinary(std::string_view data) {
    RegistryBinary binary;
    if (data.starts_with('(')) {
        const auto close = data.find(')');
        const std::string_view digits = data.substr(1, close == data.npos ? 0 : close - 1);
        if (close == data.npos || digits.empty() || digits.size() > 8) FailLoad();
        binary.type = 0;
        for (const char c : digits) {
            if (HexValue(c) < 0) FailLoad();
            binary.type = binary.type << 4 | static_cast<std::uint32_t>(HexValue(c));
        }
        data.remove_prefix(close + 1);
    }
    if (!data.starts_with(':')) FailLoad();
    binary.bytes = ParseHexBytes(data.substr(1));
    return binary;
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : cp1251::ToUtf8(text)) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendHex(std::string& out, std::uint32_t number, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kDigits[number >> shift & 0xF]);
}

// One value as its line in the file, without the line end.
void AppendValueLine(std::string& out, const RegistryValue& value) {
    AppendQuoted(out, value.name);
    out.push_back('=');
    if (const auto* text = std::get_if<std::string>(&value.data)) {
        AppendQuoted(out, *text);
    } else if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
        out += "dword:";
        AppendHex(out, *number, 8);
    } else {
        const auto& binary = std::get<RegistryBinary>(value.data);
        out += "hex";
        if (binary.type != 3) {
            int digits = 1;
            while (digits < 8 && binary.type >> 4 * digits != 0)
                ++digits;
            out += '(';
            AppendHex(out, binary.type, digits);
            out += ')';
        }
        out += ':';
        for (std::size_t i = 0; i < binary.bytes.size(); ++i) {
            if (i > 0) out += ',';
            AppendHex(out, static_cast<unsigned char>(binary.bytes[i]), 2);
        }
    }
}

void AppendValueLines(std::string& out, const RegistryValues& values, std::string_view lineEnd) {
    for (const RegistryValue& value : values) {
        AppendValueLine(out, value);
        out += lineEnd;
    }
}

// The console's key: its line in brackets and its values, each line ended by lineEnd.
void AppendKeySection(std::string& out, const RegistryValues& values, std::string_view lineEnd) {
    out += '[';
    out += kRegistryCopyKey;
    out += ']';
    out += lineEnd;
    AppendValueLines(out, values, lineEnd);
}

// One line of a file's text: [begin, contentEnd) its content, [contentEnd, end) its line end.
// A line of the console's key is its key line or a line of one of its values; every other line
// is another key's, a blank line or a comment.
struct CopyLine {
    std::size_t begin;
    std::size_t contentEnd;
    std::size_t end;
    enum class Role { Other, OwnKey, OwnValue } role = Role::Other;
};

struct ScannedCopy {
    std::vector<CopyLine> lines;
    std::optional<RegistryValues> values; // of the console's key, when the text holds it
};

// Reads a file's text (UTF-8 without byte-order mark), as ParseRegistryCopy says, telling the
// lines of the console's key from the others.
ScannedCopy ScanRegistryCopy(std::string_view text) {
    ScannedCopy scanned;
    std::vector<CopyLine>& lines = scanned.lines;
    for (std::size_t at = 0; at < text.size();) {
        const TextLine found = LineAt(text, at);
        const CopyLine line{found.begin, found.contentEnd, found.end};
        lines.push_back(line);
        at = line.end;
    }
    const auto content = [&](std::size_t i) {
        return TrimBlanks(text.substr(lines[i].begin, lines[i].contentEnd - lines[i].begin));
    };
    if (lines.empty() || content(0) != kRegistryCopyHeader) FailLoad();

    std::optional<RegistryValues>& values = scanned.values;
    enum class Section { None, Ours, Other } section = Section::None;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t first = i;
        std::string_view line = content(i);
        if (line.empty() || line.starts_with(';')) continue;
        if (line.starts_with('[')) {
            if (!line.ends_with(']')) FailLoad();
            const std::string key = cp1251::FromUtf8(line.substr(1, line.size() - 2));
            section = EqualIgnoringCase(key, kRegistryCopyKey) ? Section::Ours : Section::Other;
            if (section == Section::Ours) {
                if (!values) values.emplace();
                lines[i].role = CopyLine::Role::OwnKey;
            }
            continue;
        }
        if (section == Section::None) FailLoad();

        std::string name;
        if (line.starts_with('@')) {
            line.remove_prefix(1);
        } else {
            name = ParseQuoted(line);
        }
        if (!line.starts_with('=')) FailLoad();
        std::string_view data = line.substr(1);

        std::optional<RegistryData> parsed;
        if (data.starts_with('"')) {
            parsed = ParseQuoted(data);
            if (!TrimBlanks(data).empty()) FailLoad();
        } else if (data.starts_with("dword:")) {
            parsed = ParseDword(data.substr(6));
        } else if (data.starts_with("hex")) {
            // Long binary data goes on over several lines, each but the last ending in "\".
            std::string joined(data.substr(3));
            while (joined.ends_with('\\')) {
                joined.pop_back();
                if (++i >= lines.size()) FailLoad();
                joined += content(i);
            }
            parsed = ParseBinary(joined);
        } else if (data != "-") {
            FailLoad();
        }

        if (section != Section::Ours) continue;
        for (std::size_t k = first; k <= i; ++k)
            lines[k].role = CopyLine::Role::OwnValue;
        // "name"=- deletes the value when the file is imported.
        std::erase_if(*values,
                      [&](const RegistryValue& v) { return EqualIgnoringCase(v.name, name); });
        if (parsed) values->push_back({std::move(name), std::move(*parsed)});
    }
    return scanned;
}

} // namespace

std::string FormatRegistryCopy(const RegistryValues& values) {
    std::string out(kRegistryCopyHeader);
    out += "\n\n";
    AppendKeySection(out, values, "\n");
    return out;
}

std::optional<RegistryValues> ParseRegistryCopy(std::string_view file) {
    return ScanRegistryCopy(DecodeFile(file)).values;
}

std::string SetRegistryCopyKey(std::string_view file, RegistryValues values) {
    if (file.empty()) return FormatRegistryCopy(values);
    const std::string text = DecodeFile(file);
    const ScannedCopy scanned = ScanRegistryCopy(text);
    if (scanned.values) {
        for (const RegistryValue& kept : *scanned.values)
            if (FindRegistryValue(values, kept.name) == nullptr) values.push_back(kept);
    }
    // New lines end as the header line does, the way the file's writer ended its lines.
    const CopyLine& head = scanned.lines.front();
    const std::string_view lineEnd =
        head.end - head.contentEnd == 2 ? std::string_view("\r\n") : std::string_view("\n");

    std::string out;
    bool placed = false;
    for (const CopyLine& line : scanned.lines) {
        if (line.role == CopyLine::Role::Other) {
            out.append(text, line.begin, line.end - line.begin);
        } else if (line.role == CopyLine::Role::OwnKey && !placed) {
            out.append(text, line.begin, line.end - line.begin);
            if (line.end == line.contentEnd) out += lineEnd;
            AppendValueLines(out, values, lineEnd);
            placed = true;
        }
    }
    if (!placed) {
        if (!out.ends_with('\n')) out += lineEnd;
        const CopyLine& last = scanned.lines.back();
        const bool lastBlank =
            TrimBlanks(std::string_view(text).substr(last.begin, last.contentEnd - last.begin))
                .empty();
        if (!lastBlank) out += lineEnd;
        AppendKeySection(out, values, lineEnd);
    }
    return Encode(out, EncodingOf(file));
}

} // namespace kavrel
