// The record's writer against real files, pipes and FIFOs: the caller's hand-over never waits,
// not even while a write of the thread's is held up, a reader that stops reading overruns the
// record after its bound, a reader that goes away fails it without a signal ending the
// program, a file beyond the process's file-size limit fails it too, and a FIFO without a
// reader is refused at once.

#include "base/error.h"
#include "link/record_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The threads of this process by their ids.
QSet<QString> Threads() {
    const QStringList ids = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// The state letter of one thread of this process ('D': waiting in the kernel, uninterruptibly,
// as on a lock of a pipe); '?' once it has ended.
char ThreadState(const QString& id) {
    QFile stat("/proc/self/task/" + id + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return '?';
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line[end + 2] : '?';
}

// A page whose first touch waits until the test lets it go (userfaultfd): a read() into it
// from a pipe stalls inside the kernel while it holds the pipe, so that a write into the same
// pipe waits for it, as a write waits on a slow file system. Release() lets the touch go on.
class HeldPage {
public:
    HeldPage() {
        fd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
        if (fd_ < 0) return;
        uffdio_api api{};
        api.api = UFFD_API;
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* at =
            ::mmap(nullptr, page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (::ioctl(fd_, UFFDIO_API, &api) != 0 || at == MAP_FAILED) return;
        memory_ = static_cast<char*>(at);
        uffdio_register region{};
        region.range = {reinterpret_cast<std::uint64_t>(memory_), page_};
        region.mode = UFFDIO_REGISTER_MODE_MISSING;
        ready_ = ::ioctl(fd_, UFFDIO_REGISTER, &region) == 0;
    }
    ~HeldPage() {
        if (memory_) ::munmap(memory_, page_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ready() const { return ready_; }
    char* Memory() const { return memory_; }
    std::size_t Size() const { return page_; }
    // Whether a touch waits for Release, waiting for one up to timeoutMs.
    bool Touched(int timeoutMs) const {
        pollfd wait{fd_, POLLIN, 0};
        return ::poll(&wait, 1, timeoutMs) == 1;
    }
    void Release() {
        uffdio_zeropage zero{};
        zero.range = {reinterpret_cast<std::uint64_t>(memory_), page_};
        ::ioctl(fd_, UFFDIO_ZEROPAGE, &zero);
    }

private:
    int fd_ = -1;
    char* memory_ = nullptr;
    std::size_t page_ = 0;
    bool ready_ = false;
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
        // Overrun once the thread has counted its write in flight.
        QTRY_COMPARE(writer.Status(), RecordWriter::State::Overrun);
        QVERIFY(handed >= kBound - chunk.size());
        QVERIFY(!writer.Write("more"));
        const std::uint64_t kept = writer.Written();
        writer.Finish();
        QCOMPARE(std::uint64_t(pipe.ReadAll().size()), kept);
    }

    // A write of the thread's that is held up (the pipe's reader stalls inside its read, as a
    // slow file system stalls a write): the window's thread still hands text over and looks
    // at the record at once, and once the write goes on the reader gets everything in order.
    void handOverWhileAWriteIsHeldUp() {
        HeldPage page;
        if (!page.Ready()) QSKIP("userfaultfd is not available here");
        Pipe pipe;
        const QSet<QString> before = Threads();
        RecordWriter writer(pipe.WriteEnd().toStdString(), "header\n");
        const QSet<QString> writerThreads = Threads() - before;
        QCOMPARE(writerThreads.size(), 1);
        const QString writerThread = *writerThreads.begin();

        // The reader copies the header into the held page and stalls there, holding the pipe.
        ssize_t firstRead = -1;
        std::thread reader([&] { firstRead = ::read(pipe.ends[0], page.Memory(), page.Size()); });
        // Lets the page go when the test says so, at the latest after a bound, so that a
        // hand-over that waits for the write fails the test instead of holding it up for good.
        std::mutex mutex;
        std::condition_variable measured;
        bool done = false;
        std::thread release([&] {
            std::unique_lock lock(mutex);
            measured.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
            page.Release();
        });
        const auto letGo = [&] {
            {
                const std::lock_guard lock(mutex);
                done = true;
            }
            measured.notify_one();
            release.join();
            reader.join();
        };
        const bool touched = page.Touched(10000);

        const std::string first(64 * 1024, 'a');
        const std::string second = "1.000 > <getPos;>\n";
        QVERIFY(writer.Write(first));
        // The writer's thread waits inside its write for the stalled reader.
        QTRY_COMPARE_WITH_TIMEOUT(ThreadState(writerThread), 'D', 10000);
        QElapsedTimer handOver;
        handOver.start();
        const bool taken = writer.Write(second);
        const RecordWriter::State status = writer.Status();
        const std::uint64_t written = writer.Written();
        const qint64 elapsedMs = handOver.elapsed();
        letGo();
        QVERIFY(touched);
        QVERIFY2(elapsedMs < 1000, QByteArray::number(elapsedMs) + " ms");
        QVERIFY(taken);
        QCOMPARE(status, RecordWriter::State::Going);
        QCOMPARE(written, std::uint64_t(7));

        QCOMPARE(firstRead, ssize_t(7));
        QByteArray all(page.Memory(), 7);
        const QByteArray expected = QByteArray("header\n") + first.c_str() + second.c_str();
        QTRY_COMPARE((all += pipe.ReadAll()).size(), expected.size());
        QCOMPARE(all, expected);
        QCOMPARE(writer.Written(), std::uint64_t(expected.size()));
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

    // A record that reaches the process's file-size limit (ulimit -f): the write fails with
    // EFBIG, and SIGXFSZ, which this test process leaves at its default action, does not end
    // the program; the file keeps what the limit let in.
    void fileSizeLimitFailsTheRecord() {
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath("line.txt")).toStdString();
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        constexpr rlim_t kLimit = 4096;
        rlimit limited = before;
        limited.rlim_cur = kLimit;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        RecordWriter writer(path, "header\n");
        const bool taken = writer.Write(std::string(2 * kLimit, 'x'));
        const bool ended =
            QTest::qWaitFor([&] { return writer.Status() != RecordWriter::State::Going; });
        ::setrlimit(RLIMIT_FSIZE, &before);
        QVERIFY(taken);
        QVERIFY(ended);
        QCOMPARE(writer.Status(), RecordWriter::State::Failed);
        QCOMPARE(writer.SystemError(), EFBIG);
        QCOMPARE(writer.Written(), std::uint64_t(kLimit));
        QCOMPARE(QFileInfo(dir.filePath("line.txt")).size(), qint64(kLimit));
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
