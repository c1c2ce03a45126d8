// The receive path: bytes from the line, cut into batches as the port hands them over, go
// through the packet framer, and each batch's packets are interpreted as one burst.
//
// Input: one byte of choices (scale table, decimal separator, LogNextReply at the start), one
// byte for the longest batch and four that decide where the stream is cut into batches, then
// the stream itself.
//
// Properties: the framer agrees, batch by batch, with a plain reading of the framing rule and
// never holds kMaxBufferSize or more; each packet does what the reply rules say, step by step;
// a burst's outcome is the outcome of its packets handled one at a time (the window shows the
// same whichever way they came); every packet has its line in Memo, LogNextReply is off after
// any packet and only the first packet of a burst can be bracketed; every failure is one of the
// conversion errors.

#include "fuzz_input.h"

#include "axes/numbers.h"
#include "axes/scale.h"
#include "base/error.h"
#include "base/text.h"
#include "link/framer.h"
#include "link/replies.h"
#include "support/core_probes.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace kavrel;
using kavrel::fuzz::Require;

namespace {

// The framing rule step by step on the whole buffer: slow, but plainly right.
class PlainFramer {
public:
    void Feed(std::string_view batch, std::vector<std::string>& packets) {
        buffer_.append(batch);
        for (;;) {
            if (!inside_) {
                const std::size_t open = buffer_.find('<');
                if (open == std::string::npos) break;
                buffer_.erase(0, open);
                inside_ = true;
            }
            const std::size_t close = buffer_.find('>', 1);
            if (close == std::string::npos) break;
            packets.push_back(buffer_.substr(1, close - 1));
            buffer_.erase(0, close + 1);
            inside_ = false;
        }
        if (buffer_.size() >= PacketFramer::kMaxBufferSize) {
            buffer_.clear();
            inside_ = false;
        }
    }
    const std::string& Pending() const { return buffer_; }

private:
    std::string buffer_;
    bool inside_ = false;
};

// Scale factors that convert, and the ones that fail in each way the conversions can.
constexpr std::array<AxisScale, 10> kScales = {{
    {4000, 5},           // 800 pulses per unit
    {80, 1},             // 80 pulses per unit
    {1000, 7},           // a ratio that is not exact
    {0, 0},              // never set: invalid operation
    {0, 5},              // ratio 0: division by zero, or invalid for the count 0
    {5, 0},              // division by zero
    {1e4000L, 1e-4000L}, // the ratio overflows
    {1e-4000L, 1e4000L}, // the length overflows
    {-4000, 5},          // a negative ratio
    {1e-4940L, 1},       // a subnormal ratio
}};

ScaleTable ScalesFrom(std::size_t choice) {
    ScaleTable table{};
    for (std::size_t axis = 0; axis < table.size(); ++axis)
        table[axis] = kScales[(choice + axis * 3) % kScales.size()];
    return table;
}

bool IsConversionError(const std::string& message) {
    static const std::string kInteger = "' is not a valid integer value";
    if (message.size() >= kInteger.size() + 1 && message.front() == '\'' &&
        message.ends_with(kInteger)) {
        return true;
    }
    return message == "Invalid floating point operation" ||
           message == "Floating point division by zero" || message == "Floating point overflow";
}

// A new line of the receive log, as the window gets them: joined by LF.
void AddMemoLine(ReplyOutcome& outcome, const std::string& line) {
    if (outcome.memoLineCount++ != 0) outcome.memoText += '\n';
    outcome.memoText += line;
}

// The outcome of one packet, step by step as the reply rules say, with the number rules and
// the conversion of the core.
ReplyOutcome ByTheRules(const std::string& packet, const ScaleTable& scales, char separator,
                        bool& logNextReply) {
    static constexpr std::array<std::string_view, 5> kPrefixes = {
        "X_pos=", "Y_pos=", "Z_pos=", "A_pos=", "B_pos="};
    ReplyOutcome outcome;
    const std::string trimmed = Trim(packet);
    AddMemoLine(outcome, trimmed);
    if (logNextReply) {
        logNextReply = false;
        outcome.memo1Lines = {"---Beg----", packet, "----End----"};
    }
    for (std::size_t axis = 0; axis < kPrefixes.size(); ++axis) {
        if (trimmed.substr(0, 6) != kPrefixes[axis]) continue;
        std::string withoutSemicolons = packet;
        std::erase(withoutSemicolons, ';');
        const std::string rest = Trim(withoutSemicolons);
        const std::string value = Trim(rest.size() > 6 ? rest.substr(6, 15) : std::string());
        outcome.coordinates[axis] = value;
        try {
            const Extended length = PulsesToLength(scales[axis], ParseWholeNumber(value));
            outcome.coordinates[axis] = FormatNumber(length, separator);
        } catch (const Error& error) {
            outcome.failures.push_back(error.what());
        }
        return outcome;
    }
    if (trimmed.substr(0, 4) != "In1=") return outcome;
    std::string report;
    for (const char c : packet)
        report += c == ';' ? std::string("\r\n") : std::string(1, c);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (report[i] != '\r' && report[i] != '\n') {
            line += report[i];
            continue;
        }
        if (report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n') ++i;
        lines.push_back(std::exchange(line, {}));
    }
    if (!line.empty()) lines.push_back(line);
    for (const std::string& item : lines) {
        for (int n = 1; n <= kInputCount; ++n) {
            const std::string prefix = "In" + std::to_string(n) + "=";
            const std::string text = Trim(item);
            if (text.substr(0, prefix.size()) != prefix) continue;
            if (n == 16) AddMemoLine(outcome, "In_16");
            outcome.inputs[n - 1] = text.size() > prefix.size() && text[prefix.size()] == '1';
        }
    }
    return outcome;
}

// The outcome of the packets handled one burst each, merged as the window would show them:
// logs and failures in order, of every field and box its last state.
ReplyOutcome OneByOne(const std::vector<std::string>& packets, const ScaleTable& scales,
                      char separator, bool& logNextReply) {
    ReplyOutcome merged;
    for (const std::string& packet : packets) {
        bool logByTheRules = logNextReply;
        ReplyOutcome one = InterpretPackets({packet}, scales, separator, logNextReply);
        const ReplyOutcome expected = ByTheRules(packet, scales, separator, logByTheRules);
        Require(one.memoText == expected.memoText && one.memoLineCount == expected.memoLineCount &&
                    one.memo1Lines == expected.memo1Lines &&
                    one.coordinates == expected.coordinates && one.inputs == expected.inputs &&
                    one.failures == expected.failures,
                "a packet does what the reply rules say");
        if (one.memoLineCount != 0) {
            if (merged.memoLineCount != 0) merged.memoText += '\n';
            merged.memoText += one.memoText;
            merged.memoLineCount += one.memoLineCount;
        }
        merged.memo1Lines.insert(merged.memo1Lines.end(), one.memo1Lines.begin(),
                                 one.memo1Lines.end());
        merged.failures.insert(merged.failures.end(), one.failures.begin(), one.failures.end());
        for (std::size_t i = 0; i < one.coordinates.size(); ++i)
            if (one.coordinates[i]) merged.coordinates[i] = one.coordinates[i];
        for (std::size_t i = 0; i < one.inputs.size(); ++i)
            if (one.inputs[i]) merged.inputs[i] = one.inputs[i];
    }
    return merged;
}

void CheckBurst(const std::vector<std::string>& packets, const ScaleTable& scales, char separator,
                bool& logNextReply) {
    const bool logBefore = logNextReply;
    const ReplyOutcome burst = InterpretPackets(packets, scales, separator, logNextReply);

    if (packets.empty()) {
        Require(logNextReply == logBefore, "a burst without packets leaves LogNextReply");
        Require(burst.memoLineCount == 0 && burst.memoText.empty() && burst.memo1Lines.empty() &&
                    burst.failures.empty(),
                "a burst without packets logs nothing");
        return;
    }
    Require(!logNextReply, "LogNextReply is off after a packet");
    Require(burst.memoLineCount >= packets.size(), "every packet has its line in Memo");
    const std::string first = Trim(packets.front());
    Require(burst.memoText.starts_with(first) &&
                (burst.memoText.size() == first.size() || burst.memoText[first.size()] == '\n'),
            "the first line in Memo is the first packet, trimmed");
    if (logBefore) {
        Require(burst.memo1Lines ==
                    std::vector<std::string>{"---Beg----", packets.front(), "----End----"},
                "the first packet, untrimmed, is bracketed in Memo1");
    } else {
        Require(burst.memo1Lines.empty(), "nothing is bracketed without LogNextReply");
    }
    Require(burst.failures.size() <= packets.size(), "at most one failure per packet");
    for (const std::string& failure : burst.failures) {
        if (!IsConversionError(failure))
            Require(false, "a failure is a conversion error: " + fuzz::Printable(failure));
    }
    for (std::size_t i = 0; i < burst.coordinates.size(); ++i) {
        Require(!burst.coordinates[i] || burst.coordinates[i]->size() <= 25,
                "a field shows a value text of up to 15 characters or a formatted length");
    }

    bool logOneByOne = logBefore;
    const ReplyOutcome single = OneByOne(packets, scales, separator, logOneByOne);
    Require(logOneByOne == logNextReply, "LogNextReply ends alike burst by burst or one by one");
    Require(burst.memoText == single.memoText && burst.memoLineCount == single.memoLineCount,
            "Memo alike burst by burst or one by one");
    Require(burst.memo1Lines == single.memo1Lines, "Memo1 alike burst by burst or one by one");
    Require(burst.failures == single.failures, "failures alike burst by burst or one by one");
    Require(burst.coordinates == single.coordinates, "fields alike burst by burst or one by one");
    Require(burst.inputs == single.inputs, "input boxes alike burst by burst or one by one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t choices = input.TakeByte();
    const ScaleTable scales = ScalesFrom(choices & 0x0F);
    const char separator = (choices & 0x10) != 0 ? ',' : '.';
    bool logNextReply = (choices & 0x20) != 0;
    // The longest batch: from one byte at a time up to far beyond the buffer limit.
    static constexpr std::array<std::uint32_t, 8> kLongest = {1, 2, 7, 64, 300, 1023, 1500, 5000};
    const std::uint32_t longest = kLongest[input.TakeIndex(kLongest.size())];
    std::uint32_t cuts = input.TakeUint32();
    // ComPort drops every received byte of value 0 before framing, so none reaches the framer.
    std::string stream(input.TakeRest());
    std::erase(stream, '\0');

    PacketFramer framer;
    PlainFramer plain;
    for (std::size_t at = 0; at < stream.size();) {
        cuts = cuts * 1664525u + 1013904223u;
        const std::size_t length = 1 + (cuts >> 8) % longest;
        const std::string_view batch = std::string_view(stream).substr(at, length);
        at += batch.size();

        std::vector<std::string> packets;
        std::vector<std::string> expected;
        framer.Feed(batch, packets);
        plain.Feed(batch, expected);
        Require(packets == expected, "the framer delivers the packets of the framing rule");
        Require(PacketFramerProbe::Pending(framer) == plain.Pending(),
                "the framer holds what the rule holds");
        Require(PacketFramerProbe::Pending(framer).size() < PacketFramer::kMaxBufferSize,
                "the framing buffer stays below its limit");
        CheckBurst(packets, scales, separator, logNextReply);
    }
    return 0;
}
