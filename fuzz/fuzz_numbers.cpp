// The number rules: ParseNumber, ParseWholeNumber and FormatNumber on arbitrary texts and
// values.
//
// Input: one byte of choices (the decimal separator), then bytes that are read both as a text
// and, the first ten of them, as an extended value.
//
// Properties:
// - ParseNumber accepts exactly the texts of its grammar, and of those fails only when the
//   value is beyond the extended range; what it returns is bit for bit what the C library's
//   correctly rounded strtold gives for the same decimal number. A failure is exactly
//   Error("'<text>' is not a valid floating point value").
// - ParseWholeNumber accepts a text exactly when an independent reading with strtoll or
//   strtoull (base 16 for the hexadecimal forms) accepts it within the 32-bit rule, with the
//   same value. A failure is exactly Error("'<text>' is not a valid integer value").
// - FormatNumber of a finite value is read back by ParseNumber within the rounding to 15
//   digits (bound below), and writing the value read back gives the same text again.
//
// The read-back bound. Let v be finite and not zero, 10^(E-1) <= |v| < 10^E. FormatNumber
// writes d, v rounded to 15 significant digits: |d - v| <= 10^(E-15) / 2 <= 5e-15 |v|.
// ParseNumber gives p, the extended value nearest to d: |p - d| <= 2^-64 |d| while p is
// normal (half a unit in the last of 64 significand bits), and |p - d| <= denorm_min / 2
// among the subnormals. With |d| <= (1 + 5e-15) |v|:
//     |p - v| <= (5e-15 + 2^-64 (1 + 5e-15)) |v| + denorm_min / 2,
// that is a relative error of at most 5.0000542e-15 away from the subnormals. The check
// allows the few units of 2^-64 by which computing the bound itself can round.

#include "fuzz_input.h"

#include "axes/numbers.h"
#include "base/error.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

using namespace kavrel;
using kavrel::fuzz::Require;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text of ParseNumber's grammar as a decimal number that strtold reads ("-012.5e-3"), or
// nothing when the text is not of the grammar.
std::optional<std::string> DecimalOf(std::string_view text, char separator) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    std::string number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
    number += '0';
    bool took = false;
    while (at < text.size() && IsDigit(text[at])) {
        number += text[at++];
        took = true;
    }
    if (at < text.size() && text[at] == separator) {
        number += '.';
        ++at;
        took = true;
        while (at < text.size() && IsDigit(text[at]))
            number += text[at++];
    }
    if (!took) return std::nullopt;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        std::string exponent = "e";
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent += text[at++];
        int read = 0;
        bool any = false;
        while (at < text.size() && IsDigit(text[at]) && read < 500) {
            read = read * 10 + (text[at] - '0');
            exponent += text[at++];
            any = true;
        }
        if (any) number += exponent;
    }
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at != text.size()) return std::nullopt;
    return number;
}

// Messages are compared as what() shows them, up to a NUL that the text may hold.
bool SameMessage(const Error& error, const std::string& expected) {
    return std::strcmp(error.what(), expected.c_str()) == 0;
}

bool SameExtended(Extended a, Extended b) { return a == b && std::signbit(a) == std::signbit(b); }

void CheckParseNumber(std::string_view text, char separator) {
    const std::optional<std::string> decimal = DecimalOf(text, separator);
    std::optional<Extended> parsed;
    try {
        parsed = ParseNumber(text, separator);
    } catch (const Error& error) {
        Require(
            SameMessage(error, "'" + std::string(text) + "' is not a valid floating point value"),
            "ParseNumber fails with the conversion error naming the whole text");
    }
    if (!decimal) {
        Require(!parsed, "ParseNumber fails on a text outside its grammar");
        return;
    }
    errno = 0;
    const Extended expected = std::strtold(decimal->c_str(), nullptr);
    if (!parsed) {
        Require(std::isinf(expected), "ParseNumber fails on a number of its grammar only "
                                      "beyond the extended range");
        return;
    }
    Require(std::isfinite(*parsed), "ParseNumber gives a finite value");
    Require(SameExtended(*parsed, expected), "ParseNumber gives the nearest extended value");
}

