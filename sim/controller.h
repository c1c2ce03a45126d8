#pragma once
// The virtual five-axis controller's protocol state machine, without any I/O: received bytes
// go in with the current time, framed reply packets come out, and timed reports (homing
// positions) come out as time is advanced. The pseudo-terminal loop of kavrel-sim drives it;
// tests drive it directly.
//
// The controller's side of the line:
//   "<getPos;>"            five packets "<X_pos=N;>" to "<B_pos=N;>", N in pulses.
//   "<GET_ALL;>"           "<E_STOP=OFF;>" (or ON); per axis "<X_STATE pos=N;home=H;moving=0;>"
//                          and one "<X_MIN_SPEED=250;>" per stored parameter, in table order;
//                          "<Out1=0;...;Out16=0;>"; last the input report.
//   parameter items        "X_MIN_SPEED250;" stored as text per axis; "X_setZERO" also sets the
//                          home position and "X_setPos" the position (whole pulses, signed
//                          32-bit, else "<ERR bad value: ...;>"). setPos is not stored.
//   "<X_goHOME;>"          the axis moves to its home position in one second, reporting its
//                          position every 100 ms, the last report exactly the home position.
//   "<setOutN;>", "<resetOutN;>"
//                          output N switches; input N follows it (a loop-back plug) and every
//                          change of the inputs sends "<In1=v;...;In16=v;>".
//   "<E_STOP_ON;>"         stops every moving axis (reporting where it stopped) and refuses
//                          homing and setPos ("<ERR emergency stop: X_goHOME refused;>") until
//                          "<E_STOP_OFF;>".
//   "<RESET;>"             the power-on state: positions and homes 0, parameters cleared,
//                          outputs off (reported when inputs change), e-stop off.
// A packet is a sequence of items, each ended by ";"; every item is handled in order. An item
// that is no command, and text after the last ";", get "<ERR unknown command: ...;>" with the
// text made printable and cut to kErrorTextLimit bytes. Bytes outside frames are ignored, so
// the CR LF of a raw command sent with a line end does nothing.

#include "axes/axis_table.h"
#include "link/commands.h"
#include "link/framer.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::sim {

// Time since the simulator started.
using SimTime = std::chrono::milliseconds;

class Controller {
public:
    static constexpr SimTime kHomingTime{1000};
    static constexpr SimTime kReportInterval{100};
    static constexpr std::size_t kErrorTextLimit = 64;

    // Frames a batch of received bytes and handles every complete packet in it. Returns the
    // framed reply packets in order: first the timed reports due by `now`, then the replies
    // to each packet. Never throws on any input; memory stays bounded by the framer's limit.
    std::vector<std::string> Receive(std::string_view bytes, SimTime now);

    // Handles the text of one packet (frame characters removed), after the timed reports due
    // by `now`, which come first in the result.
    std::vector<std::string> Handle(std::string_view packet, SimTime now);

    // The timed reports due by `now`, in time order (axes X to B at the same instant). A time
    // earlier than one given before counts as that earlier-given time.
    std::vector<std::string> Advance(SimTime now);

    // When the next timed report is due, or nothing when no axis moves.
    std::optional<SimTime> NextDue() const;

    // Switches input n (1 to kInputCount) by itself, as a sensor or an end stop does: it no
    // longer follows output n. Returns the input report when the inputs changed, else nothing.
    std::optional<std::string> ForceInput(int n, bool on, SimTime now);

    // Homing takes |distance| / speed seconds, the speed being the homing axis's parameter of
    // this suffix ("MIN_SPEED") in pulses per second as last stored; kHomingTime while the
    // parameter is unset or no positive number. Reports still come every kReportInterval, the
    // last one at the end, exactly the home position. Nothing: always kHomingTime.
    void SetHomingSpeedParam(std::optional<std::string> suffix) { speedParam_ = std::move(suffix); }

    // Called for every item of a packet once it is handled, with the replies it gave, which
    // the callee may change (a fault script); not called for an unfinished item.
    std::function<void(std::string_view item, std::vector<std::string>& replies)> ItemHandled;

    // State as of the latest time given.
    std::int32_t Position(Axis axis) const;
    std::int32_t Home(Axis axis) const;
    bool Moving(Axis axis) const;
    bool Output(int n) const; // n from 1 to kOutputCount
    bool Input(int n) const;  // n from 1 to kInputCount; follows output n unless forced
    bool EStop() const { return eStop_; }
    // The stored text of a parameter ("X_MIN_SPEED"), or nothing when it was never set since
    // power-on or the last reset, or is no parameter of that axis.
    std::optional<std::string> Param(std::string_view name) const;
    // Packets handled so far, whatever they held.
    std::uint64_t PacketsHandled() const { return packetsHandled_; }

private:
    struct Motion {
        std::int32_t from;
        std::int32_t to;
        SimTime start;
        int reported;     // reports sent so far
        SimTime duration; // kHomingTime, or derived from the homing speed
    };
    struct AxisState {
        std::int32_t position = 0;
        std::int32_t home = 0;
        std::optional<Motion> motion;
        std::array<std::optional<std::string>, kRowCount> params; // by row - 1
    };

    void Touch(SimTime now);
    SimTime HomingTime(Axis axis, std::int32_t from, std::int32_t to) const;
    static int ReportsOf(const Motion& motion);
    static SimTime ReportDue(const Motion& motion, int report);
    std::array<bool, kInputCount> Inputs() const;
    void DueReports(std::vector<std::string>& out);
    void HandleItem(std::string_view item, std::vector<std::string>& out);
    bool HandleFixed(std::string_view item, std::vector<std::string>& out);
    bool HandleOutput(std::string_view item, std::vector<std::string>& out);
    bool HandleParam(std::string_view item, std::vector<std::string>& out);
    void SetOutput(int n, bool on, std::vector<std::string>& out);
    void ReportAll(std::vector<std::string>& out) const;
    void StopAll(std::vector<std::string>& out);
    std::int32_t PositionAt(const AxisState& state, SimTime time) const;
    AxisState& StateOf(Axis axis) { return axes_[static_cast<std::size_t>(AxisIndex(axis))]; }
    const AxisState& StateOf(Axis axis) const {
        return axes_[static_cast<std::size_t>(AxisIndex(axis))];
    }

    std::array<AxisState, 5> axes_;
    std::array<bool, kOutputCount> outputs_{};
    std::array<std::optional<bool>, kInputCount> forcedInputs_{};
    std::optional<std::string> speedParam_;
    bool eStop_ = false;
    SimTime now_{0};
    std::uint64_t packetsHandled_ = 0;
    PacketFramer framer_;
};

// "<X_pos=N;>": the position packet of an axis.
std::string PositionPacket(Axis axis, std::int64_t pulses);

// "<In1=v;In2=v;...;In16=v;>" with v "1" or "0".
std::string InputReport(const std::array<bool, kInputCount>& inputs);

// The text fit for an error packet: bytes 32 to 126 (but ">") and the code page's letters
// from 128 up stay, every other byte becomes "\xNN" (upper-case hex); text beyond `limit`
// source bytes is cut and marked by "...".
std::string Printable(std::string_view text, std::size_t limit);

// A whole number of pulses: an optional "-" and decimal digits within the signed 32-bit
// range, nothing else. Nothing for any other text, empty included.
std::optional<std::int32_t> ParsePulses(std::string_view text);

} // namespace kavrel::sim
