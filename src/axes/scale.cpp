#include "axes/scale.h"

#include "base/error.h"

#include <cmath>

namespace kavrel {

namespace {

// The three floating-point errors are found by looking at operands and results rather than by
// the processor's exception flags or traps, so the outcome does not depend on the state of
// the floating-point environment that other code may leave behind.

[[noreturn]] void InvalidOperation() { throw Error("Invalid floating point operation"); }
[[noreturn]] void DivisionByZero() { throw Error("Floating point division by zero"); }
[[noreturn]] void Overflow() { throw Error("Floating point overflow"); }

// A result of finite operands is NaN only through an invalid operation, and infinite only
// through overflow (divisions by zero are caught before they happen).
Extended Checked(Extended result) {
    if (std::isnan(result)) InvalidOperation();
    if (std::isinf(result)) Overflow();
    return result;
}

Extended Quotient(Extended dividend, Extended divisor) {
    if (divisor == 0) {
        if (dividend == 0 || std::isnan(dividend)) InvalidOperation();
        DivisionByZero();
    }
    return Checked(dividend / divisor);
}

Extended Ratio(const AxisScale& scale) { return Quotient(scale.PulsesPerRev, scale.LengthPerRev); }

} // namespace

std::string LengthToPulses(const AxisScale& scale, Extended length, char separator) {
    const Extended ratio = Ratio(scale);
    const Extended product = Checked(length * ratio);
    return FormatNumber(std::trunc(product), separator);
}

Extended PulsesToLength(const AxisScale& scale, std::int32_t pulses) {
    return Quotient(static_cast<Extended>(pulses), Ratio(scale));
}

} // namespace kavrel
