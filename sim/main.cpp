// kavrel-sim: a virtual five-axis controller on a pseudo-terminal (see options.cpp for usage).

#include "sim/options.h"
#include "sim/pty_link.h"
#include "sim/simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

// Signals end the loop through a pipe, so that poll() wakes and the link is removed on the
// ordinary path.
void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

bool InstallStopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    std::signal(SIGPIPE, SIG_IGN);
    return true;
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
    if (!InstallStopSignals()) {
        std::perror("kavrel-sim: cannot catch signals");
        return 1;
    }
    try {
        std::FILE* trace = nullptr;
        {
            // The trace is made before the line, so a bad path leaves no link behind.
            if (!options->trace.empty()) {
                trace = std::fopen(options->trace.c_str(), "w");
                if (!trace) throw std::runtime_error(options->trace + ": " + std::strerror(errno));
            }
            PtyLink link(options->link);
            Simulator simulator(*options, link);
            if (trace) simulator.TraceTo(trace);
            std::printf("%s\n", link.LinkPath().c_str());
            std::fflush(stdout);
            const Simulator::End end = simulator.Run(stopPipe[0]);
            if (end == Simulator::End::HungUp) std::fprintf(stderr, "kavrel-sim: line hung up\n");
            if (options->noise)
                std::fprintf(stderr, "kavrel-sim: noise swallowed %llu packets\n",
                             static_cast<unsigned long long>(simulator.NoiseSwallowed()));
        } // the link goes here
        if (trace) std::fclose(trace);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrel-sim: %s\n", e.what());
        return 1;
    }
}
