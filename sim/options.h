#pragma once
// The command line of kavrel-sim.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrel::sim {

struct Options {
    std::string link = "./ttyKAVREL"; // symbolic link made to the pseudo-terminal's slave
    std::uint64_t flood = 0;          // position packets sent after the first command
    bool noise = false;
    std::uint64_t seed = 1;
    std::optional<std::chrono::milliseconds> hangupAfter;
    std::string trace;  // file for a record of what the console sent; empty: none
    std::string replay; // record to play the controller's side of; empty: the simulated controller
    std::string script; // file of scripted events; empty: none
    bool help = false;
};

inline constexpr std::uint64_t kMaxFlood = 2147483647; // flood values stay signed 32-bit

extern const std::string_view kUsage;

// Reads the arguments that follow the program name; every option takes "--name value" or
// "--name=value". Returns the options, or nothing with `error` set to the reason (an unknown
// option or argument, a missing value, a value out of range or not a number).
std::optional<Options> ParseOptions(std::span<const char* const> args, std::string& error);

} // namespace kavrel::sim
