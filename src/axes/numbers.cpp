#include "axes/numbers.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kavrel {

namespace {

// The number of bits of value (0 for 0), as an int: some libraries give std::bit_width the
// operand's unsigned type, which would make sums with negative exponents unsigned.
int BitWidth(std::uint64_t value) { return static_cast<int>(std::bit_width(value)); }

// A natural number of any size, in 32-bit limbs from the least significant up, with no zero
// limb at the top. Reading and writing numbers are done on exact values with it, so that every
// result is rounded once, from the exact decimal or binary value, whatever the text or value.
class Natural {
public:
    explicit Natural(unsigned long long value = 0) {
        for (; value != 0; value >>= 32)
            limbs_.push_back(static_cast<std::uint32_t>(value));
    }

    bool IsZero() const { return limbs_.empty(); }

    int BitLength() const {
        if (limbs_.empty()) return 0;
        return static_cast<int>(32 * (limbs_.size() - 1)) + BitWidth(limbs_.back());
    }

    void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
        Normalize();
    }

    void MultiplyByPowerOfFive(int exponent) {
        constexpr std::uint32_t kFiveToThe13 = 1220703125;
        for (; exponent >= 13; exponent -= 13)
            MultiplyAdd(kFiveToThe13, 0);
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent)
            rest *= 5;
        MultiplyAdd(rest, 0);
    }

    void ShiftLeft(int bits) {
        if (IsZero() || bits == 0) return;
        const std::size_t whole = static_cast<std::size_t>(bits) / 32;
        const int part = bits % 32;
        if (part != 0) {
            std::uint32_t carry = 0;
            for (std::uint32_t& limb : limbs_) {
                const std::uint32_t next = limb >> (32 - part);
                limb = (limb << part) | carry;
                carry = next;
            }
            if (carry != 0) limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), whole, 0);
    }

    void ShiftRightOne() {
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
            limbs_[i] = (limbs_[i] >> 1) | high;
        }
        Normalize();
    }

    friend int Compare(const Natural& a, const Natural& b) {
        if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (std::size_t i = a.limbs_.size(); i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    // this -= other, for other <= this.
    void Subtract(const Natural& other) {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            std::int64_t digit = std::int64_t{limbs_[i]} - borrow;
            if (i < other.limbs_.size()) digit -= other.limbs_[i];
            borrow = digit < 0 ? 1 : 0;
            limbs_[i] = static_cast<std::uint32_t>(digit + (borrow << 32));
        }
        Normalize();
    }

private:
    void Normalize() {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }

    std::vector<std::uint32_t> limbs_;
};

using Wide = unsigned __int128;

// The quotient of numerator / denominator, which must be below 2^127; the numerator is left
// holding the remainder. Binary long division: the quotients needed here have 50 to 67 bits.
Wide DivideInPlace(Natural& numerator, Natural denominator) {
    const int shift = std::max(0, numerator.BitLength() - denominator.BitLength());
    denominator.ShiftLeft(shift);
    Wide quotient = 0;
    for (int bit = shift; bit >= 0; --bit) {
        quotient <<= 1;
        if (Compare(numerator, denominator) >= 0) {
            numerator.Subtract(denominator);
            quotient |= 1;
        }
        denominator.ShiftRightOne();
    }
    return quotient;
}

int BitWidth(Wide value) {
    const auto high = static_cast<std::uint64_t>(value >> 64);
    return high != 0 ? 64 + BitWidth(high) : BitWidth(static_cast<std::uint64_t>(value));
}

// Binary exponents of the extended format, as powers of two of a significand bit: the top bit
// of a finite value is at most 2^16383, the top bit of a normal value at least 2^-16382, and
// the least bit of any value at least 2^-16445 (the smallest subnormal).
constexpr int kTopBitMax = std::numeric_limits<Extended>::max_exponent - 1;
constexpr int kTopBitMinNormal = std::numeric_limits<Extended>::min_exponent - 1;
constexpr int kLeastBitMin = kTopBitMinNormal - (std::numeric_limits<Extended>::digits - 1);

