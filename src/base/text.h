#pragma once
// Text helpers shared by every subsystem. All texts of the console are single-byte
// code page 1251 held in std::string; only the comparison without regard to case depends on
// the code page.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavrel {

// The text without the bytes of codes 0 to 32 (blanks and control characters) at both ends.
// Bytes inside stay, and bytes from 0x80 up (Cyrillic letters) are never trimmed.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);
// TrimView of the text with every byte `dropped` removed. A view into text when no such byte
// stands before its trimmed end (the text is then not copied), else into scratch.
std::string_view TrimViewWithout(std::string_view text, char dropped, std::string& scratch);

// Whether the two texts are equal when letters are compared without regard to case: the
// Latin A-Z and the Cyrillic letters of code page 1251, each capital equal to its small
// letter. Every other byte compares as it is; texts of different lengths are never equal.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The value of a hex digit: 0 to 15 for "0"-"9", "A"-"F" and "a"-"f", -1 for any other byte.
int HexValue(char c);

// One line of a text: [begin, contentEnd) is its content, [contentEnd, end) its line end (LF,
// CR LF, or nothing for a last line without one).
struct TextLine {
    std::size_t begin;
    std::size_t contentEnd;
    std::size_t end;
};

// The line of text that starts at begin (at most text.size(), where it is the empty line
// without end that follows the last line).
TextLine LineAt(std::string_view text, std::size_t begin);

// Calls each with the content of every line of a text file (without its LF or CR LF), in
// order; a UTF-8 byte-order mark in front is skipped, as an editor may leave one. A
// std::invalid_argument thrown by each goes on as std::invalid_argument with "line N: " in
// front of its reason, N counted from 1; any other exception goes on as it is.
void ForEachNumberedLine(std::string_view text, const std::function<void(std::string_view)>& each);

} // namespace kavrel
