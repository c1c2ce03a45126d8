/*
 * Simulates the controller at the far end of the line: framed command packets go in, framed
 * replies come out, and time passes only as the caller states it. Bytes are cut into packets and
 * packets into items ending in ";", and each item is offered to the fixed commands, the outputs
 * and the axis parameters in turn. No timer runs here: a homing is kept as start, end and
 * duration, and positions and reports are computed from it on demand. A caller must therefore keep
 * passing new times, or due homing reports stay undelivered.
 */
#include "sim/controller.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kavrel::sim {

namespace {

std::string Packet(std::string_view text) {
    std::string packet = "<";
    packet.append(text).append(">");
    return packet;
}

std::string ErrorPacket(std::string_view what, std::string_view text, std::string_view after = {}) {
    std::string body = "ERR ";
    body.append(what).append(": ").append(Printable(text, Controller::kErrorTextLimit));
    body.append(after).append(";");
    return Packet(body);
}

// The fixed command name inside its frame: "getPos" of "<getPos;>".
std::string_view NameOf(std::string_view command) { return command.substr(1, command.size() - 3); }

std::string OnOff(bool on) { return on ? "1" : "0"; }

} // namespace

std::string PositionPacket(Axis axis, std::int64_t pulses) {
    std::string text(1, AxisLetter(axis));
    text.append("_pos=").append(std::to_string(pulses)).append(";");
    return Packet(text);
}

// Sends the state of every input in one packet, "<In1=0;In2=1;...>", even when a single input
// changed. Names count from 1, the array from 0.
std::string InputReport(const std::array<bool, kInputCount>& inputs) {
    std::string text;
    for (int n = 1; n <= kInputCount; ++n)
        text.append("In" + std::to_string(n) + "=" +
                    OnOff(inputs[static_cast<std::size_t>(n - 1)]) + ";");
    return Packet(text);
}

// The limit counts bytes of the text before escaping, so the result can be up to four times as
// long, plus "...". "a>b" becomes "a\x3Eb".
std::string Printable(std::string_view text, std::size_t limit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text.substr(0, limit)) {
        // char may be signed; without the cast, bytes from 128 up could be negative, fail the
        // range tests and index kHex wrongly.
        const auto byte = static_cast<unsigned char>(c);
        // ">" is escaped although printable, because it would close the reply's frame early.
        const bool plain = (byte >= 32 && byte <= 126 && c != '>') || (byte >= 128 && byte != 0x98);
        if (plain) {
            out += c;
        } else {
            out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
        }
    }
    if (text.size() > limit) out.append("...");
    return out;
}

// Accepts a decimal number with an optional "-" only: no "+", no spaces. Empty text and values
// beyond 32 bits, such as 2147483648, give nullopt.
std::optional<std::int32_t> ParsePulses(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops at the first character it can't use and still reports success, so "12a" is
    // refused only by comparing ptr with the end.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// A packet may arrive in pieces: the framer keeps the unfinished part for the next call. Even
// bytes that complete no packet move the clock and can return due reports.
std::vector<std::string> Controller::Receive(std::string_view bytes, SimTime now) {
    std::vector<std::string> packets;
    framer_.Feed(bytes, packets);
    // Reports that fell due before these packets go out ahead of the replies to them.
    std::vector<std::string> out = Advance(now);
    for (const std::string& packet : packets) {
        std::vector<std::string> replies = Handle(packet, now);
        out.insert(out.end(), std::make_move_iterator(replies.begin()),
                   std::make_move_iterator(replies.end()));
    }
    return out;
}

std::vector<std::string> Controller::Handle(std::string_view packet, SimTime now) {
    std::vector<std::string> out = Advance(now);
    ++packetsHandled_;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = packet.find(';', begin);
        if (end == std::string_view::npos) break;
        const std::string_view item = packet.substr(begin, end - begin);
        if (ItemHandled) {
            // The item's replies are collected apart from earlier ones so that ItemHandled sees
            // just its own; it must run before they are moved into out.
            std::vector<std::string> replies;
            HandleItem(item, replies);
            ItemHandled(item, replies);
            out.insert(out.end(), std::make_move_iterator(replies.begin()),
                       std::make_move_iterator(replies.end()));
        } else {
            HandleItem(item, out);
        }
        // For "a;b" begin ends at 2, so "b" is reported below as unfinished and never reaches
        // HandleItem or ItemHandled. For ";" the item is empty and begin ends at the packet's
        // size, giving one error rather than two.
        begin = end + 1;
    }
    // Text after the last ";" (or a packet without any) is an unfinished item; an empty
    // packet is an unknown, empty command.
    if (begin < packet.size() || packet.empty())
        out.push_back(ErrorPacket("unknown command", packet.substr(begin)));
    return out;
}

