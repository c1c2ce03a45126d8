/*
 * Runs the simulator as a separate process and talks to it through the terminal behind its link,
 * so the program's options, output, exit codes and link handling are tested from outside. A
 * typical test starts the process, checks that the line it prints is the link path, opens that
 * path as a client, writes framed commands and compares the packets that come back. It then stops
 * the simulator, or waits for it to end, and checks the exit code and that the link has gone.
 * Tests of failing starts expect an empty first line and look for the reason in the error output.
 * Scripts, records and traces live beside the link in a temporary folder made for the test.
 */
#include "link/framer.h"
#include "link/line_record.h"
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The console's end of the line, opened as a serial port would be.
class TtyClient {
public:
    ~TtyClient() { close(); }
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, so a hang-up on
    // it does not signal the test process. Raw mode turns off echo, line editing and the
    // translation of "\r", which would otherwise change the bytes the tests compare. Call it only
    // while no descriptor is held, because fd_ is overwritten.
    bool open(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return false;
        termios raw{};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
        return true;
    }
    // Resetting fd_ makes a second call harmless, so the destructor may follow an explicit close.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // A single write with no retry: a partial write counts as failure just as an error does. The
    // trace limit test relies on that false to notice that the simulator has gone.
    bool write(const QByteArray& bytes) {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` packets (frames removed) have come, or the time is up.
    std::vector<std::string> readPackets(std::size_t count, int timeoutMs = 10000) {
        std::vector<std::string> packets;
        QDeadlineTimer deadline(timeoutMs);
        // The result can hold more than `count` packets, since one read may complete several, and
        // fewer when time runs out or the line ends. Callers therefore compare the size or the
        // whole list.
        while (packets.size() < count && !deadline.hasExpired()) {
            pollfd pfd{fd_, POLLIN, 0};
            // A timeout and an interrupted poll both come back here; the loop condition decides
            // whether any time is left.
            if (::poll(&pfd, 1, static_cast<int>(deadline.remainingTime())) <= 0) continue;
            // Data still waiting at a hang-up is read first, because POLLIN is then set together
            // with POLLHUP. Without POLLIN there is nothing more to get.
            if (!(pfd.revents & POLLIN)) break;
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            framer_.Feed(std::string_view(buffer, size_t(n)), packets);
        }
        return packets;
    }

    // Waits until the line hangs up: a poll hang-up, an end of file or a failing read.
    bool waitHangUp(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(deadline.remainingTime())) <= 0) continue;
            // poll reports these two flags even though only POLLIN was asked for.
            if (pfd.revents & (POLLHUP | POLLERR)) return true;
            // Input that arrives before the hang-up is read and dropped; left in place, it would
            // make each poll return at once.
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // EAGAIN only means that a non-blocking read found nothing, so the wait goes on; other
            // errors count as the end of the line.
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    // Kept for the client's whole life rather than for one call, so a frame split between two
    // reads, or two readPackets calls, can still be completed.
    kavrel::PacketFramer framer_;
};

// Gives QCOMPARE the same type as the expected lists; the bytes are copied by length, so
// unprintable ones stay as they are.
QByteArrayList ToList(const std::vector<std::string>& packets) {
    QByteArrayList list;
    for (const std::string& packet : packets)
        list << QByteArray::fromStdString(packet);
    return list;
}

// Builds the report of all sixteen inputs, which the simulator sends as one packet. Inputs({2})
// gives "In1=0;In2=1;In3=0;" and so on up to "In16=0;". The order of the numbers and duplicates
// make no difference, and a number outside 1 to 16 has no effect.
QByteArray Inputs(std::initializer_list<int> on) {
    QByteArray report;
    for (int n = 1; n <= 16; ++n)
        report += "In" + QByteArray::number(n) + "=" +
                  (std::count(on.begin(), on.end(), n) ? "1" : "0") + ";";
    return report;
}

// The file is closed when the QFile goes out of scope, so the content is out of Qt's buffer before
// a simulator started afterwards reads it.
bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Both checks are needed: exists() follows a link, so a link left pointing to a closed terminal
// would look absent without isSymLink().
bool LinkGone(const QString& path) {
    return !QFileInfo(path).isSymLink() && !QFileInfo::exists(path);
}

} // namespace

// A slot named with _data supplies the rows for the slot of the same name without it. The exit
// codes expected here are 0 after a stop by signal or a planned hang-up, 1 for a file, script or
// link path that cannot be used, 2 for wrong usage and 4 for a replay cut short.
class TestSimBinary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void positionsOverRealLine() {
        // The folder is declared before the process, here and in the tests below, so it is
        // destroyed after it and its files outlast the simulator.
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyKAVREL");
        SimProcess sim;
        QCOMPARE(sim.start({"--link", link}), QFile::encodeName(link));
        QVERIFY(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));

        const QByteArrayList zero = {"X_pos=0;", "Y_pos=0;", "Z_pos=0;", "A_pos=0;", "B_pos=0;"};
        // The console opens and closes the port again and again; the controller keeps its state.
        for (int round = 0; round < 3; ++round) {
            // Scoped to the round, so the destructor closes the port before the next round opens
            // it again.
            TtyClient client;
            QVERIFY(client.open(link));
            QVERIFY(client.write("<getPos;>"));
            QByteArrayList expected = zero;
            // Round 0 reads 0 and sets 7, round 1 reads 7 and sets 14, round 2 reads 14.
            expected[0] = "X_pos=" + QByteArray::number(round * 7) + ";";
            QCOMPARE(ToList(client.readPackets(5)), expected);
            // No reply is awaited. The next round's X_pos shows that the command arrived although
            // the port was closed right after the write, and that the "\r\n" outside the frame did
            // no harm.
            QVERIFY(client.write("<X_setPos" + QByteArray::number(round * 7 + 7) + ";>\r\n"));
        }
        QVERIFY(sim.stop(SIGTERM));
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(LinkGone(link));
    }

    void stopSignals_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void stopSignals() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        SimProcess sim;
        // The option is joined to its value by "=" here, while the other tests pass the two as
        // separate arguments; both forms have to work.
        QCOMPARE(sim.start({"--link=" + link}), QFile::encodeName(link));
        TtyClient client;
        QVERIFY(client.open(link));
        QVERIFY(sim.stop(signal));
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(LinkGone(link));
        // The client stays open across the stop, so it can see its terminal hang up; the condition
        // lasts, which is why checking after the exit is not too late.
        QVERIFY(client.waitHangUp());
    }

    void hangUpLikeAPulledCable() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        SimProcess sim;
        QCOMPARE(sim.start({"--link", link, "--hangup-after", "1"}), QFile::encodeName(link));
        TtyClient client;
        QVERIFY(client.open(link));
        QVERIFY(client.write("<getPos;>"));
        QCOMPARE(client.readPackets(5).size(), std::size_t{5});
        QVERIFY(client.waitHangUp());
        // No signal is sent in this test: the process has to end by itself once it has hung up.
        QVERIFY(sim.finished());
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(LinkGone(link));
    }

    void floodArrivesWhole() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        SimProcess sim;
        QCOMPARE(sim.start({"--link", link, "--flood", "20000"}), QFile::encodeName(link));
        TtyClient client;
        QVERIFY(client.open(link));
        QVERIFY(client.write("<getPos;>"));
        // Five replies to getPos come first, then the flood; the longer limit leaves time for all
        // 20005 packets.
        const std::vector<std::string> packets = client.readPackets(5 + 20000, 60000);
        // QCOMPARE leaves the test on a mismatch, so the indexes used below stay in range.
        QCOMPARE(packets.size(), std::size_t{5 + 20000});
        QCOMPARE(packets[0], std::string("X_pos=0;"));
        for (std::size_t k = 1; k <= 20000; ++k) {
            // The axes take turns while the number counts up: k = 1 is "X_pos=1;" in packets[5], k
            // = 6 is X again with 6, and k = 20000 is "B_pos=20000;" in packets[20004], the last
            // one.
            const std::string expected =
                std::string(1, "XYZAB"[(k - 1) % 5]) + "_pos=" + std::to_string(k) + ";";
            if (packets[4 + k] != expected)
                QFAIL(("flood packet " + std::to_string(k) + ": " + packets[4 + k]).c_str());
        }
        QVERIFY(sim.stop(SIGTERM));
    }

    void linkPlacement_data() {
        QTest::addColumn<QString>("existing"); // what stands at the link path before the start
        QTest::addColumn<int>("exitCode");     // -1: the simulator serves
        QTest::newRow("stale symbolic link replaced") << "symlink" << -1;
        QTest::newRow("regular file left alone") << "file" << 1;
        QTest::newRow("directory left alone") << "directory" << 1;
    }
    void linkPlacement() {
        QFETCH(QString, existing);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        // The target "gone" is never created, so the link dangles, as one left by an earlier run
        // would.
        if (existing == "symlink") QVERIFY(QFile::link(dir.filePath("gone"), link));
        if (existing == "directory") QVERIFY(QDir(dir.path()).mkdir("tty"));
        // The block closes the file before the simulator starts, so "keep" is on disk to be
        // compared afterwards.
        if (existing == "file") {
            QFile file(link);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        SimProcess sim;
        const QByteArray line = sim.start({"--link", link});
        if (exitCode < 0) {
            QCOMPARE(line, QFile::encodeName(link));
            QVERIFY(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));
            QVERIFY(sim.stop(SIGTERM));
            QVERIFY(LinkGone(link));
            return;
        }
        QVERIFY(sim.finished());
        QCOMPARE(sim.process.exitCode(), exitCode);
        QVERIFY(sim.process.readAllStandardError().contains("not a symbolic link"));
        // Whatever stood at the path must not have been swapped for a link, even though the start
        // failed.
        QVERIFY(!QFileInfo(link).isSymLink());
        if (existing == "file") {
            QFile file(link);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep"));
        }
    }

    // One row per kind of scripted event: the script, what the console sends (each chunk on
    // its own), and the first packets it gets back, which show the event by their order.
    void scriptedEvents_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArrayList>("sends");
        QTest::addColumn<QByteArrayList>("packets");

        const QByteArrayList zero = {"X_pos=0;", "Y_pos=0;", "Z_pos=0;", "A_pos=0;", "B_pos=0;"};
        QTest::newRow("an input switches on at a time")
            << QByteArray("at 0.2 input 5 on\n") << QByteArrayList{} << QByteArrayList{Inputs({5})};
        // The five positions come first because the input waits 0.1 s after the command. The
        // script line also shows that a comment may follow an event.
        QTest::newRow("an input switches after a command")
            << QByteArray("after getPos 0.1 input 2 on # an end stop\n")
            << QByteArrayList{"<getPos;>"} << zero + QByteArrayList{Inputs({2})};
        // Without the script, setOut1 would switch input 1 on, as the next row shows. Here the
        // first packet has input 2 alone, so setOut1 neither changed input 1 nor caused a report
        // of its own.
        QTest::newRow("a forced input ignores its output")
            << QByteArray("at 0 input 1 off\n") << QByteArrayList{"<setOut1;>", "<setOut2;>"}
            << QByteArrayList{Inputs({2})};
        // Both commands travel in one frame, yet the report for setOut1 overtakes the positions
        // held back for 0.5 s.
        QTest::newRow("a late reply comes after the next one")
            << QByteArray("reply getPos late 0.5\n") << QByteArrayList{"<getPos;><setOut1;>"}
            << QByteArrayList{Inputs({1})} + zero;
        // An absence is shown by what comes instead: had getPos been answered, "X_pos=0;" would be
        // first.
        QTest::newRow("a missing reply never comes")
            << QByteArray("reply getPos missing\n") << QByteArrayList{"<getPos;>", "<setOut1;>"}
            << QByteArrayList{Inputs({1})};
        QTest::newRow("an error reply")
            << QByteArray("reply setOut error\n") << QByteArrayList{"<setOut3;>"}
            << QByteArrayList{"ERR scripted: setOut3;"};
        // The bytes 0x01, 0xFF and 0x7F must come through unchanged, which needs the raw mode set
        // in open(); with line editing on, 0x7F is normally the erase character.
        QTest::newRow("a garbage reply")
            << QByteArray("reply getPos garbage\n") << QByteArrayList{"<getPos;>"}
            << QByteArrayList{"#\x01\xFF~garbage~\x7F;"};
        // 400 pulses at 4000 pulses a second: one report after 100 ms, at home; without the
        // script the first of ten reports would be X_pos=360.
        QTest::newRow("homing time from the homing speed sent")
            << QByteArray("homing speed\n")
            << QByteArrayList{"<X_MIN_SPEED4000;X_setPos400;X_goHOME;>"}
            << QByteArrayList{"X_pos=0;"};
    }
    void scriptedEvents() {
        QFETCH(QByteArray, script);
        QFETCH(QByteArrayList, sends);
        QFETCH(QByteArrayList, packets);
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        QVERIFY(WriteFile(dir.filePath("script"), script));
        SimProcess sim;
        QCOMPARE(sim.start({"--link", link, "--script", dir.filePath("script")}),
                 QFile::encodeName(link));
        TtyClient client;
        QVERIFY(client.open(link));
        for (const QByteArray& send : sends)
            QVERIFY(client.write(send));
        // Reading stops once the expected number is there, so packets that come in a later read
        // are not looked at.
        QCOMPARE(ToList(client.readPackets(std::size_t(packets.size()))), packets);
        QVERIFY(sim.stop(SIGTERM));
    }

    // The line hangs up and comes back at the same link, a new terminal behind it; what the
    // controller sent while the line was away (input 7's report) is lost with it.
    void scriptedHangupAndBack() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        // The line goes at once and stays away for 0.5 s, so input 7, switched 0.2 s after the
        // same command, falls within the gap.
        QVERIFY(WriteFile(dir.filePath("script"),
                          "after getPos 0 hangup 0.5\nafter getPos 0.2 input 7 on\n"));
        SimProcess sim;
        QCOMPARE(sim.start({"--link", link, "--script", dir.filePath("script")}),
                 QFile::encodeName(link));
        // Remembered because the path of the link stays the same; only its target tells the new
        // terminal from the old.
        const QString before = QFileInfo(link).symLinkTarget();
        TtyClient client;
        QVERIFY(client.open(link));
        QVERIFY(client.write("<getPos;>"));
        QVERIFY(client.waitHangUp());
        // On Linux a terminal's number is not reused while one side is open. The first client
        // still holds the old one, so the new target must differ.
        QTRY_VERIFY(QFileInfo(link).isSymLink() && QFileInfo(link).symLinkTarget() != before);
        TtyClient again;
        QVERIFY(again.open(link));
        QVERIFY(again.write("<setOut4;>"));
        // Input 7 is on, so the event did take place during the gap. Its own report is lost:
        // otherwise the first packet would show input 7 without input 4.
        QCOMPARE(ToList(again.readPackets(1)), QByteArrayList{Inputs({4, 7})});
        QVERIFY(sim.stop(SIGTERM));
        QCOMPARE(sim.process.exitCode(), 0);
    }

    void badScriptNamesTheLine() {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("script"), "# faults\nat 1 input 17 on\n"));
        SimProcess sim;
        QVERIFY(sim.start({"--link", dir.filePath("tty"), "--script", dir.filePath("script")})
                    .isEmpty());
        QVERIFY(sim.finished());
        QCOMPARE(sim.process.exitCode(), 1);
        QVERIFY2(sim.errors().contains("script: line 2: not an input from 1 to 16: \"17\""),
                 sim.errors().constData());
        QVERIFY(LinkGone(dir.filePath("tty")));
    }

    // --trace: what the console sent, as it came, in the record format.
    void traceRecordsWhatTheConsoleSent() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        const QString trace = dir.filePath("trace.txt");
        SimProcess sim;
        QCOMPARE(sim.start({"--link", link, "--trace", trace}), QFile::encodeName(link));
        TtyClient client;
        QVERIFY(client.open(link));
        QVERIFY(client.write("<getPos;>"));
        QCOMPARE(client.readPackets(5).size(), std::size_t{5});
        // These bytes stand outside any frame and get no awaited reply, but the trace has to hold
        // them too.
        QVERIFY(client.write("X_setPos1;\r\n"));
        QVERIFY(client.write("<setOut1;>"));
        // The reply to the last command shows that the simulator has read everything sent before
        // it, so the stop cannot cut the trace short.
        QCOMPARE(client.readPackets(1).size(), std::size_t{1});
        QVERIFY(sim.stop(SIGTERM));
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("# Kavrel line record 1\n"));
        std::string sent;
        // The entries are joined before comparing, because the terminal may deliver the three
        // writes in other pieces. Each must be marked Sent: the simulator's replies do not belong
        // in the trace.
        for (const kavrel::LineRecordEntry& entry : kavrel::ParseRecord(text.toStdString())) {
            QCOMPARE(entry.direction, kavrel::LineDirection::Sent);
            sent += entry.bytes;
        }
        QCOMPARE(sent, std::string("<getPos;>X_setPos1;\r\n<setOut1;>"));
    }

    // A script or a record is read only when it is a regular file of a bounded size: anything
    // else stops the simulator before it makes its link, naming the file and the reason.
    void unreadableFileStops_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("file"); // "folder", "FIFO", "/dev/zero", "missing"
        QTest::addColumn<QString>("reason");
        // Two options with four kinds of file give eight rows, so both options must refuse the
        // same things with the same words.
        for (const QString option : {"--replay", "--script"}) {
            const QByteArray name = option.toLatin1();
            QTest::newRow(name + " of a folder") << option << "folder"
                                                 << "not a regular file";
            QTest::newRow(name + " of a FIFO") << option << "FIFO"
                                               << "not a regular file";
            QTest::newRow(name + " of /dev/zero") << option << "/dev/zero"
                                                  << "not a regular file";
            QTest::newRow(name + " of a missing file") << option << "missing"
                                                       << "No such file or directory";
        }
    }
    void unreadableFileStops() {
        QFETCH(QString, option);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // For the "missing" row nothing is created at this path.
        QString path = dir.filePath("file");
        if (file == "folder") QVERIFY(QDir(dir.path()).mkdir("file"));
        // Nobody opens the FIFO for writing, so a plain blocking open for reading would hang the
        // simulator instead of letting it exit.
        if (file == "FIFO") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        if (file == "/dev/zero") path = file;
        SimProcess sim;
        QVERIFY(sim.start({"--link", dir.filePath("tty"), option, path}).isEmpty());
        QVERIFY(sim.finished());
        QCOMPARE(sim.process.exitCode(), 1);
        const QByteArray errors = sim.errors();
        QVERIFY2(errors.startsWith("kavrel-sim: " + QFile::encodeName(path) + ": ") &&
                     errors.contains(reason.toUtf8()),
                 errors.constData());
        QVERIFY(LinkGone(dir.filePath("tty")));
    }

    // A replay that a signal stops says what it compared so far and does not end in success.
    void replayStoppedBySignal() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        // The test never sends the second command, the one at 900 s, so the replay is still
        // unfinished when the signal comes; this gives the "1 of 2 commands" expected below.
        QVERIFY(WriteFile(dir.filePath("record"), "0.000 > <getPos;>\n5.000 < <X_pos=1;>\n"
                                                  "900.000 > <setOut1;>\n"));
        SimProcess sim;
        QVERIFY(sim.serve(link, {"--replay", dir.filePath("record")}));
        TtyClient client;
        QVERIFY(client.open(link));
        QVERIFY(client.write("<getPos;>"));
        QCOMPARE(client.readPackets(1), std::vector<std::string>{"X_pos=1;"});
        QVERIFY(sim.stop(SIGTERM));
        QCOMPARE(sim.process.exitCode(), 4);
        // The whole output is compared, so nothing else may be left on it besides the summary.
        QCOMPARE(sim.process.readAllStandardOutput(),
                 QByteArray("replay: 0 differences in 1 of 2 commands (stopped before its end)\n"));
    }

    // A trace that cannot be written stops the simulator with the file and the reason: a
    // device that takes nothing at once, a file that grows past what the system allows (as a
    // full disk) after some commands.
    void traceThatCannotBeWritten_data() {
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("reason");
        // Linux's /dev/full can be opened, but writes to it fail for lack of space.
        QTest::newRow("a device that takes nothing") << "/dev/full"
                                                     << "No space left on device";
        QTest::newRow("the file limit reached") << "limited"
                                                << "File too large";
    }
    void traceThatCannotBeWritten() {
        QFETCH(QString, trace);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        const QString path = trace == "limited" ? dir.filePath("trace.txt") : trace;
        SimProcess sim;
        if (trace == "limited") {
            // At most one block of 1024 bytes; past it a write fails instead of raising SIGXFSZ.
            sim.process.setProgram("/bin/sh");
            // An ignored signal stays ignored across exec, so the trap still holds in the
            // simulator. exec also puts it in the shell's place, which makes the process's exit
            // code its own. The program path becomes $0 and the rest becomes "$@", so no path
            // needs quoting in the command text.
            sim.process.setArguments({"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                      SimProcess::Program(), "--link", link, "--trace", path});
            sim.process.start();
            QVERIFY(sim.process.waitForReadyRead(10000));
            QCOMPARE(sim.process.readLine().trimmed(), QFile::encodeName(link));
            // The loop's bound of 100 rounds keeps the test from running on if the limit never
            // bites. An entry such as "0.000 > <getPos;>" takes 18 bytes with its newline, so
            // about 57 rounds fill 1024 bytes.
            TtyClient client;
            QVERIFY(client.open(link));
            // Until the simulator ends: then the line hangs up.
            for (int n = 0; n < 100 && client.write("<getPos;>"); ++n)
                client.readPackets(5);
        } else {
            // The failure comes before the link is announced, so there is no line to read, unlike
            // the limited file, which fails only after some commands.
            QVERIFY(sim.start({"--link", link, "--trace", path}).isEmpty());
        }
        QVERIFY(sim.finished());
        QCOMPARE(sim.process.exitCode(), 1);
        const QByteArray errors = sim.errors();
        QVERIFY2(errors.contains("kavrel-sim: " + QFile::encodeName(path) + ": " + reason.toUtf8()),
                 errors.constData());
        QVERIFY(LinkGone(link));
    }

    // A value that is not a number is refused with the usage text and code 2, apart from the 1
    // used when a file or link fails.
    void usageErrorExits2() {
        SimProcess sim;
        QVERIFY(sim.start({"--flood", "many"}).isEmpty());
        QVERIFY(sim.finished());
        QCOMPARE(sim.process.exitCode(), 2);
        QVERIFY(sim.process.readAllStandardError().contains("usage: kavrel-sim"));
    }
};

// Creates a QCoreApplication, so the tests need no display. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSimBinary)
#include "test_sim_binary.moc"
