// The serial port and the command sender at the real window, over a real pseudo-terminal:
// exact bytes on the line, the command log, a closed port, failed writes, a vanished device.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"
#include "link/qt/delay.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using kavrel::ComPort;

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
        QTimer::singleShot(20, &console.form(), [&console] { console.click("Button_Open"); });
        console.get<QLineEdit>("Edit_Data")->setText("RESET;");
        console.click("Button_Send");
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
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such device") << "/dev/kavrel-no-such-port"
                                        << "Unable to open com port (win error code: 2)";
        QTest::newRow("designed name without a device") << "COM4" << "Unable to open com port (win error code: 2)";
    }
    void openFailures() {
        QFETCH(QString, device);
        QFETCH(QString, message);
        ConsoleFixture console;
        console.usePort(device);
        console.click("Button_Open");
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.boxes.texts(), QStringList{message});
        QCOMPARE(console.boxes.boxes[0].icon, int(QMessageBox::Critical));
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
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

    void delayWaitsItsTimeWhileHandlingEvents() {
        int ran = 0;
        QTimer::singleShot(10, this, [&ran] { ++ran; });
        QElapsedTimer timer;
        timer.start();
        kavrel::Delay(60);
        QVERIFY(timer.elapsed() >= 60);
        QCOMPARE(ran, 1);
    }

    // Up and Down in the raw command line step through the commands sent from it, as in a
    // terminal; keys: U for Up, D for Down.
    void commandLineHistory_data() {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        const QStringList two{"GET_ALL;", "RESET;"};
        QTest::newRow("up gives the newest") << two << "" << "U" << "RESET;";
        QTest::newRow("up twice the one before") << two << "" << "UU" << "GET_ALL;";
        QTest::newRow("up past the oldest stays there") << two << "" << "UUU" << "GET_ALL;";
        QTest::newRow("down goes back to the newer") << two << "" << "UUD" << "RESET;";
        QTest::newRow("down past the newest gives back what was typed") << two << "X_pos" << "UUDD" << "X_pos";
        QTest::newRow("down past the newest gives back an empty line") << two << "" << "UD" << "";
        QTest::newRow("down without up keeps the line") << two << "X_pos" << "D" << "X_pos";
        QTest::newRow("nothing sent: up keeps the line") << QStringList() << "X_pos" << "U" << "X_pos";
        QTest::newRow("a repeated command is remembered once")
            << QStringList{"GET_ALL;", "RESET;", "RESET;"} << "" << "UU" << "GET_ALL;";
        QTest::newRow("Cyrillic comes back whole")
            << QStringList{QString::fromUtf8("Привет")} << "" << "U" << QString::fromUtf8("Привет");
        QTest::newRow("up after down past the newest starts again")
            << two << "X_pos" << "UDU" << "RESET;";
    }
    void commandLineHistory() {
        QFETCH(QStringList, sent);
        QFETCH(QString, typed);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        ConsoleFixture console;
        console.openPort();
        auto* edit = console.get<QLineEdit>("Edit_Data");
        for (const QString& command : sent) {
            edit->setText(command);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        edit->setText(typed);
        for (QChar key : keys) QTest::keyClick(edit, key == QLatin1Char('U') ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(edit->text(), shown);
    }

    // A recalled command goes out as any typed one.
    void recalledCommandIsSent() {
        ConsoleFixture console;
        console.openPort();
        auto* edit = console.get<QLineEdit>("Edit_Data");
        edit->setText("RESET;");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(console.peer.readAtLeast(8), QByteArray("<RESET;>"));
        edit->clear();
        QTest::keyClick(edit, Qt::Key_Up);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(console.peer.readAtLeast(8), QByteArray("<RESET;>"));
    }
};

QTEST_MAIN(TestPortConnection)
#include "test_port_connection.moc"
