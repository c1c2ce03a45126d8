// A session recorded against the simulator and replayed: the console's record of the line is
// what kavrel-sim --replay plays back, and the same clicks on a new window pass the replay
// and show what they showed, while a different, an extra or a missing click makes the replay
// report that one click and fail.

#include "support/console_fixture.h"
#include "support/sim_process.h"

#include "link/line_record.h"
#include "link/qt/com_port.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace {

// The operator's part of the session: a coordinate typed and sent (unless `setPos` is false),
// a command typed and sent when `extra` is not empty, the positions asked for, an output
// switched on (3, or `output`), the port closed.
void Session(ConsoleFixture& console, int output, bool setPos = true, const QString& extra = {}) {
    const auto type = [&console](const QString& command) {
        console.get<QLineEdit>("Edit_Data")->setText(command);
        console.click("Button_Send");
    };
    if (setPos) type("X_setPos1200;");
    if (!extra.isEmpty()) type(extra);
    console.click("But_getPos");
    QTRY_VERIFY(!console.get<QLineEdit>("Edit50")->text().isEmpty());
    console.get<QCheckBox>(qPrintable(QString("OutBox%1").arg(output)))->click();
    // The recorded input report comes back in the replay whatever output was clicked.
    QTRY_VERIFY(console.get<QCheckBox>("CheckBox3")->isChecked());
    console.port().Close();
}

} // namespace

class TestE2eReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: how the replayed session departs from the recorded one, the replay's exit
    // status, and how its report starts and ends (the recorded times vary).
    void recordThenReplay_data() {
        QTest::addColumn<int>("output");
        QTest::addColumn<bool>("setPos");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("outcome");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("the same clicks pass")
            << 3 << true << QString() << 0 << QByteArray("replay: 0 differences\n")
            << QByteArray("replay: 0 differences\n");
        QTest::newRow("another output fails")
            << 4 << true << QString() << 3 << QByteArray("difference: at ")
            << QByteArray(" the record has the console send \"<setOut3;>\", it sent "
                          "\"<setOut4;>\"\nreplay: 1 difference\n");
        QTest::newRow("an extra command costs only itself")
            << 3 << true << QString("RESET;") << 3 << QByteArray("difference: before ")
            << QByteArray(" the console sent \"<RESET;>\", which the record does not have\n"
                          "replay: 1 difference\n");
        QTest::newRow("a command left out costs only itself")
            << 3 << false << QString() << 3 << QByteArray("difference: at ")
            << QByteArray(" the console did not send \"<X_setPos1200;>\"\n"
                          "replay: 1 difference\n");
    }
    void recordThenReplay() {
        QFETCH(int, output);
        QFETCH(bool, setPos);
        QFETCH(QString, extra);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, outcome);
        QFETCH(QByteArray, ending);

        ConsoleFixture recorded;
        const QString record = recorded.folder() + "/session.txt";
        QStringList shown;
        {
            const QString link = recorded.folder() + "/ttyKAVREL";
            SimProcess sim;
            QVERIFY2(sim.serve(link), sim.errors().constData());
            recorded.usePort(link);
            recorded.form().StartRecording(record);
            recorded.openPort();
            Session(recorded, 3);
            recorded.form().StopRecording();
            shown = recorded.lines("Memo");
        }
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("> <X_setPos1200;>\n") && text.contains("> <getPos;>\n") &&
                     text.contains("< <X_pos=1200;>"),
                 text.constData());

        ConsoleFixture replayed;
        const QString link = replayed.folder() + "/ttyKAVREL";
        SimProcess replay;
        QVERIFY2(replay.serve(link, {"--replay", record}), replay.errors().constData());
        replayed.usePort(link);
        replayed.openPort();
        Session(replayed, output, setPos, extra);
        if (exitCode == 0) QCOMPARE(replayed.lines("Memo"), shown);
        QTRY_COMPARE_WITH_TIMEOUT(replay.process.state(), QProcess::NotRunning, 15000);
        QCOMPARE(replay.process.exitStatus(), QProcess::NormalExit);
        const QByteArray printed = replay.process.readAllStandardOutput();
        QVERIFY2(printed.startsWith(outcome) && printed.endsWith(ending), printed.constData());
        QCOMPARE(replay.process.exitCode(), exitCode);
    }
};

QTEST_MAIN(TestE2eReplay)
#include "test_e2e_replay.moc"
