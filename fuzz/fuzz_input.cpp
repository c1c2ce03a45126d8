/*
 * Consumes a fuzzer's bytes from the front and aborts the process with a message when a property
 * fails. SetInputName fills one process-wide string that Require prints, so it has to run before
 * the target does.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace kavrel::fuzz {

namespace {

std::string& InputName() {
    static std::string name;
    return name;
}

} // namespace

std::uint8_t FuzzInput::TakeByte() {
    if (bytes_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
}

std::uint32_t FuzzInput::TakeUint32() {
    std::uint32_t value = 0;
    // The first byte ends up highest and missing ones count as zero: 01 02 alone gives 0x01020000.
    for (int i = 0; i < 4; ++i)
        value = value << 8 | TakeByte();
    return value;
}

std::string_view FuzzInput::TakeBytes(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    // Drops taken.size(), not count, because remove_prefix past the end is undefined.
    bytes_.remove_prefix(taken.size());
    return taken;
}

std::string_view FuzzInput::TakeRest() { return TakeBytes(bytes_.size()); }

void Require(bool holds, std::string_view property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
                 property.data());
    if (!InputName().empty()) std::fprintf(stderr, "input: %s\n", InputName().c_str());
    std::fflush(stderr);
    std::abort();
}

void SetInputName(std::string name) { InputName() = std::move(name); }

std::string Printable(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is escaped too, as \x5c, so literal text cannot pass for an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

} // namespace kavrel::fuzz
