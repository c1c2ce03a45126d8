/*
 * Supplies rows of input and expected result for reading numbers, reading whole numbers and
 * writing numbers, and generates further texts whose expected value strtold works out. The fixed
 * rows pin down the edges: rounding ties, range ends and malformed texts. The generators seed an
 * engine of their own at each call, so their texts do not depend on earlier calls. The rows at the
 * range ends and the ties near 2^64 expect Extended to have the 64-bit significand and the range
 * of the x87 format.
 */
#pragma once
// The cases of the number rules as plain tables, free of any test framework, so that the
// Qt Test program and the Windows test (tests/windows) check the very same rows.

#include "axes/numbers.h"

#include <cfloat>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kavrel::number_cases {

struct ParseNumberCase {
    const char* name;
    char separator;
    // A std::string, unlike the other members, because some rows build texts of thousands of
    // digits.
    std::string text;
    const char* expected; // the value in C syntax, read by strtold; nullptr when the text fails
};

// The tie rows lie just above 2^64 = 18446744073709551616, where neighbouring values are 2 apart.
// So ...617 is halfway between ...616 and ...618 and goes to the even significand, ...616, while
// ...619 goes up to ...620. One more digit far behind the point breaks the tie, and
// ...617.000000000000000000001 must give ...618; a parser that drops late digits fails there.
inline std::vector<ParseNumberCase> ParseNumberCases() {
    // The exponent rows expect another digit to be taken only while the power so far is below 500:
    // "4999" passes through 499 and is read whole, but "5000" stops at 500 and the left-over "0"
    // makes the text fail. In the last row 5000 zeros and a 1 stand for 1E-5001, which E4999
    // brings back to 1E-2, so range may be judged only after digits and exponent are combined.
    return {
        {"comma: half", ',', "0,5", "0.5"},
        {"comma: full stop fails", ',', "0.5", nullptr},
        {"comma: thousands blank fails", ',', "1 000", nullptr},
        {"comma: exponent", ',', "1E3", "1000"},
        {"comma: small exponent", ',', "1e-3", "0.001"},
        {"comma: plus sign", ',', "+2", "2"},
        {"comma: lone separator is zero", ',', ",", "0"},
        {"comma: empty fails", ',', "", nullptr},
        {"comma: blanks around", ',', "  -1,25  ", "-1.25"},
        {"comma: separator last", ',', "1,", "1"},
        {"comma: separator first", ',', "-,5", "-0.5"},
        {"comma: separator then exponent", ',', ",E3", "0"},
        {"comma: two separators fail", ',', "1,2,3", nullptr},
        {"point: half", '.', "0.5", "0.5"},
        {"point: comma fails", '.', "0,5", nullptr},
        {"point: tenth is nearest", '.', "0.1", "0.1"},
        {"point: fraction and exponent", '.', "-6.25e-2", "-0.0625"},
        {"point: 19 digits nearest", '.', "9999999999999999999", "9999999999999999999"},
        {"point: power -27 nearest", '.', "1234567890.123456789E-18", "1.234567890123456789e-9"},
        {"point: tie rounds to even below", '.', "18446744073709551617", "18446744073709551616"},
        {"point: tie rounds to even above", '.', "18446744073709551619", "18446744073709551620"},
        {"point: just above a tie rounds up", '.', "18446744073709551617.000000000000000000001",
         "18446744073709551618"},
        {"point: E without digits", '.', "7E", "7"},
        {"point: E with sign only", '.', "7e-", "7"},
        {"point: minus zero", '.', "-0", "-0"},
        {"point: leading zeros", '.', "000012.50", "12.5"},
        {"point: lone sign fails", '.', "-", nullptr},
        {"point: exponent alone fails", '.', "E3", nullptr},
        {"point: two signs fail", '.', "+-1", nullptr},
        {"point: blank after sign fails", '.', "- 1", nullptr},
        {"point: tab is not a blank", '.', "1\t", nullptr},
        {"point: hexadecimal fails", '.', "$10", nullptr},
        {"point: 0x fails", '.', "0x10", nullptr},
        {"point: word fails", '.', "INF", nullptr},
        {"point: Cyrillic fails", '.', "\xEE\xE4\xE8\xED", nullptr},
        {"point: largest power read", '.', "0E4999", "0"},
        {"point: exponent digits stop at 500", '.', "1E5000", nullptr},
        {"point: negative exponent stops at 500", '.', "1E-5000", nullptr},
        {"point: beyond range fails", '.', "1.2E4932", nullptr},
        {"point: top of range", '.', "1.18E4932", "1.18E4932"},
        {"point: below range is zero", '.', "1E-4999", "0"},
        {"point: smallest subnormal", '.', "3.7E-4951", "3.6451995318824746025e-4951"},
        {"point: long digit string beyond range fails", '.', std::string(5000, '9'), nullptr},
        {"point: long fraction is small", '.', "0." + std::string(5000, '0') + "1E4999", "1e-2"},
    };
}