std::vector<std::string> Controller::Advance(SimTime now) {
    Touch(now);
    std::vector<std::string> out;
    DueReports(out);
    return out;
}

// The clock never runs backwards: a time earlier than the last one is ignored.
void Controller::Touch(SimTime now) { now_ = std::max(now_, now); }

// Delivers the reports due up to now_ one at a time, picking the earliest of all axes on each
// pass. After a long gap the reports of several homings thus come out interleaved in time order,
// as if the caller had asked at every step.
void Controller::DueReports(std::vector<std::string>& out) {
    for (;;) {
        AxisState* next = nullptr;
        Axis nextAxis = Axis::X;
        SimTime nextDue{};
        for (const Axis axis : kAxes) {
            AxisState& state = StateOf(axis);
            if (!state.motion) continue;
            const SimTime due = ReportDue(*state.motion, state.motion->reported + 1);
            // The strict comparison lets the axis that comes first in kAxes win when two reports
            // are due at the same time.
            if (due <= now_ && (next == nullptr || due < nextDue)) {
                next = &state;
                nextAxis = axis;
                nextDue = due;
            }
        }
        if (next == nullptr) return;
        Motion& motion = *next->motion;
        ++motion.reported;
        // Taken at the report's own due time, not at now_, so a late call still gives the
        // positions of each step.
        next->position = PositionAt(*next, nextDue);
        out.push_back(PositionPacket(nextAxis, next->position));
        // The last report falls at the end of the homing, so position already holds the target
        // when the motion is dropped.
        if (motion.reported == ReportsOf(motion)) next->motion.reset();
    }
}

// The result can lie before now_ when ForceInput has moved the clock without delivering reports.
// It is empty when no axis is homing.
std::optional<SimTime> Controller::NextDue() const {
    std::optional<SimTime> next;
    for (const AxisState& state : axes_) {
        if (!state.motion) continue;
        const SimTime due = ReportDue(*state.motion, state.motion->reported + 1);
        if (!next || due < *next) next = due;
    }
    return next;
}

// During a homing the stored position is only that of the last report; this gives the position at
// the time asked, on a straight line from start to target. Division truncates towards the start:
// from 100 to 0 in 300 ms, after 100 ms, is 100 - 33 = 67.
std::int32_t Controller::PositionAt(const AxisState& state, SimTime time) const {
    if (!state.motion) return state.position;
    const Motion& motion = *state.motion;
    const std::int64_t elapsed = std::min((time - motion.start).count(), motion.duration.count());
    if (elapsed >= motion.duration.count()) return motion.to;
    const std::int64_t distance = std::int64_t{motion.to} - motion.from;
    return static_cast<std::int32_t>(motion.from + distance * elapsed / motion.duration.count());
}

// One report every kReportInterval, the last one at the end of the homing (a shorter step).
int Controller::ReportsOf(const Motion& motion) {
    // Rounds up: a homing of 500 with an interval of 200 gives (500 + 199) / 200 = 3 reports, due
    // at 200, 400 and 500.
    const auto interval = kReportInterval.count();
    return static_cast<int>(
        std::max<SimTime::rep>(1, (motion.duration.count() + interval - 1) / interval));
}

SimTime Controller::ReportDue(const Motion& motion, int report) {
    return motion.start + std::min(kReportInterval * report, motion.duration);
}

