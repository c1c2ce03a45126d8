// What the port hands to the window of the bytes it receives, the same on Linux and on
// Windows: the bytes in arrival order without those of value 0, a flood whole, nothing that
// was read before a close after it, and a lost device only after the bytes read before it;
// beside it, a slow line that keeps taking a long write, and on Windows the reader's own
// failures.
// The far end of the line is real: on Linux the master side of a pseudo-terminal; on Windows
// another COM port joined to the console's one (scripts/test-windows joins COM1 and COM2
// under Wine through a pair of pseudo-terminals, and runs this test by itself, in a folder
// of its own).

#include "link/qt/com_port.h"
#include "link/qt/line_reader.h"
#include "support/port_probe.h"
#include "support/received_bytes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include "support/pty_peer.h"

#include <sys/ioctl.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(kavrel::WriteResult)

namespace {

#ifdef _WIN32
// The port at the far end of COM1: COM2, opened for plain blocking writes.
class LinePeer {
public:
    LinePeer() {
        handle_ = ::CreateFileW(L"\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) qFatal("COM2 does not open: %lu", ::GetLastError());
        COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0}; // a read returns with what has arrived
        ::SetCommTimeouts(handle_, &timeouts);
    }
    ~LinePeer() { hangUp(); }
    QString portName() const { return QStringLiteral("COM1"); }
    void write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            if (!::WriteFile(handle_, bytes.constData() + done, DWORD(bytes.size() - done), &n,
                             nullptr))
                qFatal("the write to COM2 failed: %lu", ::GetLastError());
            done += n;
        }
    }
    // Reads at most max bytes of what has arrived; returns their count.
    qint64 read(qint64 max) {
        QByteArray bytes(max, Qt::Uninitialized);
        DWORD n = 0;
        return ::ReadFile(handle_, bytes.data(), DWORD(max), &n, nullptr) ? qint64(n) : 0;
    }
    // Closes COM2 and asks for the end of the pair of pseudo-terminals behind the two ports:
    // scripts/test-windows ends it when the file "hang-up" appears in the current folder, and
    // COM1 hangs up. (Wine keeps a pseudo-terminal open after its port is closed, so closing
    // COM2 alone hangs up nothing.)
    void hangUp() {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        QFile file(QStringLiteral("hang-up"));
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot ask for the hang-up");
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Bytes in the port's input queue of the driver, not yet read; -1 when it cannot tell.
int Unread(kavrel::ComPort& port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(kavrel::ComPortProbe::Handle(port), &errors, &status)
               ? int(status.cbInQue)
               : -1;
}
#else
class LinePeer {
public:
    QString portName() const { return pty_.slavePath(); }
    void write(const QByteArray& bytes) { pty_.write(bytes); }
    qint64 read(qint64 max) {
        QByteArray bytes(max, Qt::Uninitialized);
        const ssize_t n = ::read(pty_.masterFd(), bytes.data(), static_cast<size_t>(max));
        return n > 0 ? qint64(n) : 0;
    }
    void hangUp() { pty_.closeMaster(); }

private:
    PtyPeer pty_;
};

int Unread(kavrel::ComPort& port) {
    int waiting = -1;
    return ::ioctl(static_cast<int>(kavrel::ComPortProbe::Handle(port)), FIONREAD, &waiting) == 0
               ? waiting
               : -1;
}
#endif

} // namespace

class TestLineReceive : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LinePeer> peer_;
    std::unique_ptr<kavrel::ComPort> port_;

    void open() {
        kavrel::PortSettings settings = port_->Settings();
        settings.port = peer_->portName().toStdString();
        port_->SetSettings(settings);
        port_->Open();
        QVERIFY(port_->Connected());
    }