struct WholeNumberCase {
    const char* name;
    const char* text;
    bool valid;
    // Holds 0 in the failing rows, which is also a true result ("0x0000000000"), so valid has to
    // be looked at first.
    std::int32_t expected;
};

// Hex digits give a 32-bit pattern, and a minus is applied afterwards: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. Eight digits are the limit once leading zeros are dropped. Blanks may lead but
// not trail.
inline const std::vector<WholeNumberCase> kWholeNumberCases{
    {"plus sign", "+7", true, 7},
    {"dollar hex", "$1F", true, 31},
    {"0x hex", "0x10", true, 16},
    {"0X hex, lower digits", "0Xff", true, 255},
    {"x hex", "x10", true, 16},
    {"X hex", "X1a", true, 26},
    {"lowest", "-2147483648", true, INT_MIN},
    {"highest", "2147483647", true, INT_MAX},
    {"leading blanks", "  12", true, 12},
    {"leading zeros", "-000012", true, -12},
    {"hex all ones is -1", "$FFFFFFFF", true, -1},
    {"hex sign after pattern", "-$FFFFFFFF", true, 1},
    {"hex top bit", "$80000000", true, INT_MIN},
    {"hex leading zeros do not count", "$000000001", true, 1},
    {"hex zero", "0x0000000000", true, 0},
    {"nine hex digits", "$100000000", false, 0},
    {"above highest", "2147483648", false, 0},
    {"below lowest", "-2147483649", false, 0},
    {"far above highest", "99999999999999999999999", false, 0},
    {"fraction", "1.5", false, 0},
    {"trailing blank", " 12 ", false, 0},
    {"tab before", "\t12", false, 0},
    {"empty", "", false, 0},
    {"lone minus", "-", false, 0},
    {"lone dollar", "$", false, 0},
    {"lone 0x", "0x", false, 0},
    {"exponent", "1E3", false, 0},
    {"letter after digits", "12a", false, 0},
    {"sign after prefix", "$-1", false, 0},
    {"two signs", "--1", false, 0},
    {"blank after sign", "- 1", false, 0},
};

struct FormatNumberCase {
    const char* name;
    Extended value;
    const char* withPoint;
    const char* withComma;
};

