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
//   bench_console trickle [S [B/s [CHUNK]]] [empty]  a pseudo-terminal peer sends position
//                           and input packets at B/s bytes a second (default 2000; 0 sends
//                           nothing) in writes of CHUNK bytes (default 1, every byte a read
//                           of its own) for S seconds (default 10), once with the receive log
//                           filled to its budget (with empty lines given "empty") and once
//                           after "Clean": the share of a core the console spends in each case
//   bench_console trickle-cat [S [B/s [CHUNK]]]  the same line read by `cat` into /dev/null:
//                           the share of a core it takes, the ceiling beside the console
//   bench_console shown [S [B/s]]  no line: every 40 ms the window's controls are changed as
//                           a trickle at B/s (default 11520) changes them in that time (the
//                           five position fields, the input boxes, the log's new lines), for
//                           S seconds (default 10) after "Clean": the share of a core that
//                           showing the changes takes, the floor under `trickle`
// The window runs in a temporary folder holding a parameter file that scales every axis 4000/5,
// with a real pseudo-terminal as its port.
// Prints one line of figures.

#include "support/console_fixture.h"

#include "axes/axis_table.h"
#include "console/receive_log_view.h"
#include "link/line_record.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <string>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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

// CPU time of the calling thread alone: the window's thread when called from it.
double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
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

// The trickle's stream: position packets of the five axes in turn, each fifth one followed by
// a full input report, as a controller reporting its state sends them; at least `bytes` bytes,
// whole packets only.
std::string TrickleStream(std::size_t bytes) {
    std::string stream;
    bool inputsLast = false;
    for (int i = 0; stream.size() < bytes; ++i) {
        stream += '<';
        stream += "XYZAB"[i % 5];
        stream += "_pos=" + std::to_string(1000000 + i % 9000000) + ";>";
        inputsLast = i % 5 == 4;
        if (inputsLast) {
            stream += '<';
            for (int n = 1; n <= 16; ++n)
                stream += "In" + std::to_string(n) + '=' + ((i / 5 + n) % 3 == 0 ? '1' : '0') + ';';
            stream += '>';
        }
    }
    // The log's last line is then the last packet itself, not the "In_16" of an input report.
    if (inputsLast) stream += "<X_pos=1;>";
    return stream;
}

// The text the receive log shows for the last packet of stream.
std::string LastPacketText(const std::string& stream) {
    const std::size_t open = stream.rfind('<');
    return stream.substr(open + 1, stream.size() - open - 2);
}

// What a trickle writer did: how many bytes and writes went out, in how many microseconds.
struct TrickleWrites {
    long long bytes = 0;
    long long writes = 0;
    long long micros = 0;
};

// Forks a child that writes stream to master at bytesPerSecond, in writes of chunk bytes each
// due at its own time (absolute deadlines, so sleeping late does not slow the average rate; a
// write that is late goes at once). The child reports through the returned descriptor.
pid_t StartTrickleWriter(int master, const std::string& stream, int bytesPerSecond, int chunk,
                         int& reportFd) {
    int report[2];
    if (pipe(report) != 0) qFatal("pipe failed");
    const pid_t writer = fork();
    if (writer != 0) {
        close(report[1]);
        reportFd = report[0];
        return writer;
    }
    close(report[0]);
    prctl(PR_SET_TIMERSLACK, 1UL); // the default 50 us of slack would bunch single bytes
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const auto at = [&](long long micros) {
        timespec due = start;
        due.tv_sec += micros / 1000000;
        due.tv_nsec += (micros % 1000000) * 1000;
        if (due.tv_nsec >= 1000000000) {
            ++due.tv_sec;
            due.tv_nsec -= 1000000000;
        }
        return due;
    };
    TrickleWrites done;
    for (std::size_t sent = 0; sent < stream.size();) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(chunk), stream.size() - sent);
        const timespec due = at(static_cast<long long>(sent + n) * 1000000 / bytesPerSecond);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        for (std::size_t put = 0; put < n;) {
            const ssize_t w = write(master, stream.data() + sent + put, n - put);
            if (w > 0) {
                put += static_cast<std::size_t>(w);
            } else {
                pollfd pfd{master, POLLOUT, 0};
                poll(&pfd, 1, 100);
            }
        }
        sent += n;
        ++done.writes;
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    done.bytes = static_cast<long long>(stream.size());
    done.micros = (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
    [[maybe_unused]] const ssize_t w = write(report[1], &done, sizeof done);
    _exit(0);
}

TrickleWrites FinishTrickleWriter(pid_t writer, int reportFd) {
    TrickleWrites done;
    if (read(reportFd, &done, sizeof done) != static_cast<ssize_t>(sizeof done)) done = {};
    close(reportFd);
    waitpid(writer, nullptr, 0);
    return done;
}

struct TrickleShare {
    double share = 0;
    double windowShare = 0; // of the window's thread alone
    TrickleWrites writes;
    bool shown = false; // the receive log showed the last packet
};

