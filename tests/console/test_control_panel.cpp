// The machine control panel at the real window over a real pseudo-terminal: the bytes each
// control sends, the emergency-stop toggle, the logs, and a closed port.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

class TestControlPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bytesOnTheLine_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("memo1");
        QTest::newRow("output box 5 twice")
            << QStringList{"OutBox5", "OutBox5"} << QByteArray("<setOut5;><resetOut5;>")
            << QStringList{"<setOut5;>", "<resetOut5;>"};
        QTest::newRow("output box 16")
            << QStringList{"OutBox16"} << QByteArray("<setOut16;>") << QStringList{"<setOut16;>"};
        QTest::newRow("homing of every axis")
            << QStringList{"SpeedButton6", "SpeedButton4", "SpeedButton2", "SpeedButton1",
                           "SpeedButton9"}
            << QByteArray("<X_goHOME;><Y_goHOME;><Z_goHOME;><A_goHOME;><B_goHOME;>")
            << QStringList{"<X_goHOME;>", "<Y_goHOME;>", "<Z_goHOME;>", "<A_goHOME;>",
                           "<B_goHOME;>"};
        QTest::newRow("STOP twice")
            << QStringList{"But_E_STOP", "But_E_STOP"} << QByteArray("<E_STOP_ON;><E_STOP_OFF;>")
            << QStringList{"<E_STOP_ON;>", "<E_STOP_OFF;>"};
        QTest::newRow("Reset") << QStringList{"SpeedButton11"} << QByteArray("<RESET;>")
                               << QStringList{"<RESET;>"};
        QTest::newRow("Show all") << QStringList{"But_GET_ALL"} << QByteArray("<GET_ALL;>")
                                  << QStringList{"<GET_ALL;>"};
        QTest::newRow("positions are not echoed")
            << QStringList{"But_getPos"} << QByteArray("<getPos;>") << QStringList{};
    }
    void bytesOnTheLine() {
        QFETCH(QStringList, clicks);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, memo1);
        ConsoleFixture console;
        console.openPort();
        for (const QString& name : clicks)
            console.click(qPrintable(name));
        QCOMPARE(console.peer.readAtLeast(bytes.size()), bytes);
        QCOMPARE(console.lines("Memo1"), memo1);
        QVERIFY(console.boxes.boxes.isEmpty());
    }

    // Clicks in quick succession: each later click is handled during the pause of the one
    // before it, nested in it, and still its command goes out after the earlier ones.
    void commandsLeaveInClickOrder_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("outputs 3, 4, 3") << QStringList{"OutBox3", "OutBox4", "OutBox3"}
                                         << QByteArray("<setOut3;><setOut4;><resetOut3;>");
        QTest::newRow("homing, then the emergency stop released")
            << QStringList{"But_E_STOP", "SpeedButton6", "But_E_STOP"}
            << QByteArray("<E_STOP_ON;><X_goHOME;><E_STOP_OFF;>");
        QTest::newRow("five commands")
            << QStringList{"SpeedButton11", "OutBox1", "But_getPos", "SpeedButton9", "OutBox1"}
            << QByteArray("<RESET;><setOut1;><getPos;><B_goHOME;>"
                          "<resetOut1;>");
    }
    void commandsLeaveInClickOrder() {
        QFETCH(QStringList, clicks);
        QFETCH(QByteArray, bytes);
        ConsoleFixture console;
        console.openPort();
        // A click waiting in the queue when a command starts is handled in its first pause; the
        // next one waits behind it and is handled in that click's pause, and so on.
        for (const QString& name : clicks.mid(1)) {
            QMetaObject::invokeMethod(
                &console.form(), [&console, name] { console.click(qPrintable(name)); },
                Qt::QueuedConnection);
        }
        console.click(qPrintable(clicks.first()));
        QCOMPARE(console.peer.readAtLeast(bytes.size()), bytes);
        QCOMPARE(console.peer.read(50), QByteArray());
    }

    // A storm of clicks (a clicker left on, a stuck key) never nests handlers without bound:
    // beyond a few levels a click waits for its turn, and every command still goes out, once
    // and in click order. The depth is watched as the number of event loops running at once
    // (one per pause).
    void clickStormNestsBoundedAndKeepsOrder() {
        constexpr int kClicks = 40;
        ConsoleFixture console;
        console.openPort();
        QByteArray expected;
        for (int i = 0; i < kClicks; ++i) {
            const int n = i % 16 + 1;
            expected += (i / 16) % 2 == 0 ? "<setOut" + QByteArray::number(n) + ";>"
                                          : "<resetOut" + QByteArray::number(n) + ";>";
        }
        int deepest = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, &console.form(), [&deepest] {
            deepest = std::max(deepest, QThread::currentThread()->loopLevel());
        });
        probe.start(5);
        for (int i = 1; i < kClicks; ++i) {
            const QByteArray name = "OutBox" + QByteArray::number(i % 16 + 1);
            QMetaObject::invokeMethod(
                &console.form(), [&console, name] { console.click(name.constData()); },
                Qt::QueuedConnection);
        }
        console.click("OutBox1");
        QCOMPARE(console.peer.readAtLeast(expected.size(), 20000), expected);
        QVERIFY2(deepest <= kavrel::TForm1::kMaxNestedActions + 1,
                 qPrintable(QString::number(deepest)));
    }

    void outputBoxKeepsTheOperatorsTick() {
        ConsoleFixture console;
        console.openPort();
        console.click("OutBox5");
        QVERIFY(console.get<QCheckBox>("OutBox5")->isChecked());
        console.click("OutBox5");
        QVERIFY(!console.get<QCheckBox>("OutBox5")->isChecked());
    }

    void emergencyStopCaption() {
        ConsoleFixture console;
        auto* stop = console.get<QAbstractButton>("But_E_STOP");
        console.click("But_E_STOP");
        QCOMPARE(console.boxes.texts(), QStringList{QString::fromUtf8("Порт НЕ открыт")});
        QCOMPARE(stop->text(), QStringLiteral("STOP"));
        console.openPort();
        console.click("But_E_STOP");
        QCOMPARE(stop->text(), QStringLiteral("START"));
        console.click("But_E_STOP");
        QCOMPARE(stop->text(), QStringLiteral("STOP"));
        QCOMPARE(console.boxes.boxes.size(), 1);
    }

    // Esc anywhere in the window engages the emergency stop as a click on "STOP" does; with
    // the stop engaged ("START" shown) it does nothing, so a key never releases it; with the
    // port closed it gives the click's message.
    void escapeEngagesTheEmergencyStop_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("stoppedBefore"); // "STOP" clicked once before the key
        QTest::addColumn<QByteArray>("bytes");   // what the key puts on the line
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("running: the key stops")
            << true << false << QByteArray("<E_STOP_ON;>") << "START" << QStringList{};
        QTest::newRow("stopped: the key does nothing")
            << true << true << QByteArray() << "START" << QStringList{};
        QTest::newRow("port closed: the click's message")
            << false << false << QByteArray() << "STOP"
            << QStringList{QString::fromUtf8("Порт НЕ открыт")};
    }
    void escapeEngagesTheEmergencyStop() {
        QFETCH(bool, open);
        QFETCH(bool, stoppedBefore);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, caption);
        QFETCH(QStringList, boxes);
        ConsoleFixture console;
        console.form().show();
        QApplication::setActiveWindow(&console.form());
        QVERIFY(QTest::qWaitForWindowActive(&console.form()));
        if (open) console.openPort();
        if (stoppedBefore) {
            console.click("But_E_STOP");
            QCOMPARE(console.peer.readAtLeast(12), QByteArray("<E_STOP_ON;>"));
        }
        auto* field = console.get<QLineEdit>("Edit_Data"); // the key works from any control
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(bytes.isEmpty() ? console.peer.read(400) : console.peer.readAtLeast(bytes.size()),
                 bytes);
        QCOMPARE(console.get<QAbstractButton>("But_E_STOP")->text(), caption);
        QCOMPARE(console.boxes.texts(), boxes);
    }

    // Engaging the stop overtakes: the clicks before it that have not gone out yet, those
    // pausing and those waiting beyond the nesting bound alike, are dropped, and the stop is
    // the next command on the line, alone and once; the output boxes of the dropped clicks
    // are as before them. A release is an ordinary command again.
    void emergencyStopOvertakesWaitingCommands_data() {
        QTest::addColumn<int>("boxClicks");
        QTest::addColumn<bool>("byKey");
        for (const int clicks : {0, 4, 8}) {
            QTest::addRow("%d commands waiting, \"STOP\" clicked", clicks) << clicks << false;
            QTest::addRow("%d commands waiting, Esc pressed", clicks) << clicks << true;
        }
    }
    void emergencyStopOvertakesWaitingCommands() {
        QFETCH(int, boxClicks);
        QFETCH(bool, byKey);
        ConsoleFixture console;
        console.form().show();
        QApplication::setActiveWindow(&console.form());
        QVERIFY(QTest::qWaitForWindowActive(&console.form()));
        console.openPort();
        auto* field = console.get<QLineEdit>("Edit_Data");
        field->setFocus();
        QElapsedTimer sinceStop;
        // Quick clicks, 10 ms apart: each is handled in the first pause of the one before, up
        // to the nesting bound, and waits for its turn beyond it; the stop comes last.
        for (int i = 0; i < boxClicks; ++i) {
            const QByteArray box = "OutBox" + QByteArray::number(i + 1);
            QTimer::singleShot(10 * i, &console.form(),
                               [&console, box] { console.click(box.constData()); });
        }
        QTimer::singleShot(10 * boxClicks, &console.form(), [&console, field, byKey, &sinceStop] {
            sinceStop.start();
            if (byKey)
                QTest::keyClick(field, Qt::Key_Escape);
            else
                console.click("But_E_STOP");
        });
        // The line is watched from the window's own event loop, so that what arrives during
        // the stop's pauses is seen when it arrives.
        QByteArray line;
        qint64 stopWrittenMs = -1;
        QSocketNotifier arrivals(console.peer.masterFd(), QSocketNotifier::Read);
        QObject::connect(&arrivals, &QSocketNotifier::activated, &console.form(), [&] {
            line += console.peer.read();
            if (stopWrittenMs < 0 && line.contains("<E_STOP_ON;>"))
                stopWrittenMs = sinceStop.elapsed();
        });
        QTRY_VERIFY_WITH_TIMEOUT(stopWrittenMs >= 0, 5000);
        qInfo("%d commands waiting: <E_STOP_ON;> written %lld ms after the stop", boxClicks,
              static_cast<long long>(stopWrittenMs));
        QTest::qWait(500);
        arrivals.setEnabled(false);
        QCOMPARE(line, QByteArray("<E_STOP_ON;>"));
        // The command log names the commands that the stop dropped: those whose clicks had
        // composed them (a click still waiting for its turn never did).
        QStringList memo1;
        for (int n = 1; n <= std::min(boxClicks, kavrel::TForm1::kMaxNestedActions); ++n)
            memo1 << QString::fromUtf8("<setOut%1;> (не отправлено: STOP)").arg(n);
        memo1 << "<E_STOP_ON;>";
        QCOMPARE(console.lines("Memo1"), memo1);
        for (int n = 1; n <= boxClicks; ++n) {
            const QByteArray box = "OutBox" + QByteArray::number(n);
            QVERIFY2(!console.get<QCheckBox>(box.constData())->isChecked(), box.constData());
        }
        QCOMPARE(console.get<QAbstractButton>("But_E_STOP")->text(), QString("START"));
        console.click("SpeedButton6");
        QCOMPARE(console.peer.readAtLeast(11), QByteArray("<X_goHOME;>"));
    }

    void inputBoxSendsNothingAndFollowsTheNextReport() {
        ConsoleFixture console;
        console.openPort();
        console.click("CheckBox3");
        QVERIFY(console.get<QCheckBox>("CheckBox3")->isChecked());
        // A command sent after the click is the first thing on the line: the click sent nothing.
        console.get<QLineEdit>("Edit_Data")->setText("mark");
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(6), QByteArray("<mark>"));
        console.peer.write("<In1=0;In2=0;In3=0;>");
        QTRY_VERIFY(!console.get<QCheckBox>("CheckBox3")->isChecked());
    }

    void cleanEmptiesOnlyTheReceiveLog() {
        ConsoleFixture console;
        console.openPort();
        console.click("SpeedButton11");
        console.peer.write("<hello;>");
        QTRY_COMPARE(console.lines("Memo"), QStringList{"hello;"});
        console.click("But_Clear");
        QCOMPARE(console.lines("Memo"), QStringList());
        QCOMPARE(console.lines("Memo1"), QStringList{"<RESET;>"});
        console.get<QPlainTextEdit>("Memo1")->appendPlainText("typed by hand");
        console.click("SpeedButton11");
        QCOMPARE(console.lines("Memo1"), (QStringList{"<RESET;>", "typed by hand", "<RESET;>"}));
    }

    void closedPortWarnsAndSendsNothing_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("output box") << "OutBox2";
        QTest::newRow("homing") << "SpeedButton9";
        QTest::newRow("Reset") << "SpeedButton11";
        QTest::newRow("Show all") << "But_GET_ALL";
        QTest::newRow("positions") << "But_getPos";
    }
    void closedPortWarnsAndSendsNothing() {
        QFETCH(QString, control);
        ConsoleFixture console;
        console.click(qPrintable(control));
        QCOMPARE(console.boxes.texts(), QStringList{QString::fromUtf8("Порт закрыт!!!")});
        QCOMPARE(console.peer.read(50), QByteArray());
        QCOMPARE(console.lines("Memo1"), QStringList());
    }
};

QTEST_MAIN(TestControlPanel)
#include "test_control_panel.moc"