private Q_SLOTS:
    // One pair of ends for the whole run: under Wine the pair ends with the hang-up below.
    void initTestCase() {
        peer_ = std::make_unique<LinePeer>();
        port_ = std::make_unique<kavrel::ComPort>();
        open();
    }

    void bytesInArrivalOrderWithoutNul() {
        QSignalSpy received(port_.get(), &kavrel::ComPort::Received);
        peer_->write(QByteArray("<X_p\0os=1;>", 11));
        peer_->write(QByteArray("\0<Y_pos=2;>\0", 12));
        peer_->write("<Z_pos=3;>");
        QTRY_COMPARE(Joined(received), QByteArray("<X_pos=1;><Y_pos=2;><Z_pos=3;>"));
    }

    // More than the line holds at once: the reader keeps draining while the peer writes.
    void floodArrivesWholeAndInOrder() {
        QSignalSpy received(port_.get(), &kavrel::ComPort::Received);
        QByteArray flood;
        for (int k = 0; k < 40000; ++k)
            flood += "<X_pos=" + QByteArray::number(k) + ";>";
        peer_->write(flood);
        QTRY_COMPARE_WITH_TIMEOUT(Joined(received).size(), flood.size(), 20000);
        QVERIFY(Joined(received) == flood);
    }

    // What the reader took off the line while the window's thread handled nothing goes with
    // the close; after the reopen only the new bytes arrive.
    void closeDropsWhatWasReadButNotTaken() {
        QSignalSpy received(port_.get(), &kavrel::ComPort::Received);
        peer_->write("<1>");
        const QDeadlineTimer deadline(10000);
        // No event is handled here, so only the reader can empty the driver's queue. Bytes on
        // their way to it (through socat under Wine, through the terminal's buffer on Linux)
        // come within milliseconds: the queue counts as emptied by the reader once it has held
        // nothing for 200 ms in a row.
        QElapsedTimer empty;
        empty.start();
        while (empty.elapsed() < 200 && !deadline.hasExpired()) {
            if (Unread(*port_) != 0) empty.restart();
            QThread::msleep(1);
        }
        QCOMPARE(Unread(*port_), 0);
        port_->Close();
        open();
        peer_->write("<2>");
        QTRY_COMPARE(Joined(received), QByteArray("<2>"));
    }

    // The close never waits for the line, on either system: with a long command under way
    // on a line whose far end takes 64 bytes every 50 ms, the port is closed at once, the
    // write goes on for the close's bound and is then cut, the bytes that never went out are
    // reported, and the device is free again for the next open.
    void closeDuringAWriteOnASlowLine() {
        QSignalSpy ended(port_.get(), &kavrel::ComPort::WriteEnded);
        QSignalSpy unsent(port_.get(), &kavrel::ComPort::Unsent);
        std::atomic<bool> stop = false;
        std::atomic<qint64> taken = 0;
        std::thread farEnd([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                taken += peer_->read(64);
            }
        });
        const std::string command(200000, 'z');
        port_->StartWrite(command);
        // Under way for a while: the far end has taken a few of its slow reads.
        QTRY_VERIFY(taken >= 5 * 64);
        QElapsedTimer closing;
        closing.start();
        port_->Close();
        const qint64 closeReturned = closing.elapsed();
        QVERIFY(!port_->Connected());
        QTRY_COMPARE_WITH_TIMEOUT(unsent.size(), 1, kavrel::ComPort::kCloseDrainMs + 5000);
        const qint64 released = closing.elapsed();
        QCOMPARE(ended.size(), 1);
        const auto result = ended.at(0).at(0).value<kavrel::WriteResult>();
        QVERIFY(!result.Whole());
        QVERIFY(ended.at(0).at(1).toBool()); // closed while under way
        QCOMPARE(unsent.at(0).at(0).value<qsizetype>(), qsizetype(result.size - result.taken));
        qInfo("Close returned after %lld ms, the device was released after %lld ms with %lld "
              "bytes unsent; the far end had taken %lld",
              static_cast<long long>(closeReturned), static_cast<long long>(released),
              static_cast<long long>(result.size - result.taken),
              static_cast<long long>(taken.load()));
        stop = true;
        farEnd.join();
        // What is still on its way to the far end is read away before the next tests.
        const QDeadlineTimer drained(10000);
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300 && !drained.hasExpired()) {
            if (peer_->read(65536) > 0) quiet.restart();
            QThread::msleep(10);
        }
        open();
    }

    // A slow line that keeps taking bytes is a working line: a long command that takes far
    // longer than the line's rate needs goes out whole, since the write gives up only when the
    // line has taken nothing for its bound (10 s for a long command at 4 Mbaud). The far end
    // takes 8 KB every half second, so the write lasts well over 10 s. A pseudo-terminal
    // reports no output queue, as some USB drivers do: the write's progress must be seen in
    // the bytes it completes.
    void slowLineThatKeepsTakingBytesIsNoStall() {
        const kavrel::PortSettings designed = port_->Settings();
        kavrel::PortSettings fast = designed;
        fast.baudRate = kavrel::kCustomBaudRate;
        fast.customBaudRate = 4000000;
        port_->SetSettings(fast);
        const std::string command(360000, 'y');
        std::atomic<bool> written = false;
        std::atomic<qint64> taken = 0;
        std::thread farEnd([&] {
            while (!written) {
                qint64 tick = 0;
                for (qint64 n = 1; n > 0 && tick < 8192;) {
                    n = peer_->read(8192 - tick);
                    tick += n;
                }
                taken += tick;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        QElapsedTimer writing;
        writing.start();
        QString failure;
        try {
            port_->WriteStr(command);
        } catch (const kavrel::Error& error) {
            failure = QString::fromStdString(error.what());
        }
        const qint64 took = writing.elapsed();
        written = true;
        farEnd.join();
        const QDeadlineTimer deadline(10000);
        while (taken < qint64(command.size()) && !deadline.hasExpired())
            taken += peer_->read(qint64(command.size()) - taken);
        port_->SetSettings(designed);
        QVERIFY2(failure.isEmpty(), qPrintable(QString("%1 after %2 ms").arg(failure).arg(took)));
        QCOMPARE(taken.load(), qint64(command.size()));
        qInfo("the write took %lld ms", took);
    }

#ifdef _WIN32
    // A failure of the reader's wait is a lost device, never a quiet stop: its read cancelled
    // by another thread, or the device's handle closed under it. The reader reads a handle of
    // COM1 of the test's own, opened as the port opens it.
    void failedWaitIsALostDevice_data() {
        QTest::addColumn<bool>("closeHandle");
        QTest::newRow("the wait cancelled") << false;
        QTest::newRow("the handle closed under the reader") << true;
    }
    void failedWaitIsALostDevice() {
        QFETCH(bool, closeHandle);
        port_->Close();
        HANDLE handle = ::CreateFileW(L"\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        COMMTIMEOUTS timeouts{};
        QVERIFY(::SetCommTimeouts(handle, &timeouts));
        {
            std::atomic<bool> woken = false;
            kavrel::LineReader reader(handle, [&woken] { woken = true; });
            if (closeHandle) {
                ::CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
            }
            // Cancelled again until it shows: a cancel before the reader's read began finds
            // nothing to cancel.
            const auto lost = [&] {
                if (!closeHandle) ::CancelIoEx(handle, nullptr);
                return woken.load();
            };
            QTRY_VERIFY(lost());
            QVERIFY(reader.Lost());
        }
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        open();
    }
#endif

    // The far end goes away after bytes the port has handed over: the loss comes after them,
    // once, and the port stays open for the receiver to close. (A hang-up discards what the
    // line still held, on Linux in the kernel, so the bytes are taken before it.)
    void lostDeviceAfterTheBytesReadBeforeIt() {
        QByteArray order;
        QObject::connect(port_.get(), &kavrel::ComPort::Received, port_.get(),
                         [&](const QByteArray& bytes) { order += bytes; });
        QObject::connect(port_.get(), &kavrel::ComPort::DeviceLost, port_.get(),
                         [&] { order += "|lost"; });
        peer_->write("<last>");
        QTRY_COMPARE(order, QByteArray("<last>"));
        peer_->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(order, QByteArray("<last>|lost"), 10000);
        QVERIFY(port_->Connected());
        port_->Close();
    }
};

QTEST_MAIN(TestLineReceive)
#include "test_line_receive.moc"