// The speed is read once, when the homing starts; changing the parameter later does not alter a
// homing in progress. An unset, unreadable or non-positive speed falls back to kHomingTime.
SimTime Controller::HomingTime(Axis axis, std::int32_t from, std::int32_t to) const {
    if (!speedParam_) return kHomingTime;
    const std::optional<std::string> speed =
        Param(std::string(1, AxisLetter(axis)) + "_" + *speedParam_);
    const std::optional<std::int32_t> pulses = speed ? ParsePulses(*speed) : std::nullopt;
    if (!pulses || *pulses <= 0) return kHomingTime;
    // Widened before subtracting, since two 32-bit positions can lie further apart than 32 bits
    // hold. The time is rounded up: 1000 pulses at 300 per second take 3334 ms.
    const std::int64_t distance = std::abs(std::int64_t{to} - from);
    // At least a millisecond, so that the homing still reports once.
    return SimTime(std::max<std::int64_t>(1, (distance * 1000 + *pulses - 1) / *pulses));
}

void Controller::HandleItem(std::string_view item, std::vector<std::string>& out) {
    // The order matters: the first two compare the whole item, while HandleParam matches by prefix
    // and would take any item that begins with a parameter's name.
    if (HandleFixed(item, out) || HandleOutput(item, out) || HandleParam(item, out)) return;
    out.push_back(ErrorPacket("unknown command", item));
}

bool Controller::HandleFixed(std::string_view item, std::vector<std::string>& out) {
    if (item == NameOf(kGetPos)) {
        for (const Axis axis : kAxes)
            out.push_back(PositionPacket(axis, Position(axis)));
    } else if (item == NameOf(kGetAll)) {
        ReportAll(out);
    } else if (item == NameOf(kEStopOn)) {
        StopAll(out);
        eStop_ = true;
    } else if (item == NameOf(kEStopOff)) {
        eStop_ = false;
    } else if (item == NameOf(kReset)) {
        // The inputs are compared around the clearing of the outputs, so a reset is answered only
        // if it changes them. Forced inputs survive it; homings end without a final report, and
        // homes and parameters are cleared.
        const std::array<bool, kInputCount> before = Inputs();
        outputs_ = {};
        if (Inputs() != before) out.push_back(InputReport(Inputs()));
        axes_ = {};
        eStop_ = false;
    } else {
        for (const Axis axis : kAxes) {
            if (item != NameOf(HomeCommand(axis))) continue;
            if (eStop_) {
                out.push_back(ErrorPacket("emergency stop", item, " refused"));
                return true;
            }
            AxisState& state = StateOf(axis);
            // A home command during a homing starts afresh from where the axis is now, not from
            // its last report.
            const std::int32_t from = PositionAt(state, now_);
            state.motion = Motion{from, state.home, now_, 0, HomingTime(axis, from, state.home)};
            return true;
        }
        return false;
    }
    return true;
}

bool Controller::HandleOutput(std::string_view item, std::vector<std::string>& out) {
    for (int n = 1; n <= kOutputCount; ++n) {
        for (const bool on : {true, false}) {
            if (item != NameOf(OutputCommand(n, on))) continue;
            SetOutput(n, on, out);
            return true;
        }
    }
    return false;
}

// The value follows the name directly, with no separator. The name alone is a valid item for a
// plain parameter and stores an empty value.
bool Controller::HandleParam(std::string_view item, std::vector<std::string>& out) {
    for (const Axis axis : kAxes) {
        if (item.empty() || item.front() != AxisLetter(axis)) continue;
        const AxisParam* match = nullptr;
        std::size_t matchLength = 0;
        for (const AxisParam& param : AxisParams()) {
            if (param.suffix.empty() || !RowServes(param, axis)) continue;
            const std::string name = ParamName(axis, param);
            // The longest name wins, so a name that begins with another parameter's name is not
            // mistaken for the shorter one plus a value.
            if (name.size() > matchLength && item.starts_with(name)) {
                match = &param;
                matchLength = name.size();
            }
        }
        if (match == nullptr) return false;

        AxisState& state = StateOf(axis);
        const std::string_view value = item.substr(matchLength);
        if (match->suffix == "setPos") {
            const std::optional<std::int32_t> pulses = ParsePulses(value);
            // Checked before the value, so during an emergency stop even a malformed number is
            // answered with the refusal.
            if (eStop_) {
                out.push_back(ErrorPacket("emergency stop", item, " refused"));
            } else if (!pulses) {
                out.push_back(ErrorPacket("bad value", item));
            } else {
                // A new coordinate for the axis where it stands: a homing in progress ends.
                state.motion.reset();
                state.position = *pulses;
            }
            return true;
        }
        if (match->suffix == "setZERO") {
            const std::optional<std::int32_t> pulses = ParsePulses(value);
            if (!pulses) {
                out.push_back(ErrorPacket("bad value", item));
                return true;
            }
            // A homing in progress keeps the target it was started with; the new home applies from
            // the next one. The text is also stored below, as for other parameters.
            state.home = *pulses;
        }
        state.params[static_cast<std::size_t>(match->row - 1)] = std::string(value);
        return true;
    }
    return false;
}

