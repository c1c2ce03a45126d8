#include "link/replies.h"

#include "axes/numbers.h"
#include "base/error.h"
#include "base/text.h"

#include <utility>

namespace kavrel {

namespace {

constexpr std::array<std::string_view, 5> kPositionPrefixes = {
    "X_pos=", "Y_pos=", "Z_pos=", "A_pos=", "B_pos="};
constexpr std::string_view kInputReportPrefix = "In1=";
constexpr std::size_t kValueLength = 15;

// The text from the 0-based position `at`, at most `count` characters; empty past the end.
std::string_view Copy(std::string_view text, std::size_t at, std::size_t count) {
    if (at >= text.size()) return {};
    return text.substr(at, count);
}

// The number of the input an item names, or 0: "In1=" to "In9=" name inputs 1 to 9 and
// "In10=" to "In16=" inputs 10 to 16. No item can match two of these, as the fourth character
// is "=" in the short prefixes and a digit in the long ones; so "In10=1" is input 10 and
// "In17=1" is none.
int InputOfItem(std::string_view item) {
    if (item.size() < 4 || item[0] != 'I' || item[1] != 'n') return 0;
    if (item[2] >= '1' && item[2] <= '9' && item[3] == '=') return item[2] - '0';
    if (item.size() >= 5 && item[2] == '1' && item[3] >= '0' && item[3] <= '6' && item[4] == '=')
        return 10 + (item[3] - '0');
    return 0;
}

} // namespace

void ReplyBatch::Add(std::string_view packet, const ScaleTable& scales, bool& logNextReply) {
    const std::string_view trimmed = TrimView(packet);
    AddMemoLine(trimmed);
    if (logNextReply) {
        logNextReply = false;
        outcome_.memo1Lines.emplace_back("---Beg----");
        outcome_.memo1Lines.emplace_back(packet);
        outcome_.memo1Lines.emplace_back("----End----");
    }
    // The kinds are told apart by the beginning of the trimmed text, so a packet is at most
    // one of them.
    for (const Axis axis : kAxes) {
        if (trimmed.starts_with(kPositionPrefixes[AxisIndex(axis)])) {
            AddPosition(axis, packet, scales);
            return;
        }
    }
    if (trimmed.starts_with(kInputReportPrefix)) AddInputReport(packet);
}

void ReplyBatch::AddMemoLine(std::string_view line) {
    if (outcome_.memoLineCount++ != 0) outcome_.memoText += '\n';
    outcome_.memoText += line;
}

// The value text is cut from the delivered packet with every ";" removed, not from the
// trimmed one: so in "X_pos=1;Y_pos=2;" it is "1Y_pos=2", which fails as it should, since one
// packet carries one position.
void ReplyBatch::AddPosition(Axis axis, std::string_view packet, const ScaleTable& scales) {
    const std::size_t prefixLength = kPositionPrefixes[AxisIndex(axis)].size();
    const std::string_view value =
        TrimView(Copy(TrimViewWithout(packet, ';', scratch_), prefixLength, kValueLength));

    const std::size_t index = AxisIndex(axis);
    std::optional<std::string>& field = outcome_.coordinates[index];
    if (!field) field.emplace();
    field->assign(value);
    lengths_[index].reset();
    try {
        const std::int32_t pulses = ParseWholeNumber(value);
        lengths_[index] = PulsesToLength(scales[index], pulses);
    } catch (const Error& error) {
        outcome_.failures.emplace_back(error.what());
    }
}

// Items end at ";", CR or LF. Empty items name no input, so how the breaks pair up does not
// matter.
void ReplyBatch::AddInputReport(std::string_view packet) {
    std::size_t begin = 0;
    while (begin <= packet.size()) {
        std::size_t end = packet.find_first_of(";\r\n", begin);
        if (end == std::string_view::npos) end = packet.size();
        const std::string_view item = TrimView(packet.substr(begin, end - begin));
        begin = end + 1;

        const int n = InputOfItem(item);
        if (n == 0) continue;
        if (n == 16) AddMemoLine("In_16");
        const std::size_t valueAt = n <= 9 ? 4 : 5;
        outcome_.inputs[static_cast<std::size_t>(n - 1)] =
            item.size() > valueAt && item[valueAt] == '1';
    }
}

ReplyOutcome ReplyBatch::Finish(char separator) {
    ReplyOutcome outcome;
    Finish(separator, outcome);
    return outcome;
}

void ReplyBatch::Finish(char separator, ReplyOutcome& outcome) {
    for (const Axis axis : kAxes) {
        const std::size_t index = AxisIndex(axis);
        if (lengths_[index])
            outcome_.coordinates[index] = FormatNumber(*lengths_[index], separator);
        lengths_[index].reset();
    }
    std::swap(outcome, outcome_);
    outcome_.memoText.clear();
    outcome_.memoLineCount = 0;
    outcome_.memo1Lines.clear();
    outcome_.coordinates.fill(std::nullopt);
    outcome_.inputs.fill(std::nullopt);
    outcome_.failures.clear();
}

} // namespace kavrel
