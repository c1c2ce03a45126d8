/*
 * Writes what passed on the line as text, one line per entry, and reads such text back into
 * entries. Going out, AppendRecordLine joins time, direction and the bytes as AppendEscaped
 * renders them; coming in, ParseRecord passes lines to ParseRecordLine, which cuts at the same
 * places and has Unescape restore the bytes. The two directions mirror each other, so a change to
 * the format has to be made in both. Text that does not fit the format ends in Malformed, which
 * throws std::invalid_argument.
 */
#include "link/line_record.h"

#include "base/cp1251.h"
#include "base/text.h"
#include "base/utf8.h"

#include <array>
#include <stdexcept>

namespace kavrel {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// The first line of every record, before its version.
constexpr std::string_view kHeaderStart = "# Kavrel line record ";

// Bytes 32 to 126 but "\" go into the record as they are.
constexpr bool Plain(unsigned char byte) { return byte >= 32 && byte <= 126 && byte != '\\'; }

// What every byte becomes in the record, made once: a flood is escaped at the speed of the
// line, so the per-byte work is a table look-up.
struct EscapeTable {
    // Four places are enough: "\x" with two digits fills them, and a character of code page 1251
    // takes at most three bytes in UTF-8. There is no closing zero, so the length has to come from
    // size.
    std::array<std::array<char, 4>, 256> text{};
    std::array<unsigned char, 256> size{};
    EscapeTable() {
        for (int byte = 0; byte < 256; ++byte) {
            std::string form;
            if (byte == '\\') {
                form = "\\\\";
            } else if (byte >= 128 && byte != 0x98) {
                // Byte 0x98 is kept out of this branch because code page 1251 has no character for
                // it; it takes the hex form below.
                AppendUtf8(form, cp1251::ToUnicode(static_cast<unsigned char>(byte)));
            } else if (!Plain(static_cast<unsigned char>(byte))) {
                // A line feed, byte 10, becomes "\x0A". Written as it is, it would break the entry
                // into two lines.
                form = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
            } else {
                form = std::string(1, static_cast<char>(byte));
            }
            size[static_cast<std::size_t>(byte)] = static_cast<unsigned char>(form.size());
            form.copy(text[static_cast<std::size_t>(byte)].data(), form.size());
        }
    }
};

// The table is filled at the first call, and later calls share it.
const EscapeTable& Escapes() {
    static const EscapeTable table;
    return table;
}

char DirectionChar(LineDirection direction) {
    switch (direction) {
    case LineDirection::Sent:
        return '>';
    case LineDirection::Received:
        return '<';
    case LineDirection::Event:
        break;
    }
    return '*';
}

[[noreturn]] void Malformed(const std::string& reason) { throw std::invalid_argument(reason); }

bool Digits(std::string_view text) {
    // An empty text is refused here, which is what makes ParseMicros reject ".123".
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::int64_t ParseMicros(std::string_view text) {
    // "12.345" has its dot at 2 and gives 12345. At most 15 digits before the dot and exactly 3
    // after it make 18, which still fits 64 signed bits, so the sum below cannot overflow.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || !Digits(text.substr(0, dot)) ||
        text.size() - dot - 1 != 3 || !Digits(text.substr(dot + 1)) || dot > 15)
        Malformed("not a time in milliseconds with three decimals: \"" + std::string(text) + "\"");
    std::int64_t micros = 0;
    for (const char c : text)
        if (c != '.') micros = micros * 10 + (c - '0');
    return micros;
}

std::string Unescape(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\\') {
            if (at + 1 < text.size() && text[at + 1] == '\\') {
                bytes += '\\';
                at += 2;
                continue;
            }
            // The length is tested first, so an escape cut off at the end of the text is reported
            // and not read past. Any byte may be written this way, also one that AppendEscaped
            // would leave plain.
            if (at + 3 < text.size() && text[at + 1] == 'x' && HexValue(text[at + 2]) >= 0 &&
                HexValue(text[at + 3]) >= 0) {
                bytes += static_cast<char>(HexValue(text[at + 2]) * 16 + HexValue(text[at + 3]));
                at += 4;
                continue;
            }
            Malformed("a \"\\\" that is neither \"\\\\\" nor \"\\x\" with two hex digits");
        }
        if (byte < 128) {
            bytes += static_cast<char>(byte);
            ++at;
            continue;
        }
        // NextUtf8 moves at past the character, which is why this branch has no step of its own.
        const std::optional<char32_t> ch = NextUtf8(text, at);
        if (!ch) Malformed("text that is not UTF-8");
        const char mapped = cp1251::FromUnicode(*ch);
        // A "?" in the text is below 128 and was taken above, so here it can only mean that there
        // was no match.
        if (mapped == '?') Malformed("a character the code page lacks");
        bytes += mapped;
    }
    return bytes;
}

} // namespace

