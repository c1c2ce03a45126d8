/*
 * Converts text between code page 1251 and Unicode, one character at a time. ToUnicode and
 * FromUnicode compute ASCII and the main Cyrillic range by arithmetic and take the bytes between
 * from one table, which serves both directions and so keeps them inverse. The string functions
 * loop over these two.
 */
#include "base/cp1251.h"

#include "base/utf8.h"

#include <array>

namespace kavrel::cp1251 {

namespace {

// Characters of the bytes 0x80 to 0xBF; from 0xC0 on the code page holds U+0410 to U+044F.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

} // namespace

char32_t ToUnicode(unsigned char byte) {
    if (byte < 0x80) return byte;
    // The range runs in step with Unicode: 0xE0 gives 0x0410 + 0x20 = U+0430.
    if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
    return kUpperHalf[byte - 0x80];
}

char FromUnicode(char32_t ch) {
    if (ch < 0x80) return static_cast<char>(ch);
    if (ch >= 0x0410 && ch <= 0x044F) return static_cast<char>(0xC0 + (ch - 0x0410));
    // The index is the byte's distance from 0x80: U+20AC stands at index 8 and becomes 0x88.
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == ch) return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::string FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        if (const std::optional<char32_t> ch = NextUtf8(utf8, at)) {
            out.push_back(FromUnicode(*ch));
        } else {
            out.push_back('?');
            // NextUtf8 moves the position only past a character it could read, so without this
            // step a malformed byte would loop forever.
            ++at;
        }
    }
    return out;
}

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string FromPath(std::string_view path) {
#ifdef _WIN32
    return std::string(path);
#else
    return FromUtf8(path);
#endif
}

#ifdef _WIN32
std::wstring ToWide(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    // Each character here lies below U+10000, so one UTF-16 unit holds it.
    for (const char byte : bytes)
        wide.push_back(static_cast<wchar_t>(ToUnicode(static_cast<unsigned char>(byte))));
    return wide;
}
#endif

} // namespace kavrel::cp1251
