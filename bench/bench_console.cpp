// Measures the real console window on the current Qt platform:
//   bench_console startup   time from the start of main() to the window shown and painted
//   bench_console send20    CPU and wall time of twenty commands sent through SendCommand
//                           to a pseudo-terminal ("Reset" clicked twenty times)
//   bench_console drain [N] a pseudo-terminal peer writes N position packets (default
//                           200000) as fast as the console takes them; prints the drain
//                           rate, CPU seconds per MB, peak memory and the longest stall of
//                           the window's event loop while the flood runs
//   bench_console drain-record [N]  the same with a record of the line in progress, then
//                           checks that the record holds every byte of the flood
//   bench_console memory [MB]    the receive log pane alone fed MB megabytes (default 200) of
//                           position lines in slices of 5000: memory per byte shown while
//                           the log grows, and the memory and text kept at the end
//   bench_console trickle [S]    a pseudo-terminal peer sends 2,000 bytes a second of position
//                           packets for S seconds (default 10), once with the receive log
//                           filled to its budget and once after "Clean": the share of a
//                           core the console spends on the trickle in each case
// The window runs in a temporary folder holding a parameter file that scales every axis 4000/5,
// with a real pseudo-terminal as its port.
// Prints one line of figures.

#include "support/console_fixture.h"

#include "console/receive_log_view.h"
#include "link/line_record.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    for (int i = 0; i < 20; ++i)
        console.click("SpeedButton11");
    const double cpu = CpuSeconds() - cpuBefore;
    const qint64 ms = wall.elapsed();
    const qsizetype total = console.peer.read().size();
    std::printf("send20 wall_ms %lld cpu_ms %.1f bytes %lld\n", static_cast<long long>(ms),
                cpu * 1000, static_cast<long long>(total));
    return total == 20 * 8 ? 0 : 1;
}

// Every byte the record holds as received, run together.
std::string RecordedReceived(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::string received;
    for (const kavrel::LineRecordEntry& entry : kavrel::ParseRecord(file.readAll().toStdString()))
        if (entry.direction == kavrel::LineDirection::Received) received += entry.bytes;
    return received;
}

int Drain(int count, bool record) {
    ConsoleFixture console;
    console.form().show();
    // The first paint of the window is not part of the flood.
    if (!QTest::qWaitForWindowExposed(&console.form())) return 1;
    const QString recordPath = console.folder() + "/line.txt";
    if (record) console.form().StartRecording(recordPath);
    console.openPort();
    auto* memo = console.get<kavrel::ReceiveLogView>("Memo");

    std::string flood;
    for (int i = 0; i < count; ++i)
        flood += "<" + std::string(1, "XYZAB"[i % 5]) + "_pos=" + std::to_string(100000 + i) + ";>";
    const std::size_t bytes = flood.size();

    // Longest gap between ticks of a 10 ms timer: how long a click would wait.
    QElapsedTimer tick, wall;
    qint64 longestStall = 0;
    QTimer stallProbe;
    QObject::connect(&stallProbe, &QTimer::timeout, &console.form(), [&] {
        const qint64 gap = tick.restart();
        if (gap > 50)
            std::fprintf(stderr, "stall %lld ms at %lld ms\n", static_cast<long long>(gap),
                         static_cast<long long>(wall.elapsed()));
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
            const ssize_t n = write(master, flood.data() + done,
                                    std::min<std::size_t>(65536, flood.size() - done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd pfd{master, POLLOUT, 0};
                poll(&pfd, 1, 100);
            }
        }
        _exit(0);
    }
    while (memo->lineCount() < count && wall.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ms = wall.elapsed();
    const double cpu = CpuSeconds() - cpuBefore;
    stallProbe.stop();
    waitpid(writer, nullptr, 0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double mb = bytes / 1e6;
    std::printf("drain packets %d bytes %zu wall_s %.2f MB_per_s %.2f cpu_s_per_MB %.3f "
                "peak_rss_MB %.0f longest_stall_ms %lld lines %lld\n",
                count, bytes, ms / 1000.0, mb / (ms / 1000.0), cpu / mb, usage.ru_maxrss / 1024.0,
                static_cast<long long>(longestStall), static_cast<long long>(memo->lineCount()));
    if (record) {
        console.form().StopRecording();
        const bool whole = RecordedReceived(recordPath) == flood;
        std::printf("record %s size_MB %.1f\n", whole ? "whole" : "INCOMPLETE",
                    QFile(recordPath).size() / 1e6);
        if (!whole) return 1;
    }
    return memo->lineCount() >= count ? 0 : 1;
}

struct ShownPane {
    kavrel::ReceiveLogView view;
    ShownPane() {
        view.resize(145, 353); // as in the window
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) qFatal("the pane was not shown");
    }
};

// Resident memory now, not the peak: what the log holds after it has dropped old lines.
double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1e6);
}

