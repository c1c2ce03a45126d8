// kavrel-sim: a virtual five-axis controller on a pseudo-terminal (see options.cpp for usage).

#include "base/end_signals.h"
#include "base/whole_file.h"
#include "link/line_record.h"
#include "sim/options.h"
#include "sim/pty_link.h"
#include "sim/simulator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// A script or a record, read as the console reads its files: only a regular file of at most
// kavrel::kMaxWholeFileSize, so that a folder, a FIFO or a device never holds the simulator up
// or fills its memory; its content is handed to reader. Throws with the file and the reason,
// "line N: " and the reader's reason for a malformed file.
template <class Reader> auto ReadWith(const std::string& path, Reader reader) {
    const kavrel::FileContent file = kavrel::ReadWholeFile(path);
    if (file.outcome == kavrel::ReadOutcome::Missing)
        throw std::runtime_error(path + ": " + std::strerror(ENOENT));
    if (file.outcome == kavrel::ReadOutcome::Unreadable)
        throw std::runtime_error(path + ": " + file.reason);
    try {
        return reader(file.content);
    } catch (const std::invalid_argument& failure) {
        throw std::runtime_error(path + ": " + failure.what());
    }
}

// The replay's outcome on stdout, after the link's line: each difference, then the count, and
// for a replay that ended before the record did, how far it came.
int ReportReplay(const kavrel::sim::Simulator& simulator, kavrel::sim::Simulator::End end) {
    const std::vector<std::string>& differences = simulator.ReplayDifferences();
    for (const std::string& difference : differences)
        std::printf("difference: %s\n", difference.c_str());
    std::printf("replay: %zu difference%s", differences.size(), differences.size() == 1 ? "" : "s");
    if (end != kavrel::sim::Simulator::End::Replayed) {
        std::printf(" in %zu of %zu commands (stopped before its end)\n",
                    simulator.ReplayCompared(), simulator.ReplayCommands());
        return 4;
    }
    std::printf("\n");
    return differences.empty() ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kavrel::sim;
    std::string error;
    const std::optional<Options> options = ParseOptions(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)), error);
    if (!options) {
        std::fprintf(stderr, "kavrel-sim: %s\n%.*s", error.c_str(), static_cast<int>(kUsage.size()),
                     kUsage.data());
        return 2;
    }
    if (options->help) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }
    kavrel::EndSignals endSignals;
    if (!endSignals.Catch()) {
        std::perror("kavrel-sim: cannot catch signals");
        return 1;
    }
    try {
        // The files are read before the line is made, so a bad one leaves no link behind.
        std::optional<Script> script;
        if (!options->script.empty())
            script = ReadWith(options->script,
                              [](const std::string& text) { return ParseScript(text); });
        std::optional<std::vector<kavrel::LineRecordEntry>> record;
        if (!options->replay.empty())
            record = ReadWith(options->replay,
                              [](const std::string& text) { return kavrel::ParseRecord(text); });
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, std::fclose);
        if (!options->trace.empty()) {
            trace.reset(std::fopen(options->trace.c_str(), "w"));
            if (!trace) throw std::runtime_error(options->trace + ": " + std::strerror(errno));
        }
        const auto traceFailed = [&options](int code) {
            return std::runtime_error(options->trace + ": " + std::strerror(code));
        };
        PtyLink link(options->link);
        Simulator simulator(*options, link);
        if (script) simulator.UseScript(std::move(*script));
        if (record) simulator.UseReplay(std::move(*record));
        if (trace && !simulator.TraceTo(trace.get())) throw traceFailed(simulator.TraceError());
        std::printf("%s\n", link.LinkPath().c_str());
        std::fflush(stdout);
        const Simulator::End end = simulator.Run(endSignals.ReadEnd());
        if (end == Simulator::End::TraceFailed) throw traceFailed(simulator.TraceError());
        if (end == Simulator::End::HungUp) std::fprintf(stderr, "kavrel-sim: line hung up\n");
        if (options->noise)
            std::fprintf(stderr, "kavrel-sim: noise swallowed %llu packets\n",
                         static_cast<unsigned long long>(simulator.NoiseSwallowed()));
        return options->replay.empty() ? 0 : ReportReplay(simulator, end);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrel-sim: %s\n", e.what());
        return 1;
    }
}
