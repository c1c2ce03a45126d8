// The core's rules as they run on Windows: the number rules and conversions in the 80-bit
// extended format of MinGW-w64, the device name of a port, framing and replies. The stored files
// are test_stored_files_windows, the registry copy test_registry_windows. Run under Wine by
// scripts/test-windows.

#include "harness.h"

#include "axes/number_cases.h"
#include "axes/numbers.h"
#include "axes/scale.h"
#include "axes/scale_cases.h"
#include "link/framer.h"
#include "link/port_settings.h"
#include "link/replies.h"
#include "support/core_probes.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace kavrel;

namespace {

// Every bit of an extended value: sign and exponent, then the 64-bit significand.
std::string Bits(Extended value) {
    // The value fills ten bytes of the object and the rest is padding, so the copy stops at ten.
    // Padding would make equal values print differently.
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &value, 10);
    char text[32];
    // The bytes lie lowest first in memory, so they are printed from index 9 down: two for sign
    // and exponent, then eight for the significand.
    std::snprintf(text, sizeof text, "%02X%02X:%02X%02X%02X%02X%02X%02X%02X%02X", bytes[9],
                  bytes[8], bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2], bytes[1],
                  bytes[0]);
    return text;
}

// The nearest extended value of a decimal text in C syntax, by MinGW-w64's own strtold.
Extended Nearest(const std::string& cText) { return std::strtold(cText.c_str(), nullptr); }

} // namespace

KAVREL_CASE(extendedFormatIs80Bit) {
    CHECK_EQ(LDBL_MANT_DIG, 64);
    CHECK_EQ(LDBL_MAX_EXP, 16384);
    // The volatile read keeps the sum from being folded at compile time, so the running program's
    // own precision is tested. At 53 bits, adding 2^-63 to 1 would round back to 1.
    volatile Extended one = 1;
    CHECK(one + LDBL_EPSILON != one);
    // 1.5 is 1.1 in binary: the exponent 0 is stored as 16383, or 3FFF, and the significand keeps
    // its leading one, so its top two bits are set and its first digit is C.
    CHECK_EQ(Bits(1.5L), std::string("3FFF:C000000000000000"));
}

KAVREL_CASE(parseNumber) {
    for (const number_cases::ParseNumberCase& row : number_cases::ParseNumberCases()) {
        harness::Row(row.name, [&] {
            // A null expectation marks a text that must be refused, with the text itself quoted in
            // the message.
            if (row.expected == nullptr) {
                CHECK_ERROR(ParseNumber(row.text, row.separator),
                            "'" + row.text + "' is not a valid floating point value");
            } else {
                // Comparing bits is stricter than ==: it tells -0 from 0 and shows a difference in
                // the last place.
                CHECK_EQ(Bits(ParseNumber(row.text, row.separator)), Bits(Nearest(row.expected)));
            }
        });
    }
}

// Thousands of texts against the C library's own reading, reported by their first mismatch.
KAVREL_CASE(parseNumberIsNearestForGeneratedTexts) {
    for (const auto& texts :
         {number_cases::OrdinaryNumberTexts(), number_cases::LongNumberTexts()}) {
        int mismatches = 0;
        for (const number_cases::NearestCase& row : texts) {
            const std::string got = Bits(ParseNumber(row.text, row.separator));
            const std::string expected = Bits(Nearest(row.cText));
            // The count goes up at every mismatch, since the left side of && is tested first, but
            // only the first one of a list is reported. The text stands on both sides so that the
            // report names it.
            if (got != expected && mismatches++ == 0)
                CHECK_EQ(row.text + " " + got, row.text + " " + expected);
        }
        // The total shows whether one text or a whole class of them went wrong.
        CHECK_EQ(mismatches, 0);
    }
}

KAVREL_CASE(parseWholeNumber) {
    for (const number_cases::WholeNumberCase& row : number_cases::kWholeNumberCases) {
        harness::Row(row.name, [&] {
            if (row.valid) {
                CHECK_EQ(ParseWholeNumber(row.text), row.expected);
            } else {
                CHECK_ERROR(ParseWholeNumber(row.text),
                            "'" + std::string(row.text) + "' is not a valid integer value");
            }
        });
    }
}

