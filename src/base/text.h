#pragma once
// Text helpers shared by every subsystem. All texts of the console are single-byte
// code page 1251 held in std::string; only the comparison without regard to case depends on
// the code page.

#include <string>
#include <string_view>

namespace kavrel {

// The text without the bytes of codes 0 to 32 (blanks and control characters) at both ends.
// Bytes inside stay, and bytes from 0x80 up (Cyrillic letters) are never trimmed.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// Whether the two texts are equal when letters are compared without regard to case: the
// Latin A-Z and the Cyrillic letters of code page 1251, each capital equal to its small
// letter. Every other byte compares as it is; texts of different lengths are never equal.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace kavrel
