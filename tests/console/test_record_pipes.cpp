// The real kavrel binary recording the line into a pipe, as `kavrel --record /dev/stdout | head`
// does: a reader that goes away ends the record with a box, not the program; a reader that
// stops reading while a flood comes in ends the record once the bound is reached; a record
// into a file that reaches the process's file-size limit (ulimit -f) ends with a box too; and
// the window goes on and still ends on SIGTERM. A reader that reads slowly gets the whole record,
// its `close` line last, though the window closes before. The pipe is a FIFO in a temporary
// folder, the port a real pseudo-terminal (support/console_process.h).

#include "support/console_fixture.h"
#include "support/console_process_setup.h"
#include "support/file_bytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <optional>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Position packets, as a controller floods the line, this many bytes of them.
QByteArray Flood(qsizetype bytes) {
    QByteArray flood;
    flood.reserve(bytes + 32);
    for (int k = 1; flood.size() < bytes; ++k)
        flood += "<X_pos=" + QByteArray::number(k) + ";>";
    return flood;
}

// Writes bytes into the pseudo-terminal's master, as far as the console reads them before the
// deadline; returns how many went.
qsizetype WriteWhileRead(int master, const QByteArray& bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n =
            ::write(master, bytes.constData() + done,
                    static_cast<size_t>(std::min<qsizetype>(bytes.size() - done, 4096)));
        if (n > 0) {
            done += n;
        } else {
            pollfd wait{master, POLLOUT, 0};
            ::poll(&wait, 1, 100);
        }
    }
    return done;
}

// Whether the process runs, not ended (its status not yet taken, which needs the test's loop).
bool Running(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line[end + 2] != 'Z';
}

// The process's file-size limit (ulimit -f) set to a number of bytes for as long as it lives,
// so that a program started meanwhile inherits it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        set_ = ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        set_ = set_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &before_);
    }
    bool Set() const { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};

} // namespace

