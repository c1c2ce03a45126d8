/*
 * Trims, compares and splits byte strings, mostly as views, so a result is valid only while the
 * caller's text or scratch buffer is unchanged. Line reading goes through LineAt, whose end is the
 * start of the next line.
 */
#include "base/text.h"

#include "base/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace kavrel {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
// trimmed as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// Lower case of a cp1251 byte: Latin A-Z, the Russian block and the other Cyrillic capitals.
unsigned char Fold(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return static_cast<unsigned char>(c + 0x20);
    // These capitals have no common distance to their small letters: 0xA8 to 0xB8 is 0x10, 0xA1 to
    // 0xA2 is 1.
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

} // namespace

std::string_view TrimView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

// The bytes dropped at the end, among the blanks there, go with the trimming anyway.
std::string_view TrimViewWithout(std::string_view text, char dropped, std::string& scratch) {
    std::size_t end = text.size();
    while (end > 0 && (IsTrimmed(text[end - 1]) || text[end - 1] == dropped))
        --end;
    const std::string_view head = text.substr(0, end);
    // With ',' dropped, " 1,234 ," has the head " 1,234", which is copied to scratch as " 1234"
    // and returned as "1234".
    if (head.find(dropped) == std::string_view::npos) return TrimView(head);
    scratch.resize(head.size());
    scratch.resize(static_cast<std::size_t>(
        std::remove_copy(head.begin(), head.end(), scratch.begin(), dropped) - scratch.begin()));
    // Removal can bring blanks to the front, as in ", 5", so trimming comes after it. The view
    // points into scratch, and the next call that uses the same scratch may overwrite it.
    return TrimView(scratch);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

TextLine LineAt(std::string_view text, std::size_t begin) {
    TextLine line{begin, text.size(), text.size()};
    const std::size_t newline = text.find('\n', begin);
    if (newline != std::string_view::npos) {
        line.end = newline + 1;
        // The check against begin keeps an LF at the very start of the text from reading the byte
        // before it. For "a\r\nb" from 0, contentEnd is 1 and end is 3; a CR without LF stays
        // content.
        line.contentEnd = newline > begin && text[newline - 1] == '\r' ? newline - 1 : newline;
    }
    return line;
}

void ForEachNumberedLine(std::string_view text, const std::function<void(std::string_view)>& each) {
    if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
    std::size_t number = 0;
    // Each pass moves at least one byte on, so the loop ends. A final LF adds no empty line: "a\n"
    // gives one call, and an empty text none.
    for (std::size_t at = 0; at < text.size();) {
        const TextLine line = LineAt(text, at);
        ++number;
        try {
            each(text.substr(line.begin, line.contentEnd - line.begin));
        } catch (const std::invalid_argument& failure) {
            throw std::invalid_argument("line " + std::to_string(number) + ": " + failure.what());
        }
        at = line.end;
    }
}

} // namespace kavrel
