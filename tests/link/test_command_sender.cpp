// The command sender at the real window, over a real pseudo-terminal: exact bytes on the line,
// the command log, a closed port, writes that fail or that a slow line takes, and the window
// closed during a command's pauses. Opening and closing the port are test_port_connection.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

using kavrel::ComPort;

namespace {

// Opens the console's port at a rate so high that the rate never limits a write's bound: what
// the line takes decides it.
void OpenAtFourMegabaud(ConsoleFixture& console) {
    kavrel::PortSettings settings = console.port().Settings();
    settings.baudRate = kavrel::kCustomBaudRate;
    settings.customBaudRate = 4000000;
    console.port().SetSettings(settings);
    console.openPort();
}

} // namespace

class TestCommandSender : public QObject {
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
            << "getPos;" << true << false << QByteArray("<getPos;>\r\n")
            << QStringList{"<getPos;>", "", "<getPos;>", ""};
        QTest::newRow("empty line sends the empty frame, logged twice")
            << "" << false << false << QByteArray("<>") << QStringList{"<>", "<>"};
        QTest::newRow("a typed frame is framed twice")
            << "<getPos;>" << false << true << QByteArray("<<getPos;>>")
            << QStringList{"<<getPos;>>", "<<getPos;>>"};
        QTest::newRow("blanks and tabs around are not sent, inside they are")
            << " \tGET ALL; " << false << false << QByteArray("<GET ALL;>")
            << QStringList{"<GET ALL;>", "<GET ALL;>"};
        QTest::newRow("Cyrillic goes out as code page 1251")
            << QString::fromUtf8("Привет") << false << false
            << QByteArray("<\xCF\xF0\xE8\xE2\xE5\xF2>")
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
        QCOMPARE(edit->text(), typed); // the line keeps its text
        QVERIFY(console.boxes.boxes.isEmpty());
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
        QCOMPARE(console.lines("Memo1"), QStringList{"<RESET;>"}); // the failed write left no line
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
        OpenAtFourMegabaud(console);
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

    // A slow line that keeps taking bytes is a working line: a long command that takes far
    // longer than the line's rate would need still goes out whole, since the write gives up
    // only when the line has taken nothing for its bound (10 s for a long command).
    void slowLineThatKeepsTakingBytesIsNoFailure() {
        ConsoleFixture console;
        OpenAtFourMegabaud(console);
        const QString command(200000, QLatin1Char('y'));
        console.get<QLineEdit>("Edit_Data")->setText(command);

        // About 16 KB a second: the write takes about 12 s.
        std::promise<void> sent;
        QByteArray taken;
        std::thread reader([&console, &taken, done = sent.get_future()] {
            char chunk[8192];
            while (done.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
                const ssize_t n = ::read(console.peer.masterFd(), chunk, sizeof chunk);
                if (n > 0) taken.append(chunk, n);
            }
        });
        console.click("Button_Send");
        sent.set_value();
        reader.join();
        taken += console.peer.read();

        QVERIFY(console.port().Connected());
        QCOMPARE(console.get<QLabel>("Label29")->text(), QStringLiteral("!"));
        QCOMPARE(taken.size(), command.size() + 2);
        QCOMPARE(console.lines("Memo1").size(), 2);
    }

    // The window closed while a raw command waits in one of its pauses: the port closes at
    // once, the command finishes its remaining steps without harm, and nothing goes out after.
    void closingTheWindowDuringACommandsPause_data() {
        QTest::addColumn<bool>("secondPause");
        QTest::addColumn<QByteArray>("bytes"); // everything that reaches the line
        QTest::addColumn<QString>("label29");
        QTest::addColumn<QStringList>("memo1");
        QTest::newRow("first pause: the write then fails")
            << false << QByteArray() << QString::fromUtf8("Сбой порта!!!")
            << QStringList{"<RESET;>"};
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
        QSerialPort other(console.peer.slavePath()); // the device is released
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        QCOMPARE(console.peer.read(), QByteArray()); // nothing came after the command
    }
};

QTEST_MAIN(TestCommandSender)
#include "test_command_sender.moc"