KAVREL_CASE(formatNumber) {
    for (const number_cases::FormatNumberCase& row : number_cases::kFormatNumberCases) {
        harness::Row(row.name, [&] {
            // Each value is written with both separators, so the separator must come from the
            // argument and not from the system's locale.
            CHECK_EQ(FormatNumber(row.value, '.'), std::string(row.withPoint));
            CHECK_EQ(FormatNumber(row.value, ','), std::string(row.withComma));
        });
    }
}

KAVREL_CASE(lengthToPulses) {
    for (const scale_cases::LengthToPulsesCase& row : scale_cases::kLengthToPulsesCases) {
        harness::Row(row.name, [&] {
            const AxisScale scale{row.pulsesPerRev, row.lengthPerRev};
            // A row with an error text expects the conversion to fail with exactly that text; its
            // expected result is then not looked at.
            if (row.error != nullptr) {
                CHECK_ERROR(LengthToPulses(scale, row.length, row.separator), row.error);
            } else {
                CHECK_EQ(LengthToPulses(scale, row.length, row.separator),
                         std::string(row.expected));
            }
        });
    }
}

KAVREL_CASE(pulsesToLength) {
    for (const scale_cases::PulsesToLengthCase& row : scale_cases::kPulsesToLengthCases) {
        harness::Row(row.name, [&] {
            const AxisScale scale{row.pulsesPerRev, row.lengthPerRev};
            if (row.error != nullptr) {
                CHECK_ERROR(PulsesToLength(scale, row.pulses), row.error);
            } else {
                CHECK_EQ(Bits(PulsesToLength(scale, row.pulses)), Bits(row.expected));
            }
        });
    }
    // One full revolution must come back as a plain 7, with no separator or stray digits, although
    // 7/1000 has no exact binary form.
    CHECK_EQ(FormatNumber(PulsesToLength(AxisScale{1000, 7}, 1000), ','), std::string("7"));
}

KAVREL_CASE(devicePath) {
    CHECK_EQ(DevicePath("COM4"), std::string("\\\\.\\COM4"));
    CHECK_EQ(DevicePath("COM10"), std::string("\\\\.\\COM10"));
}

KAVREL_CASE(framerAndReplies) {
    PacketFramer framer;
    std::vector<std::string> packets;
    // Text outside the angle brackets, here "abc" and "def", is dropped. The second packet breaks
    // off before its end, so the framer has to keep the piece until the next call, which adds to
    // the vector without clearing it.
    framer.Feed("abc<X_pos=1200;>def<In1=1;In16=1", packets);
    framer.Feed(";>", packets);
    CHECK(packets == (std::vector<std::string>{"X_pos=1200;", "In1=1;In16=1;"}));
    // After the closing bracket nothing may be left over to run into the next packet.
    CHECK_EQ(PacketFramerProbe::Pending(framer), std::string_view());

    ScaleTable scales{};
    // 4000 pulses make 5 units, so X_pos=1200 gives 1200 * 5 / 4000 = 1.5, written "1,5" with the
    // comma passed below.
    scales[AxisIndex(Axis::X)] = AxisScale{4000, 5};
    // The flag is passed in and changed by the call: it asks for one reply to be logged and is
    // cleared once that is done. That is why only the first of the two packets appears in
    // memo1Lines.
    bool logNextReply = true;
    const ReplyOutcome outcome = InterpretPackets(packets, scales, ',', logNextReply);
    CHECK(!logNextReply);
    CHECK_EQ(outcome.coordinates[AxisIndex(Axis::X)].value_or("none"), std::string("1,5"));
    CHECK(outcome.memo1Lines ==
          (std::vector<std::string>{"---Beg----", "X_pos=1200;", "----End----"}));
    // Inputs are numbered from 1 on the line and from 0 in the array. Comparing with a filled
    // optional also fails if the input was not reported at all.
    CHECK(outcome.inputs[0] == std::optional<bool>(true));
    CHECK(outcome.inputs[15] == std::optional<bool>(true));
    CHECK(outcome.failures.empty());
}

int main() { return kavrel::harness::RunAll(); }