std::string EventWithReason(std::string_view event, std::string_view reason) {
    std::string text(event);
    if (!reason.empty()) text.append(": ").append(reason);
    return text;
}

std::string UnsentEventText(std::size_t bytes) {
    return "unsent " + std::to_string(bytes) + " bytes";
}

std::string OpenEventText(const PortSettings& settings) {
    return "open " + settings.port + " " + LineSettingsText(settings);
}

std::string SettingsEventText(const PortSettings& settings) {
    return "settings " + LineSettingsText(settings);
}

// The header begins with "#", so ParseRecordLine skips it like any other comment line.
std::string LineRecordHeader(std::string_view started) {
    std::string header = std::string(kHeaderStart) + "1";
    if (!started.empty()) header.append("; started ").append(started);
    header += '\n';
    return header;
}

bool StartsAsLineRecord(std::string_view text) {
    if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
    // Any version digit from 1 to 9 passes, though the header above writes 1. ParseRecord does not
    // make this check itself.
    return text.starts_with(kHeaderStart) && text.size() > kHeaderStart.size() &&
           text[kHeaderStart.size()] >= '1' && text[kHeaderStart.size()] <= '9';
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    const EscapeTable& table = Escapes();
    std::size_t run = 0; // start of the plain bytes not yet appended
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // Plain bytes are only counted and then copied as one run: "ab", a line feed and "cd" make
        // three appends, "ab", "\x0A" and "cd".
        if (Plain(byte)) continue;
        out.append(bytes.data() + run, at - run);
        out.append(table.text[byte].data(), table.size[byte]);
        run = at + 1;
    }
    out.append(bytes.data() + run, bytes.size() - run);
}

void AppendRecordLine(std::string& out, std::int64_t micros, LineDirection direction,
                      std::string_view bytes) {
    // A negative time would give a minus sign and characters outside the digits, which ParseMicros
    // refuses.
    if (micros < 0) micros = 0;
    const std::string millis = std::to_string(micros / 1000);
    const auto fraction = static_cast<int>(micros % 1000);
    out.append(millis);
    // 12345 gives "12.345" and 7 gives "0.007"; the zeros must stay, as the reader wants exactly
    // three decimals. The array has no closing zero, so sizeof is the length to append.
    const char tail[] = {'.',
                         static_cast<char>('0' + fraction / 100),
                         static_cast<char>('0' + fraction / 10 % 10),
                         static_cast<char>('0' + fraction % 10),
                         ' ',
                         DirectionChar(direction),
                         ' '};
    out.append(tail, sizeof tail);
    AppendEscaped(out, bytes);
    out += '\n';
}

std::optional<LineRecordEntry> ParseRecordLine(std::string_view line) {
    // Takes off the end of a CR LF line. No data is lost by it, since a received CR is written as
    // "\x0D".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) Malformed("no space after the time");
    LineRecordEntry entry;
    entry.micros = ParseMicros(line.substr(0, space));
    // An editor may have cut the space before empty bytes.
    if (line.size() < space + 2 || (line.size() > space + 2 && line[space + 2] != ' '))
        Malformed("no direction \">\", \"<\" or \"*\" between single spaces after the time");
    switch (line[space + 1]) {
    case '>':
        entry.direction = LineDirection::Sent;
        break;
    case '<':
        entry.direction = LineDirection::Received;
        break;
    case '*':
        entry.direction = LineDirection::Event;
        break;
    default:
        Malformed(std::string("not a direction: \"") + line[space + 1] + "\"");
    }
    // In "5.000 < ab" the first space is at 5, the direction at 6 and the bytes start at 8. A line
    // that ends sooner keeps its bytes empty.
    if (line.size() > space + 3) entry.bytes = Unescape(line.substr(space + 3));
    return entry;
}

std::vector<LineRecordEntry> ParseRecord(std::string_view text) {
    std::vector<LineRecordEntry> entries;
    ForEachNumberedLine(text, [&entries](std::string_view line) {
        // Blank and comment lines add nothing, so the index of an entry is not its line number.
        if (std::optional<LineRecordEntry> entry = ParseRecordLine(line))
            entries.push_back(std::move(*entry));
    });
    return entries;
}

} // namespace kavrel