// CPU share of one core while the peer sends `seconds` seconds of position and input packets
// at bytesPerSecond in writes of chunk bytes to the shown window, from the first write until
// the receive log shows the last packet.
TrickleShare TrickleCpuShare(ConsoleFixture& console, int seconds, int bytesPerSecond, int chunk) {
    auto* memo = console.get<kavrel::ReceiveLogView>("Memo");
    const std::string stream = bytesPerSecond > 0
                                   ? TrickleStream(static_cast<std::size_t>(bytesPerSecond) *
                                                   static_cast<std::size_t>(seconds))
                                   : std::string();
    const QString last = QString::fromLatin1(stream.empty() ? "" : LastPacketText(stream));
    const auto shown = [&] {
        return memo->lineCount() > 0 && memo->line(memo->lineCount() - 1) == last;
    };
    TrickleShare result;
    const double cpuBefore = CpuSeconds();
    const double windowCpuBefore = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (stream.empty()) {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        result.shown = true;
    } else {
        int reportFd = -1;
        const pid_t writer =
            StartTrickleWriter(console.peer.masterFd(), stream, bytesPerSecond, chunk, reportFd);
        QSocketNotifier ended(reportFd, QSocketNotifier::Read);
        bool writerDone = false;
        QObject::connect(&ended, &QSocketNotifier::activated, &console.form(), [&] {
            writerDone = true;
            ended.setEnabled(false);
        });
        const qint64 limit = seconds * 1000LL + 10000;
        while (!(writerDone && shown()) && wall.elapsed() < limit)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        result.shown = shown();
        result.writes = FinishTrickleWriter(writer, reportFd);
    }
    const double elapsed = wall.nsecsElapsed() / 1e9;
    result.share = (CpuSeconds() - cpuBefore) / elapsed;
    result.windowShare = (ThreadCpuSeconds() - windowCpuBefore) / elapsed;
    return result;
}

// The options of a trickle: SECONDS [BYTES_PER_SECOND] [CHUNK], and "empty" anywhere after
// the mode to fill the log with empty lines.
struct TrickleOptions {
    int seconds = 10;
    int bytesPerSecond = 2000;
    int chunk = 1;
    bool emptyLines = false;
};

TrickleOptions ParseTrickle(int argc, char** argv) {
    TrickleOptions options;
    int* const numbers[] = {&options.seconds, &options.bytesPerSecond, &options.chunk};
    std::size_t next = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "empty") == 0)
            options.emptyLines = true;
        else if (next < std::size(numbers))
            *numbers[next++] = std::atoi(argv[i]);
    }
    options.chunk = std::max(1, options.chunk);
    options.seconds = std::max(1, options.seconds);
    options.bytesPerSecond = std::max(0, options.bytesPerSecond);
    return options;
}

int Trickle(const TrickleOptions& options) {
    ConsoleFixture console;
    console.form().show();
    if (!QTest::qWaitForWindowExposed(&console.form())) return 1;
    console.openPort();
    auto* memo = console.get<kavrel::ReceiveLogView>("Memo");
    std::string slice;
    for (int i = 0; i < 5000; ++i)
        slice +=
            (i ? "\n" : "") +
            (options.emptyLines ? std::string() : "X_pos=" + std::to_string(1000000 + i) + ';');
    for (qsizetype filled = 0; filled < kavrel::ReceiveLogView::kTextBudget;
         filled += static_cast<qsizetype>(slice.size()) + 1)
        memo->appendLines(slice);
    QApplication::processEvents();
    const qsizetype fullLines = memo->lineCount();
    const double fullMB = ResidentMB();
    const TrickleShare full =
        TrickleCpuShare(console, options.seconds, options.bytesPerSecond, options.chunk);
    console.click("But_Clear");
    const TrickleShare empty =
        TrickleCpuShare(console, options.seconds, options.bytesPerSecond, options.chunk);
    const TrickleWrites& w = empty.writes;
    std::printf("trickle B_per_s %d chunk %d seconds %d writes_per_s %.0f sent_B_per_s %.0f "
                "lines_at_full %lld resident_MB_at_full %.0f cpu_share_full %.3f "
                "cpu_share_empty %.3f window_share_full %.3f window_share_empty %.3f "
                "resident_MB_after %.0f\n",
                options.bytesPerSecond, options.chunk, options.seconds,
                w.micros ? w.writes * 1e6 / w.micros : 0.0,
                w.micros ? w.bytes * 1e6 / w.micros : 0.0, static_cast<long long>(fullLines),
                fullMB, full.share, empty.share, full.windowShare, empty.windowShare, ResidentMB());
    if (!full.shown || !empty.shown) {
        std::fprintf(stderr, "the receive log did not show the last packet\n");
        return 1;
    }
    return 0;
}

