#pragma once
// The cases of the unit conversions as plain tables, free of any test framework, so that the
// Qt Test program and the Windows test (tests/windows) check the very same rows.

#include "axes/scale.h"

#include <cstdint>
#include <vector>

namespace kavrel::scale_cases {

inline constexpr const char* kInvalid = "Invalid floating point operation";
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kOverflow = "Floating point overflow";

struct LengthToPulsesCase {
    const char* name;
    Extended pulsesPerRev;
    Extended lengthPerRev;
    Extended length;
    char separator;
    const char* expected; // the pulse count as written
    const char* error;    // the message when the conversion fails, else nullptr
};

inline const std::vector<LengthToPulsesCase> kLengthToPulsesCases{
    {"4000/5: 1.5", 4000, 5, 1.5L, ',', "1200", nullptr},
    {"4000/5: -0.0625", 4000, 5, -0.0625L, ',', "-50", nullptr},
    {"4000/5: 0.001 truncates to 0", 4000, 5, 0.001L, ',', "0", nullptr},
    {"4000/5: -0.001 gives 0 without sign", 4000, 5, -0.001L, ',', "0", nullptr},
    {"4000/5: 1249999999999", 4000, 5, 1249999999999.0L, ',', "999999999999200", nullptr},
    {"4000/5: 1250000000000", 4000, 5, 1250000000000.0L, ',', "1E15", nullptr},
    {"1000/7: 7 gives 999", 1000, 7, 7, ',', "999", nullptr},
    {"200/3: 15 gives 999", 200, 3, 15, ',', "999", nullptr},
    {"1/1: 2.9 truncates to 2", 1, 1, 2.9L, ',', "2", nullptr},
    {"1/1: -2.9 truncates to -2", 1, 1, -2.9L, ',', "-2", nullptr},
    {"1/1: 16 digits, comma", 1, 1, 1234567890123456.0L, ',', "1,23456789012346E15", nullptr},
    {"1/1: 16 digits, point", 1, 1, 1234567890123456.0L, '.', "1.23456789012346E15", nullptr},
    {"no pulses per rev: ratio 0", 0, 5, 123, ',', "0", nullptr},
    {"both factors 0", 0, 0, 1, ',', nullptr, kInvalid},
    {"length per rev 0", 4000, 0, 1, ',', nullptr, kDivisionByZero},
    {"ratio beyond range", 1e4000L, 1e-4000L, 1, ',', nullptr, kOverflow},
    {"product beyond range", 1e4000L, 1, 1e1000L, ',', nullptr, kOverflow},
};

struct PulsesToLengthCase {
    const char* name;
    Extended pulsesPerRev;
    Extended lengthPerRev;
    std::int32_t pulses;
    Extended expected; // the exact result
    const char* error; // the message when the conversion fails, else nullptr
};

inline const std::vector<PulsesToLengthCase> kPulsesToLengthCases{
    {"4000/5: 1200", 4000, 5, 1200, 1.5L, nullptr},
    {"4000/5: -50", 4000, 5, -50, -0.0625L, nullptr},
    {"both factors 0", 0, 0, 5, 0, kInvalid},
    {"length per rev 0", 4000, 0, 5, 0, kDivisionByZero},
    {"ratio 0, count not 0", 0, 5, 5, 0, kDivisionByZero},
    {"ratio 0, count 0", 0, 5, 0, 0, kInvalid},
    {"quotient beyond range", 1e-4000L, 1e930L, 2147483647, 0, kOverflow},
};

} // namespace kavrel::scale_cases
