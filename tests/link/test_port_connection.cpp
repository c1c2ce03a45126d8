// The serial port at the real window, over a real pseudo-terminal: opening and closing it, a
// vanished device, the failures of an open, the device the console holds alone, and what is
// received. The command sender over the port is test_command_sender.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"
#include "support/received_bytes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

using kavrel::ComPort;

Q_DECLARE_METATYPE(kavrel::Parity)

namespace {

// Takes capabilities out of this thread's effective set while it lives; they stay permitted,
// so they come back at its end. Without CAP_DAC_OVERRIDE root meets a file's rights, without
// CAP_SYS_ADMIN an exclusive terminal, as any other user. Nothing to take for another user.
class WithoutCapabilities {
public:
    explicit WithoutCapabilities(std::initializer_list<int> capabilities) {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int capability : capabilities)
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
        restore_ = ok_;
    }
    ~WithoutCapabilities() {
        if (restore_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutCapabilities(const WithoutCapabilities&) = delete;
    WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
    bool restore_ = false;
};

// Opens port, with its designed settings, on the pseudo-terminal of peer.
void OpenOn(const PtyPeer& peer, ComPort& port) {
    kavrel::PortSettings settings = port.Settings();
    settings.port = peer.slavePath().toStdString();
    port.SetSettings(settings);
    port.Open();
}

// The bytes that malloc has handed out and not yet been given back, over every arena, large
// blocks that it maps on their own included.
std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

class TestPortConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Clicks on "Close" while it waits its 1000 ms pause do nothing: the port closes once, at
    // the end of the first click's pause, and no later close takes it down again.
    void closeIsNotReentered() {
        ConsoleFixture console;
        console.openPort();
        QSignalSpy closings(&console.port(), &ComPort::Closing);
        bool openAfterPause = false;
        for (int ms : {0, 300, 600}) {
            QTimer::singleShot(ms, &console.form(), [&console] { console.click("Button_Open"); });
        }
        // Past the first click's pause: a nested close would still hold the port open.
        QTimer::singleShot(1250, &console.form(), [&console, &openAfterPause] {
            openAfterPause = console.port().Connected();
        });
        console.click("Button_Open");
        QTRY_VERIFY(!console.port().Connected());
        QTest::qWait(1500); // longer than a nested close could take
        QVERIFY(!openAfterPause);
        QCOMPARE(closings.size(), 1);
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        console.openPort();
        QVERIFY(console.port().Connected());
    }
    void vanishedDeviceClosesThePort() {
        ConsoleFixture console;
        console.openPort();
        console.peer.closeMaster();
        QTRY_VERIFY(!console.port().Connected());
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QCOMPARE(console.get<QLabel>("Label29")->text(), QString::fromUtf8("Сбой порта!!!"));
        QVERIFY(console.boxes.boxes.isEmpty());
    }

    // Each open failure over a real device: the box's text carries the Windows number of the
    // cause, its informative text the device, the system's reason and what to do. Root meets
    // file rights and exclusive terminals only without its capabilities, so the rows that need
    // that drop them for the open.
    void openFailures_data() {
        QTest::addColumn<QString>("device"); // the port name, or how the test makes the device
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("cause");    // errno whose text is the reason
        QTest::addColumn<QString>("hint"); // a line the detail holds, empty for none
        const QString dialout = "sudo usermod -aG dialout \"$USER\"";
        const QString otherProgram = "Another program has the port open.";
        QTest::newRow("a path that does not exist")
            << "/dev/kavrel-no-such-port" << 2 << ENOENT << "";
        QTest::newRow("the designed name without a device") << "COM4" << 2 << ENOENT << "";
        QTest::newRow("an empty name") << "" << 2 << ENOENT << "";
        QTest::newRow("a directory") << "<directory>" << 2 << EISDIR << "";
        QTest::newRow("a file that is no terminal") << "<file>" << 2 << ENOTTY << "";
        QTest::newRow("a device without permission") << "<denied>" << 5 << EACCES << dialout;
        QTest::newRow("a terminal another program holds exclusively")
            << "<exclusive>" << 32 << EBUSY << otherProgram;
        QTest::newRow("a port another port object has open")
            << "<held>" << 32 << EBUSY << otherProgram;
    }
    void openFailures() {
        QFETCH(QString, device);
        QFETCH(int, code);
        QFETCH(int, cause);
        QFETCH(QString, hint);
        ConsoleFixture console;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pty = console.peer.slavePath();
        QString path = device.isEmpty()       ? QString()
                       : device.contains('/') ? device
                                              : "/dev/" + device;
        std::optional<WithoutCapabilities> dropped;
        int exclusive = -1;
        QSerialPort other(pty);
        if (device == "<directory>") {
            path = dir.path();
        } else if (device == "<file>") {
            path = dir.filePath("ttyFILE");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (device == "<denied>") {
            path = pty;
            QVERIFY(::chmod(QFile::encodeName(pty).constData(), 0) == 0);
            dropped.emplace(std::initializer_list<int>{CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
        } else if (device == "<exclusive>") {
            path = pty;
            exclusive = ::open(QFile::encodeName(pty).constData(),
                               O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(exclusive >= 0);
            QVERIFY(::ioctl(exclusive, TIOCEXCL) == 0);
            dropped.emplace(std::initializer_list<int>{CAP_SYS_ADMIN});
        } else if (device == "<held>") {
            path = pty;
            QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        }
        if (dropped && !dropped->ok())
            QSKIP("the capabilities that let root past the refusal cannot be dropped");
        console.usePort(device.startsWith('<') ? path : device);
        console.click("Button_Open");
        dropped.reset();
        if (exclusive >= 0) ::close(exclusive);
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.boxes.texts(),
                 QStringList{QString("Unable to open com port (win error code: %1)").arg(code)});
        QCOMPARE(console.boxes.boxes[0].icon, int(QMessageBox::Critical));
        const QStringList detail = console.boxes.boxes[0].informative.split('\n');
        QVERIFY2(detail.size() >= 2, qPrintable(console.boxes.boxes[0].informative));
        QCOMPARE(detail[0], "Device: " + (path.isEmpty() ? QString("(no port name)") : path));
        QCOMPARE(detail[1], "Reason: " + QString::fromLocal8Bit(std::strerror(cause)));
        if (hint.isEmpty())
            QCOMPARE(detail.size(), 2);
        else
            QVERIFY2(detail.mid(2).filter(hint).size() == 1, qPrintable(detail.join('|')));
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
    }

    // The cause of a failed open is found without opening the device once more: an open
    // raises DTR and RTS, which can reset or arm a controller that another program drives.
    void openFailureLeavesTheDeviceAlone() {
        ConsoleFixture console;
        QSerialPort other(console.peer.slavePath());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(console.peer.slavePath()).constData(),
                                    IN_OPEN) >= 0);
        console.click("Button_Open");
        QCOMPARE(console.boxes.texts(),
                 QStringList{"Unable to open com port (win error code: 32)"});
        char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        const int error = errno;
        ::close(watch);
        QCOMPARE(n, ssize_t(-1));
        QCOMPARE(error, EAGAIN);
    }
    void toggleOpensAndClosesWithCaptions() {
        ConsoleFixture console;
        auto* button = console.get<QPushButton>("Button_Open");
        QCOMPARE(button->text(), QStringLiteral("Open"));
        QVERIFY(button->font().bold());
        console.openPort();
        QCOMPARE(button->text(), QStringLiteral("Close"));
        console.peer.write("<X_pos=8;>"); // replies during the closing pause are still handled
        QElapsedTimer timer;
        timer.start();
        console.click("Button_Open");
        QVERIFY(timer.elapsed() >= 1000);
        QVERIFY(!console.port().Connected());
        QCOMPARE(button->text(), QStringLiteral("Open"));
        QCOMPARE(console.lines("Memo"), QStringList{"X_pos=8;"});
    }

    void closingTheWindowReleasesTheDeviceAtOnce() {
        ConsoleFixture console;
        console.openPort();
        console.form().close();
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QSerialPort other(console.peer.slavePath());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }

    // While the console has the port no other program gets it: the lock file that serial
    // programs honour stands (root, whom the terminal's exclusive use does not stop, is
    // stopped by it). At the close the terminal gets back the settings it had before the open.
    void openPortIsTheConsolesAlone() {
        ConsoleFixture console;
        termios before{};
        QVERIFY(::tcgetattr(console.peer.masterFd(), &before) == 0); // the slave's settings
        console.openPort();
        termios open{};
        QVERIFY(::tcgetattr(console.peer.masterFd(), &open) == 0);
        QVERIFY(open.c_cflag & CLOCAL);
        QCOMPARE(int(open.c_cc[VMIN]), 0);
        QSerialPort other(console.peer.slavePath());
        QVERIFY(!other.open(QIODevice::ReadWrite));
        console.click("Button_Open");
        QVERIFY(!console.port().Connected());
        termios after{};
        QVERIFY(::tcgetattr(console.peer.masterFd(), &after) == 0);
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(int(after.c_cc[VMIN]), int(before.c_cc[VMIN]));
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }

    // A pseudo-terminal keeps 8 data bits without parity: other values are the driver's
    // refusal, at a rate that termios has a constant for and at a custom one alike, and the
    // port stays open. The settings become what the device runs (a refused custom rate is not
    // set either), and the refusal says what that is and what was not taken.
    void refusedCharacterFormat_data() {
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<kavrel::Parity>("parity");
        QTest::addColumn<QString>("detail");
        QTest::newRow("7 data bits at 115200")
            << 115200 << 7 << kavrel::Parity::None
            << "The line runs baud 115200 data 8 parity None stop 1 flow None; not taken: data 7";
        QTest::newRow("7 data bits at a custom rate")
            << 250000 << 7 << kavrel::Parity::None
            << "The line runs baud 115200 data 8 parity None stop 1 flow None; not taken: baud "
               "250000, data 7";
        QTest::newRow("even parity at a custom rate")
            << 250000 << 8 << kavrel::Parity::Even
            << "The line runs baud 115200 data 8 parity None stop 1 flow None; not taken: baud "
               "250000, parity Even";
    }
    void refusedCharacterFormat() {
        QFETCH(int, baudRate);
        QFETCH(int, dataBits);
        QFETCH(kavrel::Parity, parity);
        QFETCH(QString, detail);
        PtyPeer peer;
        ComPort port;
        OpenOn(peer, port);
        kavrel::PortSettings settings = port.Settings();
        settings.baudRate = kavrel::kCustomBaudRate;
        settings.customBaudRate = baudRate;
        settings.dataBits = dataBits;
        settings.parity = parity;
        QString refusal;
        QString why;
        QSignalSpy changed(&port, &ComPort::LineSettingsChanged);
        try {
            port.SetSettings(settings);
        } catch (const kavrel::Error& error) {
            refusal = QString::fromStdString(error.what());
            why = QString::fromStdString(error.Detail());
        }
        QCOMPARE(refusal, QStringLiteral("SetCommState function failed (win error code: 87)"));
        QCOMPARE(why, detail);
        QVERIFY(port.Connected());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(port.Settings().EffectiveBaudRate(), why.section(' ', 4, 4).toInt());
        QCOMPARE(port.Settings().dataBits, 8);
        QCOMPARE(port.Settings().parity, kavrel::Parity::None);
    }

    // Bytes that trickle in one by one while the window's thread is busy cost memory in
    // proportion to their number, not a read buffer each; taken later, they come whole and in
    // order.
    void trickleWhileTheWindowIsBusyCostsItsBytes() {
        constexpr int kBytes = 2000;
        PtyPeer peer;
        ComPort port;
        OpenOn(peer, port);
        QSignalSpy received(&port, &ComPort::Received);
        const std::size_t before = HeapInUse();
        QByteArray sent;
        // No events are handled meanwhile. A byte a millisecond: the reader thread reads each
        // on its own, as from a slow controller.
        for (int i = 0; i < kBytes; ++i) {
            const char byte = static_cast<char>('a' + i % 26);
            sent += byte;
            peer.write(QByteArray(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto grown = static_cast<qint64>(HeapInUse()) - static_cast<qint64>(before);
        QVERIFY2(grown < 4 * 1024 * 1024, qPrintable(QString("%1 bytes").arg(grown)));
        QTRY_COMPARE(Joined(received), sent);
    }

    void receivedNulBytesAreDropped() {
        ConsoleFixture console;
        console.openPort();
        console.peer.write(QByteArray("<X_p\0os=1;>", 11));
        QTRY_COMPARE(console.lines("Memo"), QStringList{"X_pos=1;"});
    }
};

QTEST_MAIN(TestPortConnection)
#include "test_port_connection.moc"
