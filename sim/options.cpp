/*
 * Turns the words after the program name into an Options, or into a one-line reason for refusing
 * them. ParseOptions lets getopt_long split the words, converts each value as it comes, using
 * ReadCount and ReadSeconds for the numbers, and returns at the first fault. The rule that joins
 * several options waits until the loop has seen them all. getopt_long keeps its place in global
 * variables, so two calls must not overlap.
 */
#include "sim/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <getopt.h>
#include <vector>

namespace kavrel::sim {

// The defaults named in this text, ./ttyKAVREL and 1, are typed by hand and repeat the
// initialisers of Options, so a change to one needs the other.
const std::string_view kUsage =
    "usage: kavrel-sim [--link PATH] [--flood N] [--noise] [--seed S] [--hangup-after SECONDS]\n"
    "                  [--trace FILE] [--script FILE] [--replay FILE]\n"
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
    "  --trace FILE           write what the console sends into FILE as a line record\n"
    "                         (docs/line-record.md), as it comes\n"
    "  --script FILE          timed and triggered faults from FILE (docs/sim-script.md)\n"
    "  --replay FILE          play the controller's side of the line record FILE instead of\n"
    "                         the simulated controller: each recorded reply goes out after\n"
    "                         the command it followed, with its recorded delay, and what the\n"
    "                         console sends is compared with the record, the record's times\n"
    "                         counted from the console's first command; ends when the record\n"
    "                         is played and the line has been quiet for 3 seconds, or when\n"
    "                         the console sends nothing for 3 seconds past a command's\n"
    "                         recorded time, then prints the differences\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 after a signal, a hang-up or a replay without differences, 1 when the\n"
    "terminal, the link or a file cannot be made, read or written (the trace), 2 on a usage\n"
    "error, 3 when a replay found differences, 4 when a signal or a hang-up ended a replay\n"
    "before the record's end.\n";

namespace {

// For an unsigned type from_chars takes digits only, so "-1", "+1" and " 1" fail, as does a number
// beyond 64 bits. The ptr test refuses a tail, as in "12x". The limit is checked after the value
// is stored: 2147483648 against kMaxFlood returns false but leaves value changed, so a caller must
// discard it on failure.
bool ReadCount(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return !text.empty() && ec == std::errc() && ptr == end && value <= max;
}

bool ReadSeconds(const std::string& text, std::chrono::milliseconds& value) {
    // strtod by itself would skip leading spaces and accept a sign, "inf" or "nan"; asking for a
    // digit first shuts these out. It also means half a second is written "0.5", not ".5".
    if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return false;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The bound of 1e9 seconds keeps the product below at 1e12 or less, which llround can return.
    // "2.5" becomes 2500 ms and "0.0004" rounds to 0.
    if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds > 1e9) return false;
    value = std::chrono::milliseconds(std::llround(seconds * 1000));
    return true;
}

} // namespace

std::optional<Options> ParseOptions(std::span<const char* const> args, std::string& error) {
    // The codes 1 to 9 stay clear of what getopt_long itself returns: -1 at the end, ':' (58) and
    // '?' (63).
    enum : int { kLink = 1, kFlood, kNoise, kSeed, kHangupAfter, kTrace, kReplay, kScript, kHelp };
    static const option kLongOptions[] = {
        {"link", required_argument, nullptr, kLink},
        {"flood", required_argument, nullptr, kFlood},
        {"noise", no_argument, nullptr, kNoise},
        {"seed", required_argument, nullptr, kSeed},
        {"hangup-after", required_argument, nullptr, kHangupAfter},
        {"trace", required_argument, nullptr, kTrace},
        {"replay", required_argument, nullptr, kReplay},
        {"script", required_argument, nullptr, kScript},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long wants the program name in front and may reorder what follows; it gets a copy.
    std::vector<char*> argv{const_cast<char*>("kavrel-sim")};
    for (const char* arg : args)
        argv.push_back(const_cast<char*>(arg));
    // The array ends in a null pointer as a real argv does, and argc leaves it out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    Options options;
    opterr = 0; // the reasons go to `error`, not to stderr
    optind = 0; // starts afresh on every call
    // "+": stop at the first argument that is not an option; ":": a missing value is told
    // apart from an unknown option.
    int index = -1;
    for (int code; (code = getopt_long(argc, argv.data(), "+:", kLongOptions, &index)) != -1;) {
        // The last word consumed. For "--seed=x" that is the whole word, and for "--seed" at the
        // end of the line it is the option itself, which the ':' case relies on.
        const std::string name = argv[static_cast<std::size_t>(optind - 1)];
        // optarg is null for the options without a value, and a string must not be built from
        // null.
        const std::string value = optarg ? optarg : "";
        switch (code) {
        case kHelp:
            // The loop goes on after --help, so "--help --flood x" is still an error.
            options.help = true;
            break;
        case kNoise:
            options.noise = true;
            break;
        case kLink:
            if (value.empty()) {
                error = "--link needs a path";
                return std::nullopt;
            }
            // A repeated option overwrites the earlier value: "--link a --link b" leaves b.
            options.link = value;
            break;
        case kTrace:
        case kReplay:
        case kScript: {
            if (value.empty()) {
                // By the table's name: the word before optind is the value, not the option,
                // when the value came as a word of its own.
                error = std::string("--") + kLongOptions[index].name + " needs a file";
                return std::nullopt;
            }
            (code == kTrace    ? options.trace
             : code == kReplay ? options.replay
                               : options.script) = value;
            break;
        }
        case kFlood:
        case kSeed: {
            // Both options are plain counts and differ only in the limit and the field they fill.
            const bool flood = code == kFlood;
            if (!ReadCount(value, flood ? kMaxFlood : UINT64_MAX,
                           flood ? options.flood : options.seed)) {
                error = std::string(flood ? "--flood" : "--seed") + ": not a count: " + value;
                return std::nullopt;
            }
            break;
        }
        case kHangupAfter: {
            // Read into a local first, so that hangupAfter is set only by a valid value.
            // "--hangup-after 0" sets it to 0 ms, which is not the same as leaving it unset.
            std::chrono::milliseconds after{};
            if (!ReadSeconds(value, after)) {
                error = "--hangup-after: not a number of seconds: " + value;
                return std::nullopt;
            }
            options.hangupAfter = after;
            break;
        }
        case ':':
            error = name + " needs a value";
            return std::nullopt;
        // Besides unknown names, '?' comes for "--noise=1" and for an ambiguous abbreviation:
        // getopt_long accepts a unique prefix such as "--fl", but "--s" fits both seed and script.
        default:
            error = "unknown argument or a flag given a value: " + name;
            return std::nullopt;
        }
    }
    // Words are left over when the loop stopped at a non-option or at "--". In "foo --noise" it is
    // foo that gets reported, and --noise is never looked at.
    if (optind < argc) {
        error = std::string("unknown argument: ") + argv[static_cast<std::size_t>(optind)];
        return std::nullopt;
    }
    // A replay plays the record's side of the line, nothing simulated besides.
    if (!options.replay.empty() &&
        (options.flood > 0 || options.noise || !options.script.empty())) {
        // Checked after the loop, so the order of the options does not matter. "--flood 0" passes,
        // since it asks for no packets.
        error = "--replay goes with neither --flood, --noise nor --script";
        return std::nullopt;
    }
    return options;
}

} // namespace kavrel::sim
