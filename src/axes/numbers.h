#pragma once
// The number rules by which the console reads numbers from texts and writes them as texts.
// Values are in the 80-bit extended format; the decimal separator of the operator's regional
// settings is passed in by the caller at every call.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kavrel {

// The extended format: 64-bit significand, 15-bit exponent. Pulse counts of 10^15 and more,
// and the exact rounding of the ratio before a multiplication, depend on it.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the extended format needs a 64-bit significand");

// Reads a decimal number: leading and trailing blanks (spaces only), an optional sign, digits
// with an optional separator (at least one digit or the separator, so a lone separator reads
// as 0), an optional exponent "E"/"e" with optional sign and digits (digits taken only while
// the exponent is below 500; no digits means 0). Returns the extended value nearest to the
// decimal number (ties to even), computed from its exact value whatever the number of digits,
// with the sign applied also to zero; values below the smallest subnormal read as 0. Throws
// Error("'<text>' is not a valid floating point value"), with the whole text given, for any
// other text and when the value is beyond the extended range.
Extended ParseNumber(std::string_view text, char separator);

// Reads a signed 32-bit whole number: leading blanks (spaces only), an optional sign, then
// decimal digits within -2147483648..2147483647, or a hexadecimal prefix ("$", "x", "X", "0x",
// "0X") with at most eight significant hex digits taken as a 32-bit two's-complement pattern
// before the sign ("$FFFFFFFF" is -1); nothing after, not even a blank. Throws
// Error("'<text>' is not a valid integer value"), with the whole text given, otherwise.
std::int32_t ParseWholeNumber(std::string_view text);

// Writes a value in the general number form: the exact value rounded to 15 significant
// digits, a half away from zero, no trailing zeros, plain notation from 0.0001 up to below
// 10^15 after rounding ("0,0001", "123456789012345"), exponent notation outside
// ("1,23456789012346E15", "9E-5"); zero of either sign as "0"; never "+", never a thousands
// mark. The conversions never produce the non-finite values, written "INF", "-INF", "NAN".
std::string FormatNumber(Extended value, char separator);

} // namespace kavrel