// The extended value nearest to digits * 10^power (ties to even), digits a decimal digit
// string without leading zeros; false when that value is beyond the extended range.
bool NearestExtended(std::string_view digits, int power, Extended& result) {
    if (digits.empty()) {
        result = 0;
        return true;
    }
    // 10^(size - 1 + power) <= value < 10^(size + power). The largest extended value is about
    // 1.19e4932, half the smallest subnormal about 1.8e-4951.
    const long magnitude = static_cast<long>(digits.size()) + power;
    if (magnitude - 1 >= 4933) return false;
    if (magnitude < -4952) {
        result = 0;
        return true;
    }

    Natural numerator;
    for (std::size_t at = 0; at < digits.size(); at += 9) {
        const std::size_t count = std::min<std::size_t>(9, digits.size() - at);
        std::uint32_t chunk = 0;
        std::uint32_t scale = 1;
        for (std::size_t i = 0; i < count; ++i) {
            chunk = chunk * 10 + static_cast<std::uint32_t>(digits[at + i] - '0');
            scale *= 10;
        }
        numerator.MultiplyAdd(scale, chunk);
    }
    // value = numerator / denominator * 2^binary, with 10^power = 5^power * 2^power.
    Natural denominator(1);
    if (power >= 0) {
        numerator.MultiplyByPowerOfFive(power);
    } else {
        denominator.MultiplyByPowerOfFive(-power);
    }
    int binary = power;
    // Scale one side so that the quotient has 66 or 67 bits: the 64 kept, a rounding bit and
    // one more, with the remainder telling whether anything lies beyond.
    const int excess = numerator.BitLength() - denominator.BitLength() - 66;
    if (excess < 0) {
        numerator.ShiftLeft(-excess);
    } else {
        denominator.ShiftLeft(excess);
    }
    binary += excess;
    const Wide quotient = DivideInPlace(numerator, denominator);
    const bool beyond = !numerator.IsZero();

    const int width = BitWidth(quotient);
    const int topBit = binary + width - 1;
    // The bit value of the last significand bit: 64 bits for a normal value, fewer down in the
    // subnormal range.
    const int leastBit = std::max(topBit - 63, kLeastBitMin);
    const int dropped = leastBit - binary;
    if (dropped > width) {
        // Below half the smallest subnormal.
        result = 0;
        return true;
    }
    Wide kept = quotient >> dropped;
    const Wide rest = quotient & ((Wide{1} << dropped) - 1);
    const Wide half = Wide{1} << (dropped - 1);
    if (rest > half || (rest == half && (beyond || (kept & 1) != 0))) ++kept;
    int exponent = leastBit;
    if (kept >> 64 != 0) {
        kept >>= 1;
        ++exponent;
    }
    const auto significand = static_cast<std::uint64_t>(kept);
    if (significand != 0 && exponent + BitWidth(significand) - 1 > kTopBitMax) return false;
    result = std::ldexp(static_cast<Extended>(significand), exponent);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void NotFloatingPoint(std::string_view text) {
    throw Error("'" + std::string(text) + "' is not a valid floating point value");
}

[[noreturn]] void NotInteger(std::string_view text) {
    throw Error("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace

Extended ParseNumber(std::string_view text, char separator) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

    std::string digits;
    int fractionDigits = 0;
    bool took = false;
    for (; at < text.size() && IsDigit(text[at]); ++at, took = true)
        digits += text[at];
    if (at < text.size() && text[at] == separator) {
        ++at;
        took = true;
        for (; at < text.size() && IsDigit(text[at]); ++at, ++fractionDigits)
            digits += text[at];
    }
    if (!took) NotFloatingPoint(text);

    int exponent = 0;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            negativeExponent = text[at++] == '-';
        }
        // Digits are taken only while the exponent is below 500; a longer exponent leaves its
        // remaining digits behind, and the text fails below.
        for (; at < text.size() && IsDigit(text[at]) && exponent < 500; ++at) {
            exponent = exponent * 10 + (text[at] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at != text.size()) NotFloatingPoint(text);

    // Only the significant digits count: leading zeros are dropped, trailing ones go into the
    // power of ten.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::size_t last = digits.find_last_not_of('0');
    const std::size_t end = last == std::string::npos ? first : last + 1;
    const int power = exponent - fractionDigits + static_cast<int>(digits.size() - end);
    Extended value = 0;
    if (!NearestExtended(std::string_view(digits).substr(first, end - first), power, value)) {
        NotFloatingPoint(text);
    }
    return negative ? -value : value;
}

std::int32_t ParseWholeNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

    const std::string_view rest = text.substr(at);
    std::size_t prefix = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        prefix = 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        prefix = 2;
    }

    std::uint32_t magnitude = 0;
    if (prefix != 0) {
        const std::string_view hex = rest.substr(prefix);
        if (hex.empty()) NotInteger(text);
        int significant = 0;
        for (const char c : hex) {
            const int digit = HexValue(c);
            if (digit < 0) NotInteger(text);
            if (significant != 0 || digit != 0) ++significant;
            if (significant > 8) NotInteger(text);
            magnitude = magnitude << 4 | static_cast<std::uint32_t>(digit);
        }
    } else {
        if (rest.empty()) NotInteger(text);
        // The magnitude may reach 2^31 only with a minus sign.
        const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
        std::uint64_t value = 0;
        for (const char c : rest) {
            if (!IsDigit(c)) NotInteger(text);
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > limit) NotInteger(text);
        }
        magnitude = static_cast<std::uint32_t>(value);
    }
    // A hexadecimal number is a 32-bit pattern: the sign applies to it modulo 2^32.
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