// Values are rounded to 15 significant digits first, and the rounded value picks the form: plain
// from 0.0001 to below 1E15, else with an exponent. So 999999999999999.5 becomes 1E15. Exact
// halves go away from zero: 6557/65536 is 0.1000518798828125 and ends in 813, where rounding to
// even would give 812.
inline const std::vector<FormatNumberCase> kFormatNumberCases{
    {"zero", 0.0L, "0", "0"},
    {"negative zero", -0.0L, "0", "0"},
    {"whole", 1200.0L, "1200", "1200"},
    {"seven", 7.0L, "7", "7"},
    {"negative fraction", -0.0625L, "-0.0625", "-0,0625"},
    {"tenth", 0.1L, "0.1", "0,1"},
    {"smallest plain", 0.0001L, "0.0001", "0,0001"},
    {"below plain", 0.00009L, "9E-5", "9E-5"},
    {"rounds up into plain", 0.00009999999999999999L, "0.0001", "0,0001"},
    {"15 nines stay below plain", 0.0000999999999999999L, "9.99999999999999E-5",
     "9,99999999999999E-5"},
    {"one third", 1.0L / 3, "0.333333333333333", "0,333333333333333"},
    {"two thirds round up", 2.0L / 3, "0.666666666666667", "0,666666666666667"},
    {"15 digits unchanged", 123456789012345.0L, "123456789012345", "123456789012345"},
    {"16 digits in exponent form", 1234567890123456.0L, "1.23456789012346E15",
     "1,23456789012346E15"},
    {"ten to the 15", 1e15L, "1E15", "1E15"},
    {"rounds up to ten to the 15", 999999999999999.5L, "1E15", "1E15"},
    {"exact half rounds away", 123456789012344.5L, "123456789012345", "123456789012345"},
    {"negative exact half rounds away", -123456789012344.5L, "-123456789012345",
     "-123456789012345"},
    {"fraction exact half rounds away", 6557.0L / 65536, "0.100051879882813", "0,100051879882813"},
    {"large", -2.5e20L, "-2.5E20", "-2,5E20"},
    {"tiny", 1.5e-100L, "1.5E-100", "1,5E-100"},
    {"top of range", LDBL_MAX, "1.18973149535723E4932", "1,18973149535723E4932"},
    {"smallest subnormal", LDBL_TRUE_MIN, "3.64519953188247E-4951", "3,64519953188247E-4951"},
};

// A number text and the same number in C syntax, for comparing ParseNumber with strtold.
struct NearestCase {
    std::string text;
    char separator;
    std::string cText;
};

// Texts of at most 19 significant digits and a power of ten within -27..27, with a comma as
// separator: always the same 20000 texts.
inline std::vector<NearestCase> OrdinaryNumberTexts() {
    std::mt19937_64 random(20240611);
    // Every draw comes from the one engine, so adding, dropping or reordering a call changes all
    // texts after it.
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::vector<NearestCase> cases;
    for (int round = 0; round < 20000; ++round) {
        const int digitCount = pick(1, 19);
        // Up to two leading zeros, which do not count towards the 19 significant digits.
        std::string digits(pick(0, 2), '0');
        digits.push_back(char('1' + pick(0, 8)));
        for (int i = 1; i < digitCount; ++i)
            digits.push_back(char('0' + pick(0, 9)));
        const int fractionDigits = pick(0, int(digits.size()));
        // Adding fractionDigits makes up for the comma, so the digits taken as a whole number keep
        // a power within -27..27. With digits 125, two of them fractional, and a pick of -3, the
        // text is "1,25E-1", which is 125 times 10^-3.
        const int exponent = pick(-27, 27) + fractionDigits;
        std::string number = digits;
        // Has to come before the exponent is appended, as the place is counted from the end. The
        // comma may land first or last.
        number.insert(number.size() - fractionDigits, 1, ',');
        if (pick(0, 1)) number.insert(0, 1, '-');
        number += "E" + std::to_string(exponent);

        std::string cText = number;
        cText[cText.find(',')] = '.';
        cases.push_back({number, ',', cText});
    }
    return cases;
}

// Texts of 20 to 61 significant digits with powers far out in the range, with a full stop as
// separator: always the same 3000 texts.
inline std::vector<NearestCase> LongNumberTexts() {
    std::mt19937_64 random(977);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::vector<NearestCase> cases;
    for (int round = 0; round < 3000; ++round) {
        std::string number(1, char('1' + pick(0, 8)));
        for (int i = pick(19, 60); i > 0; --i)
            number.push_back(char('0' + pick(0, 9)));
        // At least one digit stays before the point; it may also end the digits.
        number.insert(pick(1, int(number.size())), 1, '.');
        // Reaches past both ends of the range: 61 digits before the point with E4900 exceed
        // 1E4960, and one digit with E-4990 is below the smallest subnormal. A comparison has to
        // expect overflow and zero.
        number += "E" + std::to_string(pick(-4990, 4900));
        // With a full stop the text is already in C syntax, so it serves as both.
        cases.push_back({number, '.', number});
    }
    return cases;
}

} // namespace kavrel::number_cases
