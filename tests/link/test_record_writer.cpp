// The record's writer against real files, pipes and FIFOs: the caller's hand-over never waits,
// a reader that stops reading overruns the record after its bound, a reader that goes away
// fails it without a signal ending the program, and a FIFO without a reader is refused at
// once.

#include "base/error.h"
#include "link/record_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kavrel::RecordWriter;

namespace {

// A pipe, its read end for the test, its write end named as a file, as a shell's "| reader"
// gives one to the program (/dev/stdout).
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { QVERIFY(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0); }
    ~Pipe() {
        CloseReader();
        if (ends[1] >= 0) ::close(ends[1]);
    }
    QByteArray WriteEnd() const { return "/proc/self/fd/" + QByteArray::number(ends[1]); }
    void CloseReader() {
        if (ends[0] >= 0) ::close(ends[0]);
        ends[0] = -1;
    }
    QByteArray ReadAll() const {
        QByteArray all;
        char buffer[65536];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }
};

} // namespace

class TestRecordWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void regularFileCompleteAfterFinish() {
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath("line.txt")).toStdString();
        RecordWriter writer(path, "header\n");
        QByteArray expected = "header\n";
        for (int n = 0; n < 1000; ++n) {
            const QByteArray line = QByteArray::number(n) + " > <getPos;>\n";
            QVERIFY(writer.Write(line.toStdString()));
            expected += line;
        }
        QVERIFY(writer.Names(path));
        writer.Finish();
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(writer.Written(), std::uint64_t(expected.size()));
        QCOMPARE(writer.Status(), RecordWriter::State::Going);
    }

    // A reader that takes nothing: every hand-over returns (a write that waited for the reader
    // would hold the test up for good), the pipe fills, and the text that would wait beyond
    // the bound ends the record; what the pipe took is all kept.
    void readerThatStopsReadingOverrunsTheRecord() {
        Pipe pipe;
        constexpr std::size_t kBound = 256 * 1024;
        RecordWriter writer(pipe.WriteEnd().toStdString(), "header\n", kBound);
        const std::string chunk(16 * 1024, 'x');
        std::size_t handed = 0;
        bool going = true;
        for (int n = 0; going && n < 1000; ++n) {
            going = writer.Write(chunk);
            if (going) handed += chunk.size();
        }
        QVERIFY(!going);
        QCOMPARE(writer.Status(), RecordWriter::State::Overrun);
        QVERIFY(handed >= kBound - chunk.size());
        QVERIFY(!writer.Write("more"));
        const std::uint64_t kept = writer.Written();
        writer.Finish();
        QCOMPARE(std::uint64_t(pipe.ReadAll().size()), kept);
    }

    // A reader that went away (`| head -2`): the write fails with EPIPE, and SIGPIPE, which
    // this test process leaves at its default action, does not end the program.
    void readerThatWentAwayFailsTheRecord() {
        Pipe pipe;
        RecordWriter writer(pipe.WriteEnd().toStdString(), "header\n");
        QCOMPARE(pipe.ReadAll(), QByteArray("header\n"));
        pipe.CloseReader();
        QVERIFY(writer.Write("1.000 > <getPos;>\n"));
        QTRY_COMPARE(writer.Status(), RecordWriter::State::Failed);
        QCOMPARE(writer.SystemError(), EPIPE);
        QCOMPARE(writer.Written(), std::uint64_t(7));
        QVERIFY(!writer.Write("2.000 > <getPos;>\n"));
    }

    void refusedAtOnce_data() {
        QTest::addColumn<QString>("file"); // "FIFO": one without a reader in a temporary folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("a FIFO without a reader")
            << "FIFO" << QString("a FIFO that no program reads");
        QTest::newRow("a device that takes nothing") << "/dev/full"
                                                     << "No space left on device";
        QTest::newRow("a folder missing") << "/nonexistent-kavrel/line.txt"
                                          << "No such file or directory";
    }
    void refusedAtOnce() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (file == "FIFO") {
            file = dir.filePath("fifo");
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0644) == 0);
        }
        try {
            RecordWriter writer(QFile::encodeName(file).toStdString(), "header\n");
            QFAIL("no exception");
        } catch (const kavrel::Error& failure) {
            QCOMPARE(QString::fromLatin1(failure.what()), reason);
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "test_record_writer.moc"