std::string FormatNumber(Extended value, char separator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    int binaryExponent = 0;
    const Extended fraction = std::frexp(std::fabs(value), &binaryExponent);
    // |value| = significand * 2^binary exactly: the fraction has at most 64 bits.
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    const int binary = binaryExponent - 64;

    constexpr std::uint64_t kLowest15 = 100000000000000;  // 10^14
    constexpr std::uint64_t kBeyond15 = 1000000000000000; // 10^15
    // E such that 10^(E-1) <= |value| < 10^E, first estimated from the binary exponent and then
    // settled on the exact value, which gives a whole part of exactly 15 digits.
    int decimal = static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398119521L)) + 1;
    Wide scaled = 0;
    bool halfOrMore = false;
    for (;;) {
        // |value| * 10^(15 - E) as numerator / denominator.
        const int power = 15 - decimal;
        Natural numerator(significand);
        Natural denominator(1);
        if (power >= 0) {
            numerator.MultiplyByPowerOfFive(power);
        } else {
            denominator.MultiplyByPowerOfFive(-power);
        }
        if (binary + power >= 0) {
            numerator.ShiftLeft(binary + power);
        } else {
            denominator.ShiftLeft(-(binary + power));
        }
        scaled = DivideInPlace(numerator, denominator);
        if (scaled >= kBeyond15) {
            ++decimal;
        } else if (scaled < kLowest15) {
            --decimal;
        } else {
            numerator.ShiftLeft(1);
            halfOrMore = Compare(numerator, denominator) >= 0;
            break;
        }
    }
    // A half is rounded away from zero.
    auto rounded = static_cast<std::uint64_t>(scaled) + (halfOrMore ? 1 : 0);
    if (rounded == kBeyond15) {
        rounded = kLowest15;
        ++decimal;
    }
    std::string digits = std::to_string(rounded);
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string out = value < 0 ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (decimal >= -3 && decimal <= 15) {
        if (decimal >= 1) {
            out += digits.substr(0, static_cast<std::size_t>(std::min(count, decimal)));
            if (count < decimal) out.append(static_cast<std::size_t>(decimal - count), '0');
            if (count > decimal)
                out.append(1, separator).append(digits.substr(static_cast<std::size_t>(decimal)));
        } else {
            out.append(1, '0').append(1, separator);
            out.append(static_cast<std::size_t>(-decimal), '0').append(digits);
        }
    } else {
        out += digits[0];
        if (count > 1) out.append(1, separator).append(digits.substr(1));
        out += 'E';
        out += std::to_string(decimal - 1);
    }
    return out;
}

} // namespace kavrel