// ParseWholeNumber's rule read with the C library: the value, or nothing for a text it fails.
std::optional<std::int32_t> WholeNumberOf(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::string_view rest = text.substr(at);

    std::size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        prefix = 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        prefix = 1;
    }
    if (prefix != 0) {
        std::string_view hex = rest.substr(prefix);
        if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != hex.npos)
            return std::nullopt;
        hex.remove_prefix(std::min(hex.find_first_not_of('0'), hex.size()));
        if (hex.size() > 8) return std::nullopt;
        const auto pattern =
            static_cast<std::uint32_t>(std::strtoull(std::string(hex).c_str(), nullptr, 16));
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    if (rest.empty() || rest.find_first_not_of("0123456789") != rest.npos) return std::nullopt;
    errno = 0;
    const long long value =
        std::strtoll((std::string(negative ? "-" : "") + std::string(rest)).c_str(), nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

void CheckParseWholeNumber(std::string_view text) {
    std::optional<std::int32_t> parsed;
    try {
        parsed = ParseWholeNumber(text);
    } catch (const Error& error) {
        Require(SameMessage(error, "'" + std::string(text) + "' is not a valid integer value"),
                "ParseWholeNumber fails with the conversion error naming the whole text");
    }
    Require(parsed == WholeNumberOf(text),
            "ParseWholeNumber accepts what the C library reads within 32 bits, with its value");
}

// An extended value from ten bytes: the significand's integer bit is set as the format
// requires (clear only for zero and the subnormals), so every pattern is a value that
// arithmetic can produce; none is infinite or NaN.
std::optional<Extended> ValueFrom(std::string_view bytes) {
    if (bytes.size() < 10) return std::nullopt;
    std::uint64_t significand = 0;
    std::memcpy(&significand, bytes.data(), 8);
    std::uint16_t signAndExponent = 0;
    std::memcpy(&signAndExponent, bytes.data() + 8, 2);
    const unsigned exponent = signAndExponent & 0x7FFF;
    if (exponent == 0x7FFF) return std::nullopt;
    constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
    significand = exponent == 0 ? significand & ~kIntegerBit : significand | kIntegerBit;
    // 2^-16382 is the smallest normal binade, and 2^-16445 the least subnormal bit.
    const int scale = exponent == 0 ? -16382 - 63 : static_cast<int>(exponent) - 16383 - 63;
    const Extended magnitude = std::ldexp(static_cast<Extended>(significand), scale);
    return (signAndExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

void CheckFormatNumber(Extended value, char separator) {
    const std::string text = FormatNumber(value, separator);
    Require(text.find_first_of("+ ") == std::string::npos, "FormatNumber writes no + or blank");
    std::size_t digits = 0;
    for (const char c : text.substr(0, text.find('E')))
        digits += IsDigit(c) && (digits != 0 || c != '0') ? 1 : 0;
    Require(digits <= 15, "FormatNumber writes at most 15 significant digits");

    Extended read = 0;
    try {
        read = ParseNumber(text, separator);
    } catch (const Error&) {
        Require(false, "ParseNumber reads what FormatNumber writes");
    }
    if (value == 0) {
        Require(text == "0" && read == 0, "zero of either sign is written 0");
        return;
    }
    Require(std::signbit(read) == std::signbit(value), "the sign is read back");
    constexpr Extended kRelative = (5e-15L + 0x1p-64L * (1 + 5e-15L)) * (1 + 0x1p-60L);
    const Extended error = std::fabs(read - value);
    Require(error <= kRelative * std::fabs(value) + std::numeric_limits<Extended>::denorm_min(),
            "FormatNumber's text is read back within the rounding to 15 digits");
    Require(FormatNumber(read, separator) == text,
            "the value read back is written as the same text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const char separator = input.TakeBool() ? ',' : '.';
    const std::string_view text = input.TakeRest();

    CheckParseNumber(text, separator);
    CheckParseWholeNumber(text);
    if (const std::optional<Extended> value = ValueFrom(text)) CheckFormatNumber(*value, separator);
    return 0;
}
