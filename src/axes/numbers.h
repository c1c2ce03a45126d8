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
static_assert(std::numeric_limits<Extended>::digits == 64, "the extended format needs a 64-bit significand");

// Reads a decimal number: leading and trailing blanks, an optional sign, digits with an
// optional separator (at least one digit or the separator), an optional exponent "E"/"e"
// with optional sign and digits. Returns the nearest extended value for ordinary texts.
// Throws Error("'<text>' is not a valid floating point value") for anything else, and when
// the value is beyond the extended range.
Extended ParseNumber(std::string_view text, char separator);

// Reads a signed 32-bit whole number: leading blanks, optional sign, decimal digits or a
// hexadecimal prefix ("$", "x", "X", "0x", "0X") with at most eight significant hex digits,
// nothing after. Throws Error("'<text>' is not a valid integer value") otherwise.
std::int32_t ParseWholeNumber(std::string_view text);

// Writes a value in the general number form: 15 significant digits, a half rounded away from
// zero, no trailing zeros, plain notation from 0.0001 up to below 10^15, exponent notation
// ("1,23456789012346E15", "9E-5") outside; zero as "0"; never "+", never a thousands mark.
std::string FormatNumber(Extended value, char separator);

} // namespace kavrel
