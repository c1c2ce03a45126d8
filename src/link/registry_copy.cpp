#include "link/registry_copy.h"

#include "base/cp1251.h"
#include "base/error.h"
#include "base/whole_file.h"
#include "base/text.h"
#include "base/utf8.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

[[noreturn]] void FailLoad() {
    throw Error(std::string(kLoadSettingsFailed));
}
[[noreturn]] void FailStore() {
    throw Error(std::string(kStoreSettingsFailed));
}

template <typename T, std::size_t N>
std::string ListedText(const std::array<SettingText<T>, N>& list, T value) {
    const std::string_view text = TextOf(list, value);
    if (text.empty()) FailStore();
    return std::string(text);
}

// The text of a value for "Load": empty when the key does not hold it.
std::string TextValue(const RegistryValues& values, std::string_view name) {
    const RegistryValue* value = FindRegistryValue(values, name);
    if (value == nullptr) return {};
    if (const auto* text = std::get_if<std::string>(&value->data)) return *text;
    FailLoad();
}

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

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing
// beyond U+10FFFF.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t ch = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, ch = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, ch = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, ch = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            ch = ch << 6 | (next & 0x3F);
        }
        if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The file's text as UTF-8 without a byte-order mark.
std::string DecodeFile(std::string_view file) {
    std::string text;
    if (file.starts_with("\xFF\xFE")) {
        text = Utf16LeToUtf8(file.substr(2));
    } else {
        text = file.starts_with("\xEF\xBB\xBF") ? file.substr(3) : file;
        if (!IsUtf8(text)) FailLoad();
    }
    if (text.find('\0') != std::string::npos) FailLoad();
    return text;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
        const int digit = HexDigit(c);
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
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) FailLoad();
        bytes.push_back(static_cast<char>(HexDigit(item[0]) << 4 | HexDigit(item[1])));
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
            if (HexDigit(c) < 0) FailLoad();
            binary.type = binary.type << 4 | static_cast<std::uint32_t>(HexDigit(c));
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

// The whole file, or nothing when it (or a folder on its way) does not exist; a file that
// exists but cannot be read fails the load.
std::optional<std::string> ReadFile(const std::string& path) {
    FileContent read = ReadWholeFile(path);
    if (read.outcome == ReadOutcome::Missing) return std::nullopt;
    if (read.outcome == ReadOutcome::Unreadable) FailLoad();
    return std::move(read.content);
}


} // namespace

const RegistryValue* FindRegistryValue(const RegistryValues& values, std::string_view name) {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (EqualIgnoringCase(it->name, name)) return &*it;
    return nullptr;
}

RegistryValues SettingsToRegistryValues(const PortSettings& settings) {
    RegistryValues values;
    values.push_back({"Port", settings.port});
    values.push_back({"BaudRate", ListedText(kBaudRateTexts, settings.baudRate)});
    if (settings.baudRate == kCustomBaudRate)
        values.push_back({"CustomBaudRate", static_cast<std::uint32_t>(settings.customBaudRate)});
    values.push_back({"StopBits", ListedText(kStopBitsTexts, settings.stopBits)});
    values.push_back({"DataBits", ListedText(kDataBitsTexts, settings.dataBits)});
    values.push_back({"Parity", ListedText(kParityTexts, settings.parity)});
    values.push_back({"FlowControl", std::string(FlowControlText(settings.flow))});
    return values;
}

void ApplyRegistryValues(const RegistryValues& values, PortSettings& settings) {
    settings.port = TextValue(values, "Port");
    settings.baudRate = ValueOf(kBaudRateTexts, TextValue(values, "BaudRate")).value_or(9600);
    if (settings.baudRate == kCustomBaudRate) {
        const RegistryValue* custom = FindRegistryValue(values, "CustomBaudRate");
        const auto* number = custom ? std::get_if<std::uint32_t>(&custom->data) : nullptr;
        if (number == nullptr) FailLoad();
        settings.customBaudRate = static_cast<int>(*number);
    }
    settings.stopBits =
        ValueOf(kStopBitsTexts, TextValue(values, "StopBits")).value_or(StopBits::One);
    settings.dataBits = ValueOf(kDataBitsTexts, TextValue(values, "DataBits")).value_or(8);
    settings.parity = ValueOf(kParityTexts, TextValue(values, "Parity")).value_or(Parity::None);
    ApplyFlowControlText(settings.flow, TextValue(values, "FlowControl"));
}

std::string FormatRegistryCopy(const RegistryValues& values) {
    std::string out(kRegistryCopyHeader);
    out += "\n\n[";
    out += kRegistryCopyKey;
    out += "]\n";
    for (const RegistryValue& value : values) {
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
        out += '\n';
    }
    return out;
}

std::optional<RegistryValues> ParseRegistryCopy(std::string_view file) {
    const std::string text = DecodeFile(file);
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (lines.empty() || TrimBlanks(lines[0]) != kRegistryCopyHeader) FailLoad();

    std::optional<RegistryValues> values;
    enum class Section { None, Ours, Other } section = Section::None;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = TrimBlanks(lines[i]);
        if (line.empty() || line.starts_with(';')) continue;
        if (line.starts_with('[')) {
            if (!line.ends_with(']')) FailLoad();
            const std::string key = cp1251::FromUtf8(line.substr(1, line.size() - 2));
            section = EqualIgnoringCase(key, kRegistryCopyKey) ? Section::Ours : Section::Other;
            if (section == Section::Ours && !values) values.emplace();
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
                joined += TrimBlanks(lines[i]);
            }
            parsed = ParseBinary(joined);
        } else if (data != "-") {
            FailLoad();
        }

        if (section != Section::Ours) continue;
        // "name"=- deletes the value when the file is imported.
        std::erase_if(*values,
                      [&](const RegistryValue& v) { return EqualIgnoringCase(v.name, name); });
        if (parsed) values->push_back({std::move(name), std::move(*parsed)});
    }
    return values;
}

std::string WriteRegistryCopy(const PortSettings& settings) {
    return FormatRegistryCopy(SettingsToRegistryValues(settings));
}

std::string RegistryCopyPath(const std::string& configDir) {
    return configDir + "/Morvik/ComPort.reg";
}

void SaveRegistryCopy(const std::string& configDir, const PortSettings& settings) {
    if (!ReplaceFileContent(RegistryCopyPath(configDir), WriteRegistryCopy(settings),
                            {.createFolders = true})) {
        FailStore();
    }
}

void LoadRegistryCopy(const std::string& configDir, PortSettings& settings) {
    const std::string path = RegistryCopyPath(configDir);
    std::optional<RegistryValues> values;
    if (const std::optional<std::string> file = ReadFile(path)) values = ParseRegistryCopy(*file);
    if (!values) {
        if (!ReplaceFileContent(path, FormatRegistryCopy({}), {.createFolders = true})) FailLoad();
        values.emplace();
    }
    ApplyRegistryValues(*values, settings);
}

} // namespace kavrel
