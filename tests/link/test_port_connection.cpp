// The serial port and the command sender at the real window, over a real pseudo-terminal:
// exact bytes on the line, the command log, a closed port, failed writes, a vanished device.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"
#include "link/qt/delay.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using kavrel::ComPort;

namespace {

// How a test keeps the device from the console.
enum class Hold { None, OtherSerialPort, Exclusive, NoPermission };

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

class TestPortConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawCommandBytesAndLog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("newLine");
        QTest::addColumn<bool>("viaEnter");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("memo1");
        QTest::newRow("getPos without new line is logged once")
            << "getPos;" << false << true << QByteArray("<getPos;>") << QStringList{"<getPos;>"};
        QTest::newRow("getPos with CR LF is echoed too, each followed by an empty line")
            << "getPos;" << true << false << QByteArray("<getPos;>\r\n") << QStringList{"<getPos;>", "", "<getPos;>", ""};
        QTest::newRow("empty line sends the empty frame, logged twice")
            << "" << false << false << QByteArray("<>") << QStringList{"<>", "<>"};
        QTest::newRow("a typed frame is framed twice")
            << "<getPos;>" << false << true << QByteArray("<<getPos;>>") << QStringList{"<<getPos;>>", "<<getPos;>>"};
        QTest::newRow("blanks and tabs around are not sent, inside they are")
            << " \tGET ALL; " << false << false << QByteArray("<GET ALL;>") << QStringList{"<GET ALL;>", "<GET ALL;>"};
        QTest::newRow("Cyrillic goes out as code page 1251")
            << QString::fromUtf8("Привет") << false << false << QByteArray("<\xCF\xF0\xE8\xE2\xE5\xF2>")
            << QStringList{QString::fromUtf8("<Привет>"), QString::fromUtf8("<Привет>")};
    }
    void rawCommandBytesAndLog() {
        QFETCH(QString, typed);
        QFETCH(bool, newLine);
        QFETCH(bool, viaEnter);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, memo1);
        ConsoleFixture console;
        console.openPort();
        auto* edit = console.get<QLineEdit>("Edit_Data");
        edit->setText(typed);
        console.get<QCheckBox>("NewLine_CB")->setChecked(newLine);
        if (viaEnter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(bytes.size()), bytes);
        QCOMPARE(console.lines("Memo1"), memo1);
        QCOMPARE(edit->text(), typed);  // the line keeps its text
        QVERIFY(console.boxes.boxes.isEmpty());
    }

    void enterInAnAxisFieldPressesSend() {
        ConsoleFixture console;
        console.openPort();
        console.get<QLineEdit>("Edit_Data")->setText("x");
        QTest::keyClick(console.get<QLineEdit>("Edit19"), Qt::Key_Enter);
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
    }

    void commandWithClosedPortWarnsAndWritesNothing() {
        ConsoleFixture console;
        console.get<QLineEdit>("Edit_Data")->setText("RESET;");
        console.click("Button_Send");
        QCOMPARE(console.boxes.boxes.size(), 1);
        QCOMPARE(console.boxes.boxes[0].text, QString::fromUtf8("Порт закрыт!!!"));
        QCOMPARE(console.boxes.boxes[0].title, QStringLiteral("Zuvo 5 Zizo Kavrel"));
        QCOMPARE(console.boxes.boxes[0].icon, int(QMessageBox::NoIcon));
        QCOMPARE(console.peer.read(50), QByteArray());
        QCOMPARE(console.lines("Memo1"), QStringList{"<RESET;>"});
    }

    // "Close" pressed while a command waits in its first pause: the close takes its 1000 ms,
    // then the waiting command's write fails. The failure stays in Label29 for good.
    void writeAfterCloseFailsAndLabelKeepsFailure() {
        ConsoleFixture console;
        console.openPort();
        // A click waiting in the queue when the command starts is handled in its first pause.
        bool closedInPause = false;
        QMetaObject::invokeMethod(
            &console.form(),
            [&console, &closedInPause] {
                console.click("Button_Open");
                closedInPause = true;
            },
            Qt::QueuedConnection);
        console.get<QLineEdit>("Edit_Data")->setText("RESET;");
        console.click("Button_Send");
        QVERIFY(closedInPause);
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QCOMPARE(console.get<QLabel>("Label29")->text(), QString::fromUtf8("Сбой порта!!!"));
        QCOMPARE(console.lines("Memo1"), QStringList{"<RESET;>"});  // the failed write left no line
        QVERIFY(console.boxes.boxes.isEmpty());
        QCOMPARE(console.peer.read(50), QByteArray());

        console.openPort();
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(8), QByteArray("<RESET;>"));
        QCOMPARE(console.get<QLabel>("Label29")->text(), QString::fromUtf8("Сбой порта!!!"));
    }

    // A device that takes nothing: the peer reads nothing, the pseudo-terminal's queue fills
    // and the rest of a long command cannot go out. The write gives up after the time the line
    // needs at its rate and fails as any failed write does. Should it not give up, a rescuer
    // starts reading after a minute so that the test ends and fails instead of holding CTest.
    void writeToADeviceThatTakesNothingFails() {
        ConsoleFixture console;
        kavrel::PortSettings settings = console.port().Settings();
        settings.baudRate = kavrel::kCustomBaudRate;
        settings.customBaudRate = 4000000;
        console.port().SetSettings(settings);
        console.openPort();
        console.get<QLineEdit>("Edit_Data")->setText(QString(30000, QLatin1Char('x')));

        std::promise<void> sent;
        std::thread rescuer([&console, done = sent.get_future()] {
            if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return;
            while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                console.peer.read(10);
        });
        console.click("Button_Send");
        sent.set_value();
        rescuer.join();

        QVERIFY(!console.port().Connected());
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QCOMPARE(console.get<QLabel>("Label29")->text(), QString::fromUtf8("Сбой порта!!!"));
        QCOMPARE(console.lines("Memo1"), QStringList{"<" + QString(30000, QLatin1Char('x')) + ">"});
        QVERIFY(console.boxes.boxes.isEmpty());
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

    void openFailures_data() {
        QTest::addColumn<QString>("device");  // empty: the pseudo-terminal of the fixture
        QTest::addColumn<int>("hold");        // how the device is kept from the console
        QTest::addColumn<QString>("message");
        QTest::newRow("no such device") << "/dev/kavrel-no-such-port" << int(Hold::None)
                                        << "Unable to open com port (win error code: 2)";
        QTest::newRow("designed name without a device")
            << "COM4" << int(Hold::None) << "Unable to open com port (win error code: 2)";
        QTest::newRow("in use by another serial port program")
            << "" << int(Hold::OtherSerialPort) << "Unable to open com port (win error code: 32)";
        QTest::newRow("in use, opened exclusively by another program")
            << "" << int(Hold::Exclusive) << "Unable to open com port (win error code: 32)";
        QTest::newRow("no permission on the device")
            << "" << int(Hold::NoPermission) << "Unable to open com port (win error code: 5)";
    }
    void openFailures() {
        QFETCH(QString, device);
        QFETCH(int, hold);
        QFETCH(QString, message);
        ConsoleFixture console;
        if (device.isEmpty()) device = console.peer.slavePath();
        const QByteArray path = QFile::encodeName(device);
        QSerialPort otherPort(device);
        FileDescriptor exclusive;
        switch (Hold(hold)) {
        case Hold::None:
            break;
        case Hold::OtherSerialPort:
            QVERIFY2(otherPort.open(QIODevice::ReadWrite), qPrintable(otherPort.errorString()));
            break;
        case Hold::Exclusive: {
            exclusive.fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
            QVERIFY(exclusive.fd >= 0);
            QCOMPARE(::ioctl(exclusive.fd, TIOCEXCL), 0);
            FileDescriptor probe{::open(path.constData(), O_RDWR | O_NOCTTY)};
            if (probe.fd >= 0) QSKIP("this user may open a terminal held exclusively (root)");
            break;
        }
        case Hold::NoPermission:
            QCOMPARE(::chmod(path.constData(), 0), 0);
            if (::access(path.constData(), R_OK | W_OK) == 0) QSKIP("this user passes file permissions (root)");
            break;
        }
        console.usePort(device);
        console.click("Button_Open");
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.boxes.texts(), QStringList{message});
        QCOMPARE(console.boxes.boxes[0].icon, int(QMessageBox::Critical));
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        if (Hold(hold) == Hold::None) return;

        // The failed open kept nothing: once the other holder lets go, the console opens.
        otherPort.close();
        if (exclusive.fd >= 0) ::ioctl(exclusive.fd, TIOCNXCL);  // the mark outlives the descriptor
        QCOMPARE(::chmod(path.constData(), 0600), 0);
        console.openPort();
    }

    // The window closed while a raw command waits in one of its pauses: the port closes at
    // once, the command finishes its remaining steps without harm, and nothing goes out after.
    void closingTheWindowDuringACommandsPause_data() {
        QTest::addColumn<bool>("secondPause");
        QTest::addColumn<QByteArray>("bytes");  // everything that reaches the line
        QTest::addColumn<QString>("label29");
        QTest::addColumn<QStringList>("memo1");
        QTest::newRow("first pause: the write then fails")
            << false << QByteArray() << QString::fromUtf8("Сбой порта!!!") << QStringList{"<RESET;>"};
        QTest::newRow("second pause: the command went out before")
            << true << QByteArray("<RESET;>") << "!" << QStringList{"<RESET;>", "<RESET;>"};
    }
    void closingTheWindowDuringACommandsPause() {
        QFETCH(bool, secondPause);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label29);
        QFETCH(QStringList, memo1);
        ConsoleFixture console;
        console.openPort();
        bool closed = false;
        auto closeWindow = [&console, &closed] {
            console.form().close();
            closed = true;
        };
        // A call waiting in the queue when a pause starts is handled in that pause. The first
        // pause starts with the command; the second when the write has returned (TxEmpty).
        if (secondPause) {
            QObject::connect(
                &console.port(), &ComPort::TxEmpty, &console.form(),
                [&console, closeWindow] {
                    QMetaObject::invokeMethod(&console.form(), closeWindow, Qt::QueuedConnection);
                },
                Qt::SingleShotConnection);
        } else {
            QMetaObject::invokeMethod(&console.form(), closeWindow, Qt::QueuedConnection);
        }
        console.get<QLineEdit>("Edit_Data")->setText("RESET;");
        console.click("Button_Send");
        QVERIFY(closed);
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QCOMPARE(console.get<QLabel>("Label29")->text(), label29);
        QCOMPARE(console.lines("Memo1"), memo1);
        QVERIFY(console.boxes.boxes.isEmpty());
        QCOMPARE(console.peer.readAtLeast(bytes.size()), bytes);
        QSerialPort other(console.peer.slavePath());  // the device is released
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        QCOMPARE(console.peer.read(), QByteArray());  // nothing came after the command
    }

    void toggleOpensAndClosesWithCaptions() {
        ConsoleFixture console;
        auto* button = console.get<QPushButton>("Button_Open");
        QCOMPARE(button->text(), QStringLiteral("Open"));
        QVERIFY(button->font().bold());
        console.openPort();
        QCOMPARE(button->text(), QStringLiteral("Close"));
        console.peer.write("<X_pos=8;>");  // replies during the closing pause are still handled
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

    void receivedNulBytesAreDropped() {
        ConsoleFixture console;
        console.openPort();
        console.peer.write(QByteArray("<X_p\0os=1;>", 11));
        QTRY_COMPARE(console.lines("Memo"), QStringList{"X_pos=1;"});
    }

    void delayHandlesWaitingEventsOnce_data() {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void delayHandlesWaitingEventsOnce() {
        QFETCH(int, ms);
        int ran = 0;
        QMetaObject::invokeMethod(this, [&ran] { ++ran; }, Qt::QueuedConnection);
        kavrel::Delay(ms);
        QCOMPARE(ran, 1);
    }

    // The event awaited is a timer that comes due while the pause lasts: the pause cannot end
    // before 60 ms, so the timer is due within it however slowly the machine runs.
    void delayWaitsItsTimeWhileHandlingEvents() {
        int ran = 0;
        QTimer::singleShot(10, this, [&ran] { ++ran; });
        QElapsedTimer timer;
        timer.start();
        kavrel::Delay(60);
        QVERIFY(timer.elapsed() >= 60);
        QCOMPARE(ran, 1);
    }
};

QTEST_MAIN(TestPortConnection)
#include "test_port_connection.moc"
