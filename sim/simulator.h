#pragma once
// The simulator's event loop: bytes from the line go to the controller (or, in a replay, to
// the record's comparison), its replies (with noise mixed in when asked for) and the flood go
// back out as fast as the line takes them, timed reports, scripted events and late replies go
// out when due, and a hang-up is staged when asked for. One thread, one poll() over the line
// and a stop descriptor.

#include "sim/controller.h"
#include "sim/noise.h"
#include "sim/options.h"
#include "sim/pty_link.h"
#include "sim/replay.h"
#include "sim/script.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::sim {

class Simulator {
public:
    // How long a replay waits on a quiet line before it ends: past the end of the record, or
    // past the recorded time of the console's next expected bytes.
    static constexpr SimTime kReplayQuiet{3000};

    Simulator(const Options& options, PtyLink& link);

    // Plays the script's events and reply rules.
    void UseScript(Script script);
    // Plays the record's controller side instead of the simulated controller.
    void UseReplay(std::vector<LineRecordEntry> record);
    // Writes what the console sends, and the line's hang-ups, to `trace` as a line record
    // (the header first), flushed after every line. The caller keeps the file open. False when
    // the header could not be written (TraceError says why); nothing is traced then.
    bool TraceTo(std::FILE* trace);
    // The errno of the trace's failed write; 0 while none failed.
    int TraceError() const { return traceError_; }

    enum class End { Stopped, HungUp, Replayed, TraceFailed };
    // Serves the line until `stopFd` becomes readable (returns Stopped), the hang-up time of
    // the options has come (hangs the line up, returns HungUp), a replay has ended
    // (Replayed; its differences are in ReplayDifferences), or a write to the trace has failed
    // (TraceFailed, at once: a trace with a gap would mislead). A line that fails (EIO while no
    // one holds it, say) is tried again after a pause; bytes are never dropped, but for those
    // due while a scripted hang-up keeps the line away.
    End Run(int stopFd);

    std::uint64_t NoiseSwallowed() const { return noise_ ? noise_->Swallowed() : 0; }
    const std::vector<std::string>& ReplayDifferences() const;
    // How many of the record's commands (sent entries) the replay has compared, of how many.
    std::size_t ReplayCompared() const { return replay_ ? replay_->Compared() : 0; }
    std::size_t ReplayCommands() const { return replay_ ? replay_->Commands() : 0; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timed {
        SimTime due;
        ScriptAction action;
    };
    struct LateReply {
        SimTime due;
        std::string packet;
    };

    SimTime Now() const;
    Micros NowMicros() const;
    void Send(const std::vector<std::string>& packets);
    void RefillFlood();
    void OnReadable(SimTime now);
    void OnWritable();
    void OnItem(std::string_view item, std::vector<std::string>& replies);
    void RunDueScript(SimTime now);
    void Perform(const ScriptAction& action, SimTime now);
    std::optional<SimTime> NextScriptDue() const;
    std::optional<SimTime> ReplayEnd() const;
    void Trace(LineDirection direction, std::string_view bytes);
    bool Write(std::string_view text); // to the trace; false (traceError_ set) when it fails

    const Options options_;
    PtyLink& link_;
    Controller controller_;
    std::optional<NoiseMixer> noise_;
    Clock::time_point start_;
    std::string out_;
    std::uint64_t floodSent_ = 0;
    bool flooding_ = false;
    std::optional<SimTime> retryAt_; // set after a line failure

    std::optional<Script> script_;
    std::vector<Timed> timed_;         // scripted actions not yet done
    std::vector<LateReply> late_;      // replies held back by a "late" rule
    std::optional<SimTime> downUntil_; // a scripted hang-up keeps the line away until then
    SimTime handling_{0};              // the time of the bytes the controller handles now

    std::optional<Replay> replay_;
    SimTime lastActivity_{0}; // a replay's last byte either way

    std::FILE* trace_ = nullptr;
    int traceError_ = 0;
};

} // namespace kavrel::sim
