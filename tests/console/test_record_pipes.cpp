// The real kavrel binary recording the line into a pipe, as `kavrel --record /dev/stdout | head`
// does: a reader that goes away ends the record with a box, not the program; a reader that
// stops reading while a flood comes in ends the record once the bound is reached, and the
// window goes on and still ends on SIGTERM. The pipe is a FIFO in a temporary folder, the port
// a real pseudo-terminal (support/console_process.h).

#include "support/console_fixture.h"
#include "support/console_process_setup.h"
#include "support/file_bytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

} // namespace

class TestRecordPipes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordIntoAPipe_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("box"); // how the box that ends the record begins, after
                                          // "Cannot record to \"FIFO\": "
        QTest::newRow("the reader goes away") << "gone"
                                              << "Broken pipe.";
        QTest::newRow("the reader stops reading in a flood")
            << "stopped"
            << "the file did not keep up with the line; the record ends after its "
               "first ";
    }
    void recordIntoAPipe() {
        QFETCH(QString, reader);
        QFETCH(QString, box);
        ConsoleProcessSetup setup;
        QVERIFY(setup.ready());
        QVERIFY(WriteAll(setup.folder.filePath("Kavrel.INI"), SampleParameterFile()));
        const QString fifo = setup.folder.filePath("line.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        // Not handed down to the console: its own read end would keep the pipe from breaking.
        int readEnd =
            ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(readEnd >= 0);

        ConsoleProcess console(setup.folder.path(), setup.config, {}, {"--record", fifo});
        QVERIFY2(console.WaitFor("shown"), console.Said().constData());
        console.Command("click Bt_Load");
        console.Command("click Button_Open");
        QVERIFY2(console.WaitFor("port open"), console.Said().constData());
        if (reader == "gone") {
            ::close(readEnd);
            readEnd = -1;
            setup.peer.write("<In1=1;>");
        } else {
            WriteWhileRead(setup.peer.masterFd(), Flood(6 << 20), 30000);
        }
        const QString expected = "modal QMessageBox Cannot record to \"" + fifo + "\": " + box;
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
        if (readEnd >= 0) ::close(readEnd);
    }
};

QTEST_GUILESS_MAIN(TestRecordPipes)
#include "test_record_pipes.moc"