int Memory(int megabytes) {
    ShownPane pane;
    kavrel::ReceiveLogView& view = pane.view;
    QApplication::processEvents();
    const double before = ResidentMB();
    const double total = megabytes * 1e6;
    double fed = 0, perByteAt32 = 0;
    qint64 n = 0;
    while (fed < total) {
        QString slice;
        for (int i = 0; i < 5000; ++i, ++n)
            slice += (i ? QStringLiteral("\n") : QString()) + QChar(u"XYZAB"[n % 5]) +
                     QStringLiteral("_pos=") + QString::number(100000 + n % 900000) + u';';
        fed += slice.size() - 4999;
        view.appendLines(slice);
        if (perByteAt32 == 0 && fed >= 32e6) perByteAt32 = (ResidentMB() - before) * 1e6 / fed;
    }
    QApplication::processEvents();
    qint64 kept = 0;
    for (qsizetype i = 0; i < view.lineCount(); ++i)
        kept += view.lineLength(i);
    std::printf(
        "memory fed_MB %.0f bytes_per_byte_shown_at_32MB %.2f kept_lines %lld kept_text_MB %.1f "
        "log_resident_MB %.1f\n",
        fed / 1e6, perByteAt32, static_cast<long long>(view.lineCount()), kept / 1e6,
        ResidentMB() - before);
    return 0;
}

// CPU share of one core while the peer sends `seconds` seconds of position packets at 2,000
// bytes a second, one byte at a time, to the shown window.
double TrickleCpuShare(ConsoleFixture& console, int seconds) {
    const int master = console.peer.masterFd();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const pid_t writer = fork();
    if (writer == 0) {
        QElapsedTimer clock;
        clock.start();
        // One byte a write, as a slow controller or a USB adapter with a short latency timer
        // hands them over: every byte is a read of its own.
        std::string stream;
        for (int i = 0; stream.size() < 2000u * static_cast<unsigned>(seconds); ++i)
            stream += "<X_pos=" + std::to_string(1000000 + i % 9000000) + ";>";
        for (std::size_t at = 0; at < stream.size() && clock.elapsed() < seconds * 1000; ++at) {
            [[maybe_unused]] const ssize_t n = write(master, stream.data() + at, 1);
            const qint64 due = static_cast<qint64>(at + 1) * 1000000 / 2000;
            const qint64 now = clock.nsecsElapsed() / 1000;
            if (due > now) usleep(static_cast<useconds_t>(due - now));
        }
        _exit(0);
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    waitpid(writer, nullptr, 0);
    return (CpuSeconds() - cpuBefore) / (wall.elapsed() / 1000.0);
}

int Trickle(int seconds, bool emptyLines) {
    ConsoleFixture console;
    console.form().show();
    if (!QTest::qWaitForWindowExposed(&console.form())) return 1;
    console.openPort();
    auto* memo = console.get<kavrel::ReceiveLogView>("Memo");
    std::string slice;
    for (int i = 0; i < 5000; ++i)
        slice += (i ? "\n" : "") +
                 (emptyLines ? std::string() : "X_pos=" + std::to_string(1000000 + i) + ';');
    for (qsizetype filled = 0; filled < kavrel::ReceiveLogView::kTextBudget;
         filled += static_cast<qsizetype>(slice.size()) + 1)
        memo->appendLines(slice);
    QApplication::processEvents();
    const qsizetype fullLines = memo->lineCount();
    const double fullMB = ResidentMB();
    const double full = TrickleCpuShare(console, seconds);
    console.click("But_Clear");
    const double empty = TrickleCpuShare(console, seconds);
    std::printf("trickle B_per_s 2000 seconds %d lines_at_full %lld resident_MB_at_full %.0f "
                "cpu_share_full %.3f cpu_share_empty %.3f resident_MB_after %.0f\n",
                seconds, static_cast<long long>(fullLines), fullMB, full, empty, ResidentMB());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "startup";
    if (std::strcmp(mode, "startup") == 0) return Startup(sinceMain);
    if (std::strcmp(mode, "send20") == 0) return Send20();
    if (std::strcmp(mode, "drain") == 0)
        return Drain(argc > 2 ? std::atoi(argv[2]) : 200000, false);
    if (std::strcmp(mode, "drain-record") == 0)
        return Drain(argc > 2 ? std::atoi(argv[2]) : 200000, true);
    if (std::strcmp(mode, "memory") == 0) return Memory(argc > 2 ? std::atoi(argv[2]) : 200);
    if (std::strcmp(mode, "trickle") == 0)
        return Trickle(argc > 2 ? std::atoi(argv[2]) : 10,
                       argc > 3 && std::strcmp(argv[3], "empty") == 0);
    std::fprintf(stderr, "usage: bench_console startup|send20|drain [packets]|drain-record "
                         "[packets]|memory [MB]|trickle [S]\n");
    return 2;
}
