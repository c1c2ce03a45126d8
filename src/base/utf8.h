#pragma once
// UTF-8 encoding and strict decoding of single characters, for the codecs that turn other
// encodings into UTF-8 and back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The byte-order mark that some editors put at the start of a UTF-8 file.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Appends the UTF-8 bytes of ch to out: one byte below U+0080, two below U+0800, three below
// U+10000, four above. The caller passes a valid code point; a surrogate or a value beyond
// U+10FFFF is encoded by the same rule and so yields ill-formed UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

// The character whose UTF-8 bytes start at `at` in text, with `at` moved past them. Nothing,
// and `at` unchanged, when the bytes there are not well-formed UTF-8: a stray continuation
// byte, a sequence cut short, a longer form than needed, a surrogate, or a value beyond
// U+10FFFF. The caller passes an `at` inside text.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at);

} // namespace kavrel