// The ceiling beside a trickle: `cat` reading the same line, written the same way, into
// /dev/null; its CPU share of one core from its start to its end after the last byte.
int TrickleCat(const TrickleOptions& options) {
    PtyPeer peer;
    const pid_t cat = fork();
    if (cat == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        const QByteArray path = peer.slavePath().toLocal8Bit();
        execlp("cat", "cat", path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    QElapsedTimer wall;
    wall.start();
    usleep(100000); // cat has opened the line before the first byte
    const std::string stream = TrickleStream(static_cast<std::size_t>(options.bytesPerSecond) *
                                             static_cast<std::size_t>(options.seconds));
    int reportFd = -1;
    const pid_t writer = StartTrickleWriter(
        peer.masterFd(), stream, std::max(1, options.bytesPerSecond), options.chunk, reportFd);
    const TrickleWrites w = FinishTrickleWriter(writer, reportFd);
    usleep(100000); // cat has read the last byte
    kill(cat, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(cat, &status, 0, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("trickle-cat B_per_s %d chunk %d seconds %d writes_per_s %.0f sent_B_per_s %.0f "
                "cpu_share %.4f\n",
                options.bytesPerSecond, options.chunk, options.seconds,
                w.micros ? w.writes * 1e6 / w.micros : 0.0,
                w.micros ? w.bytes * 1e6 / w.micros : 0.0, cpu / (wall.nsecsElapsed() / 1e9));
    return 0;
}

// The floor under a trickle: what a flush every 40 ms shows of a trickle at bytesPerSecond,
// changed on the controls directly, with no line, no reader and no packets to interpret.
int Shown(int seconds, int bytesPerSecond) {
    ConsoleFixture console;
    console.form().show();
    if (!QTest::qWaitForWindowExposed(&console.form())) return 1;
    console.click("But_Clear");
    auto* memo = console.get<kavrel::ReceiveLogView>("Memo");
    std::array<QLineEdit*, 5> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = console.get<QLineEdit>(std::string(kavrel::AxisRow(15).editNames[i]).c_str());
    std::array<QCheckBox*, 16> boxes{};
    for (std::size_t n = 0; n < boxes.size(); ++n)
        boxes[n] = console.get<QCheckBox>(("CheckBox" + std::to_string(n + 1)).c_str());
    // The trickle's stream, cut in flushes of 40 ms: the packets of each as the log shows them,
    // one a line ("In_16" after a report), so that the lines are new ones as on a line.
    const std::size_t perFlush = static_cast<std::size_t>(bytesPerSecond) * 40 / 1000;
    const std::string stream = TrickleStream(static_cast<std::size_t>(bytesPerSecond) *
                                             static_cast<std::size_t>(seconds + 1));
    std::size_t next = 0;
    const auto flushLines = [&] {
        std::string lines;
        for (const std::size_t end = next + perFlush; next < end && next < stream.size();) {
            const std::size_t close = stream.find('>', next);
            if (!lines.empty()) lines += '\n';
            lines += stream.substr(next + 1, close - next - 1);
            if (stream.compare(next + 1, 3, "In1") == 0) lines += "\nIn_16";
            next = close + 1;
        }
        return lines;
    };
    int flush = 0;
    std::size_t lineCount = 0;
    QTimer every40ms;
    every40ms.setTimerType(Qt::PreciseTimer);
    QObject::connect(&every40ms, &QTimer::timeout, [&] {
        ++flush;
        const std::string lines = flushLines();
        lineCount += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
        memo->appendLines(lines);
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i]->setText(QString::number(1280.14 + flush * 0.0125 + static_cast<double>(i)));
        for (std::size_t n = 0; n < boxes.size(); ++n)
            boxes[n]->setChecked((flush + static_cast<int>(n)) % 3 == 0);
    });
    const double cpuBefore = CpuSeconds();
    const double windowCpuBefore = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    every40ms.start(40);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    std::printf("shown B_per_s %d seconds %d flushes_per_s %.1f lines_per_flush %.1f "
                "cpu_share %.3f window_share %.3f\n",
                bytesPerSecond, seconds, flush / elapsed,
                flush ? static_cast<double>(lineCount) / flush : 0.0,
                (CpuSeconds() - cpuBefore) / elapsed,
                (ThreadCpuSeconds() - windowCpuBefore) / elapsed);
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
    if (std::strcmp(mode, "trickle") == 0) return Trickle(ParseTrickle(argc, argv));
    if (std::strcmp(mode, "trickle-cat") == 0) return TrickleCat(ParseTrickle(argc, argv));
    if (std::strcmp(mode, "shown") == 0)
        return Shown(argc > 2 ? std::atoi(argv[2]) : 10, argc > 3 ? std::atoi(argv[3]) : 11520);
    std::fprintf(stderr, "usage: bench_console startup|send20|drain [packets]|drain-record "
                         "[packets]|memory [MB]|trickle [S [B/s [chunk]]] [empty]|trickle-cat "
                         "[S [B/s [chunk]]]|shown [S [B/s]]\n");
    return 2;
}
