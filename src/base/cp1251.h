#pragma once
// Windows code page 1251, the single-byte character set of everything the console puts on the
// line, in the parameter file and in its messages. A table codec: every byte has a character
// (0x98, unassigned in the code page, maps to U+0098 so that every byte survives a round
// trip), and a character without a byte becomes "?".

#include <string>
#include <string_view>

namespace kavrel::cp1251 {

char32_t ToUnicode(unsigned char byte);

// The code-page byte of a character, or '?' when the code page has none for it.
char FromUnicode(char32_t ch);

// UTF-8 to code-page bytes. A character without a code-page byte becomes "?", and so does
// every byte that does not start a well-formed sequence (NextUtf8), one "?" per such byte.
std::string FromUtf8(std::string_view utf8);

// Code-page bytes to UTF-8.
std::string ToUtf8(std::string_view bytes);

// A path of the file system as code-page text, for the messages that name it. On Windows the
// core holds paths as code-page bytes already and they come back unchanged. Elsewhere a path
// is the system's bytes, UTF-8, and is read as FromUtf8 reads it, so a folder "Параметры"
// keeps its letters.
std::string FromPath(std::string_view path);

#ifdef _WIN32
// Code-page bytes as the UTF-16 the system's wide functions take (paths, registry names and
// values). Every byte has its character, so nothing is lost.
std::wstring ToWide(std::string_view bytes);
#endif

} // namespace kavrel::cp1251
