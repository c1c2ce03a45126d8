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
// product = length * ratio rounded to extended, truncated toward zero, written by
// FormatNumber. Throws Error("Invalid floating point operation") when both factors are 0 (or
// the operands give NaN), Error("Floating point division by zero") when only LengthPerRev is
// 0, Error("Floating point overflow") when a result leaves the extended range.
std::string LengthToPulses(const AxisScale& scale, Extended length, char separator);

// The length of a pulse count: pulses / ratio, ratio formed as in LengthToPulses, not rounded
// or formatted. Same errors; a zero ratio gives division by zero for a count other than 0
// and an invalid operation for the count 0.
Extended PulsesToLength(const AxisScale& scale, std::int32_t pulses);

} // namespace kavrel