class TestRecordPipes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordEndsWithABox_data() {
        QTest::addColumn<QString>("reader"); // "limited": a file, no pipe, under ulimit -f
        QTest::addColumn<QString>("box");    // how the box that ends the record begins, after
                                             // "Cannot record to \"FILE\": "
        QTest::newRow("the reader goes away") << "gone"
                                              << "Broken pipe.";
        QTest::newRow("the reader stops reading in a flood")
            << "stopped"
            << "the file did not keep up with the line; the record ends after its "
               "first ";
        QTest::newRow("a file reaches the file-size limit") << "limited"
                                                            << "File too large.";
    }
    void recordEndsWithABox() {
        QFETCH(QString, reader);
        QFETCH(QString, box);
        ConsoleProcessSetup setup;
        QVERIFY(setup.ready());
        QVERIFY(WriteAll(setup.folder.filePath("Kavrel.INI"), SampleParameterFile()));
        constexpr rlim_t kSizeLimit = 256 * 1024;
        const QString target =
            setup.folder.filePath(reader == "limited" ? "line.txt" : "line.fifo");
        int readEnd = -1;
        if (reader != "limited") {
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0644) == 0);
            // Not handed down to the console: its own read end would keep the pipe from
            // breaking.
            readEnd =
                ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(readEnd >= 0);
        }

        std::optional<FileSizeLimit> limit;
        if (reader == "limited") limit.emplace(kSizeLimit);
        ConsoleProcess console(setup.folder.path(), setup.config, {}, {"--record", target});
        if (limit) {
            QVERIFY(limit->Set());
            limit.reset(); // the console has it; the test's own files need none
        }
        QVERIFY2(console.WaitFor("shown"), console.Said().constData());
        console.Command("click Bt_Load");
        console.Command("click Button_Open");
        QVERIFY2(console.WaitFor("port open"), console.Said().constData());
        if (reader == "gone") {
            ::close(readEnd);
            readEnd = -1;
            setup.peer.write("<In1=1;>");
        } else {
            WriteWhileRead(setup.peer.masterFd(), Flood(reader == "limited" ? 1 << 20 : 6 << 20),
                           30000);
        }
        const QString expected = "modal QMessageBox Cannot record to \"" + target + "\": " + box;
        QVERIFY2(
            console.WaitFor([&](const QString& line) { return line.startsWith(expected); }, 30000),
            console.Said().constData());

        QCOMPARE(::kill(console.process.processId(), SIGTERM), 0);
        QVERIFY(console.process.waitForFinished(10000));
        QCOMPARE(console.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.process.exitCode(), 0);
        if (reader == "stopped") {
            // What the box says was kept is what the pipe holds: the header first.
            const QString said = console.said.filter("modal QMessageBox Cannot record").first();
            const qsizetype kept =
                QRegularExpression("first (\\d+) bytes").match(said).captured(1).toLongLong();
            QByteArray held;
            char buffer[65536];
            for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
                held.append(buffer, n);
            QCOMPARE(held.size(), kept);
            QVERIFY(held.startsWith("# Kavrel line record 1; started "));
        }
        if (reader == "limited") {
            // The file holds what the limit let in, the header first.
            const QByteArray held = ReadAll(target);
            QCOMPARE(held.size(), qsizetype(kSizeLimit));
            QVERIFY(held.startsWith("# Kavrel line record 1; started "));
        }
        if (readEnd >= 0) ::close(readEnd);
    }

    // The window closes (SIGTERM closes it as the operator does) while much of the record
    // still waits for a reader that reads slowly: the program waits for its record's thread,
    // so the reader gets the whole record, its `close` line last, and then the program ends.
    void slowReaderGetsTheTailAfterTheWindowCloses() {
        ConsoleProcessSetup setup;
        QVERIFY(setup.ready());
        QVERIFY(WriteAll(setup.folder.filePath("Kavrel.INI"), SampleParameterFile()));
        const QString fifo = setup.folder.filePath("line.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        const int readEnd =
            ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(readEnd >= 0);

        ConsoleProcess console(setup.folder.path(), setup.config, {}, {"--record", fifo});
        QVERIFY2(console.WaitFor("shown"), console.Said().constData());
        console.Command("click Bt_Load");
        console.Command("click Button_Open");
        QVERIFY2(console.WaitFor("port open"), console.Said().constData());
        // Far more than the pipe holds, far less than the record's bound: most of it waits in
        // the console when the window closes. The bad packet last opens the packet error box
        // once the console has handled the whole flood.
        const QByteArray flood = Flood(1 << 20) + "<X_pos=1;Y_pos=2;>";
        QCOMPARE(WriteWhileRead(setup.peer.masterFd(), flood, 30000), flood.size());
        QVERIFY2(console.WaitFor(
                     [](const QString& line) { return line == "window PacketErrorBox"; }, 30000),
                 console.Said().constData());
        QCOMPARE(::kill(console.process.processId(), SIGTERM), 0);

        // A reader that takes at most 16 KiB every 20 ms, some 1.3 s for the record: the pause
        // is the reader's pace, not a wait for the console. The program still runs while the
        // reader is halfway.
        QByteArray held;
        char buffer[16 * 1024];
        bool runningHalfway = false;
        const QDeadlineTimer deadline(60000);
        for (;;) {
            ::poll(nullptr, 0, 20);
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n > 0) held.append(buffer, n);
            if (!runningHalfway && held.size() >= flood.size() / 2)
                runningHalfway = Running(console.process.processId());
            // The end of the file: the console has closed its end after the last byte.
            if (n == 0 || deadline.hasExpired()) break;
        }
        ::close(readEnd);
        QVERIFY(console.process.waitForFinished(10000));
        QCOMPARE(console.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.process.exitCode(), 0);

        QVERIFY(runningHalfway);
        QVERIFY(held.startsWith("# Kavrel line record 1; started "));
        QVERIFY2(QRegularExpression("\\n\\d+\\.\\d{3} \\* close\\n$").match(held).hasMatch(),
                 held.right(200).constData());
        // Every received byte, in order.
        QByteArray received;
        for (const QByteArray& line : held.split('\n')) {
            const qsizetype at = line.indexOf(" < ");
            if (at >= 0) received += line.mid(at + 3);
        }
        QCOMPARE(received.size(), flood.size());
        QVERIFY(received == flood);
    }
};

QTEST_GUILESS_MAIN(TestRecordPipes)
#include "test_record_pipes.moc"
