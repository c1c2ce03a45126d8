#pragma once
// The scale of an axis and the two conversions between length units, in which the operator
// types positions, and whole pulse counts, in which the controller takes and reports them.

#include "axes/axis_table.h"
#include "axes/numbers.h"

#include <array>
#include <cstdint>
#include <string>

namespace kavrel {

// The two scale factors of one axis, both 0 until set.
struct AxisScale {
    Extended PulsesPerRev = 0;
    Extended LengthPerRev = 0;
};

// The scale factors of all five axes, indexed by AxisIndex.
using ScaleTable = std::array<AxisScale, 5>;

// The pulse count of a length: ratio = PulsesPerRev / LengthPerRev rounded to extended,
// product = length * ratio rounded to extended, truncated toward zero (never "-0"), written by
// FormatNumber with the given separator ("1200", "-50", "1E15"). Throws
// Error("Invalid floating point operation") when both factors are 0 or a result is not a
// number (only for NaN or infinite operands, which ParseNumber never gives),
// Error("Floating point division by zero") when only LengthPerRev is 0, and
// Error("Floating point overflow") when the ratio or the product is infinite (beyond the
// extended range). A zero PulsesPerRev gives the ratio 0 and so "0" for every length.
std::string LengthToPulses(const AxisScale& scale, Extended length, char separator);

// The length of a pulse count: pulses / ratio, the ratio formed as in LengthToPulses, the
// result neither rounded nor formatted. Throws the same errors for the ratio; with a zero ratio
// Error("Floating point division by zero") for a count other than 0 and
// Error("Invalid floating point operation") for the count 0; Error("Floating point overflow")
// when the quotient leaves the extended range.
Extended PulsesToLength(const AxisScale& scale, std::int32_t pulses);

} // namespace kavrel
