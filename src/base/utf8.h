#pragma once
// UTF-8 encoding of single characters, for the codecs that turn other encodings into UTF-8.

#include <string>

namespace kavrel {

// Appends the UTF-8 bytes of ch to out: one byte below U+0080, two below U+0800, three below
// U+10000, four above. The caller passes a valid code point; a surrogate or a value beyond
// U+10FFFF is encoded by the same rule and so yields ill-formed UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

} // namespace kavrel
