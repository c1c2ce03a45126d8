#include "sim/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kavrel::sim {

const std::string_view kUsage =
    "usage: kavrel-sim [--link PATH] [--flood N] [--noise] [--seed S] [--hangup-after SECONDS]\n"
    "\n"
    "A virtual five-axis controller on a pseudo-terminal. Makes PATH (default ./ttyKAVREL) a\n"
    "symbolic link to the terminal, prints PATH on one line and serves until SIGINT, SIGTERM\n"
    "or SIGHUP, then removes the link.\n"
    "\n"
    "  --link PATH            the link to make; an old symbolic link there is replaced, any\n"
    "                         other file is left alone and the simulator stops\n"
    "  --flood N              after the first command received, also send N position packets\n"
    "                         as fast as the line takes them: packet k (1 to N) is "
    "\"<X_pos=k;>\",\n"
    "                         axes X, Y, Z, A, B in turn\n"
    "  --noise                mix junk between packets, NUL bytes into packets and, now and\n"
    "                         then, an unfinished packet (which swallows the next packet)\n"
    "  --seed S               seed of the noise (default 1): the same seed, the same noise\n"
    "  --hangup-after SECONDS close the line after that many seconds (a pulled cable), then\n"
    "                         exit\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 after a signal or a hang-up, 1 when the terminal or link cannot be made,\n"
    "2 on a usage error.\n";

namespace {

bool ReadCount(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return !text.empty() && ec == std::errc() && ptr == end && value <= max;
}

bool ReadSeconds(const std::string& text, std::chrono::milliseconds& value) {
    if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return false;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds > 1e9) return false;
    value = std::chrono::milliseconds(std::llround(seconds * 1000));
    return true;
}

} // namespace

std::optional<Options> ParseOptions(std::span<const char* const> args, std::string& error) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
            inlineValue = std::string(arg.substr(eq + 1));
            arg = arg.substr(0, eq);
        }
        const auto flag = [&]() {
            if (!inlineValue) return true;
            error = std::string(arg) + " takes no value";
            return false;
        };
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return std::string(args[++i]);
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        };

        if (arg == "--help") {
            if (!flag()) return std::nullopt;
            options.help = true;
        } else if (arg == "--noise") {
            if (!flag()) return std::nullopt;
            options.noise = true;
        } else if (arg == "--link") {
            const std::optional<std::string> path = value();
            if (!path) return std::nullopt;
            if (path->empty()) {
                error = "--link needs a path";
                return std::nullopt;
            }
            options.link = *path;
        } else if (arg == "--flood" || arg == "--seed") {
            const std::optional<std::string> text = value();
            if (!text) return std::nullopt;
            const bool flood = arg == "--flood";
            std::uint64_t& target = flood ? options.flood : options.seed;
            if (!ReadCount(*text, flood ? kMaxFlood : UINT64_MAX, target)) {
                error = std::string(arg) + ": not a count: " + *text;
                return std::nullopt;
            }
        } else if (arg == "--hangup-after") {
            const std::optional<std::string> text = value();
            if (!text) return std::nullopt;
            std::chrono::milliseconds after{};
            if (!ReadSeconds(*text, after)) {
                error = "--hangup-after: not a number of seconds: " + *text;
                return std::nullopt;
            }
            options.hangupAfter = after;
        } else {
            error = "unknown argument: " + std::string(args[i]);
            return std::nullopt;
        }
    }
    return options;
}

} // namespace kavrel::sim
