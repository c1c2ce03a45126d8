#pragma once
// The simulator's event loop: bytes from the line go to the controller, its replies (with
// noise mixed in when asked for) and the flood go back out as fast as the line takes them,
// timed reports go out when due, and a hang-up is staged when asked for. One thread, one
// poll() over the line and a stop descriptor.

#include "link/line_record.h"
#include "sim/controller.h"
#include "sim/noise.h"
#include "sim/options.h"
#include "sim/pty_link.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::sim {

class Simulator {
public:
    Simulator(const Options& options, PtyLink& link);

    // Writes what the console sends to `trace` as a line record (the header first), flushed
    // after every line. The caller keeps the file open.
    void TraceTo(std::FILE* trace);

    enum class End { Stopped, HungUp };
    // Serves the line until `stopFd` becomes readable (returns Stopped) or the hang-up time
    // of the options has come (hangs the line up, returns HungUp). A line that fails (EIO
    // while no one holds it, say) is tried again after a pause; bytes are never dropped.
    End Run(int stopFd);

    std::uint64_t NoiseSwallowed() const { return noise_ ? noise_->Swallowed() : 0; }

private:
    using Clock = std::chrono::steady_clock;

    SimTime Now() const;
    std::chrono::microseconds NowMicros() const;
    void Send(const std::vector<std::string>& packets);
    void RefillFlood();
    void OnReadable(SimTime now);
    void OnWritable();
    void Trace(LineDirection direction, std::string_view bytes);

    const Options options_;
    PtyLink& link_;
    Controller controller_;
    std::optional<NoiseMixer> noise_;
    Clock::time_point start_;
    std::string out_;
    std::uint64_t floodSent_ = 0;
    bool flooding_ = false;
    std::optional<SimTime> retryAt_; // set after a line failure

    std::FILE* trace_ = nullptr;
};

} // namespace kavrel::sim
