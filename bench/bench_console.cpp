// Measures the real console window on the current Qt platform:
//   bench_console startup   time from the start of main() to the window shown and painted
//   bench_console send20    CPU and wall time of twenty commands sent through SendCommand
//                           to a pseudo-terminal ("Reset" clicked twenty times)
//   bench_console drain [N] a pseudo-terminal peer writes N position packets (default
//                           200000) as fast as the console takes them; prints the drain
//                           rate, CPU seconds per MB, peak memory and the longest stall of
//                           the window's event loop while the flood runs
// The window runs in a temporary folder holding a parameter file that scales every axis 4000/5,
// with a real pseudo-terminal as its port.
// Prints one line of figures.

#include "support/console_fixture.h"

#include "console/receive_log_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <string>

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Startup(QElapsedTimer& sinceMain) {
    ConsoleFixture console;
    console.form().show();
    if (!QTest::qWaitForWindowExposed(&console.form())) return 1;
    QApplication::processEvents();
    std::printf("startup_ms %.1f\n", sinceMain.nsecsElapsed() / 1e6);
    return 0;
}

int Send20() {
    ConsoleFixture console;
    console.form().show();
    console.openPort();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 20; ++i) console.click("SpeedButton11");
    const double cpu = CpuSeconds() - cpuBefore;
    const qint64 ms = wall.elapsed();
    const qsizetype total = console.peer.read().size();
    std::printf("send20 wall_ms %lld cpu_ms %.1f bytes %lld\n", static_cast<long long>(ms), cpu * 1000,
                static_cast<long long>(total));
    return total == 20 * 8 ? 0 : 1;
}

int Drain(int count) {
    ConsoleFixture console;
    console.form().show();
    // The first paint of the window is not part of the flood.
    if (!QTest::qWaitForWindowExposed(&console.form())) return 1;
    console.openPort();
    auto* memo = console.get<kavrel::ReceiveLogView>("Memo");

    std::string flood;
    for (int i = 0; i < count; ++i) flood += "<" + std::string(1, "XYZAB"[i % 5]) + "_pos=" + std::to_string(100000 + i) + ";>";
    const std::size_t bytes = flood.size();

    // Longest gap between ticks of a 10 ms timer: how long a click would wait.
    QElapsedTimer tick, wall;
    qint64 longestStall = 0;
    QTimer stallProbe;
    QObject::connect(&stallProbe, &QTimer::timeout, &console.form(), [&] {
        const qint64 gap = tick.restart();
        if (gap > 50) std::fprintf(stderr, "stall %lld ms at %lld ms\n", static_cast<long long>(gap), static_cast<long long>(wall.elapsed()));
        longestStall = std::max(longestStall, gap);
    });

    const double cpuBefore = CpuSeconds();
    wall.start();
    tick.start();
    stallProbe.start(10);
    // The peer writes from a child process, so that the figures are the console's alone.
    const int master = console.peer.masterFd();
    const pid_t writer = fork();
    if (writer == 0) {
        std::size_t done = 0;
        while (done < flood.size()) {
            const ssize_t n = write(master, flood.data() + done, std::min<std::size_t>(65536, flood.size() - done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd pfd{master, POLLOUT, 0};
                poll(&pfd, 1, 100);
            }
        }
        _exit(0);
    }
    while (memo->lineCount() < count && wall.elapsed() < 120000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ms = wall.elapsed();
    const double cpu = CpuSeconds() - cpuBefore;
    stallProbe.stop();
    waitpid(writer, nullptr, 0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double mb = bytes / 1e6;
    std::printf("drain packets %d bytes %zu wall_s %.2f MB_per_s %.2f cpu_s_per_MB %.3f peak_rss_MB %.0f longest_stall_ms %lld lines %lld\n",
                count, bytes, ms / 1000.0, mb / (ms / 1000.0), cpu / mb, usage.ru_maxrss / 1024.0,
                static_cast<long long>(longestStall), static_cast<long long>(memo->lineCount()));
    return memo->lineCount() >= count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "startup";
    if (std::strcmp(mode, "startup") == 0) return Startup(sinceMain);
    if (std::strcmp(mode, "send20") == 0) return Send20();
    if (std::strcmp(mode, "drain") == 0) return Drain(argc > 2 ? std::atoi(argv[2]) : 200000);
    std::fprintf(stderr, "usage: bench_console startup|send20|drain [packets]\n");
    return 2;
}