// Expects n from 1 to kOutputCount, as HandleOutput passes it; the index is not checked. Switching
// an output whose input is forced changes no input and sends nothing.
void Controller::SetOutput(int n, bool on, std::vector<std::string>& out) {
    const std::array<bool, kInputCount> before = Inputs();
    outputs_[static_cast<std::size_t>(n - 1)] = on;
    if (Inputs() != before) out.push_back(InputReport(Inputs()));
}

// Only moves the clock: homing reports that fell due wait for the next Advance, which still gives
// them in order with their own positions.
std::optional<std::string> Controller::ForceInput(int n, bool on, SimTime now) {
    Touch(now);
    const std::array<bool, kInputCount> before = Inputs();
    forcedInputs_.at(static_cast<std::size_t>(n - 1)) = on;
    if (Inputs() == before) return std::nullopt;
    return InputReport(Inputs());
}

// Each input follows the output of the same number unless a forced value overrides it.
std::array<bool, kInputCount> Controller::Inputs() const {
    std::array<bool, kInputCount> inputs{};
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = forcedInputs_[i].value_or(outputs_[i]);
    return inputs;
}

// Only axes that were homing are reported, each once at the place where it stopped; their
// remaining reports are dropped.
void Controller::StopAll(std::vector<std::string>& out) {
    for (const Axis axis : kAxes) {
        AxisState& state = StateOf(axis);
        if (!state.motion) continue;
        state.position = PositionAt(state, now_);
        state.motion.reset();
        out.push_back(PositionPacket(axis, state.position));
    }
}

void Controller::ReportAll(std::vector<std::string>& out) const {
    out.push_back(Packet(eStop_ ? "E_STOP=ON;" : "E_STOP=OFF;"));
    for (const Axis axis : kAxes) {
        const AxisState& state = StateOf(axis);
        std::string text(1, AxisLetter(axis));
        text.append("_STATE pos=").append(std::to_string(Position(axis)));
        text.append(";home=").append(std::to_string(state.home));
        text.append(";moving=").append(OnOff(state.motion.has_value())).append(";");
        out.push_back(Packet(text));
        for (const AxisParam& param : AxisParams()) {
            const auto& value = state.params[static_cast<std::size_t>(param.row - 1)];
            if (value) out.push_back(Packet(ParamName(axis, param) + "=" + *value + ";"));
        }
    }
    std::string outputs;
    for (int n = 1; n <= kOutputCount; ++n)
        outputs.append("Out" + std::to_string(n) + "=" + OnOff(Output(n)) + ";");
    out.push_back(Packet(outputs));
    out.push_back(InputReport(Inputs()));
}

std::int32_t Controller::Position(Axis axis) const { return PositionAt(StateOf(axis), now_); }

std::int32_t Controller::Home(Axis axis) const { return StateOf(axis).home; }

bool Controller::Moving(Axis axis) const { return StateOf(axis).motion.has_value(); }

bool Controller::Output(int n) const { return outputs_.at(static_cast<std::size_t>(n - 1)); }

bool Controller::Input(int n) const { return Inputs().at(static_cast<std::size_t>(n - 1)); }

// Empty both for an unknown name and for a parameter not yet set. "setPos" also stays empty, since
// HandleParam moves the axis without storing the text.
std::optional<std::string> Controller::Param(std::string_view name) const {
    for (const Axis axis : kAxes) {
        for (const AxisParam& param : AxisParams()) {
            if (param.suffix.empty() || !RowServes(param, axis) || ParamName(axis, param) != name)
                continue;
            return StateOf(axis).params[static_cast<std::size_t>(param.row - 1)];
        }
    }
    return std::nullopt;
}

} // namespace kavrel::sim
