// SIGTERM, SIGINT and SIGHUP end the real kavrel binary as closing its window does: the port
// closes at once, its lock file goes, and the program ends with status 0, also while a box, a
// dialog or a command's pause is open. The program runs as a process of its own on Qt's
// offscreen platform with a real pseudo-terminal as its port (support/console_process.h).

#include "support/console_fixture.h"
#include "support/console_process_setup.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

namespace {

// Whether the lock file that an open port of the device keeps stands: LCK.. and the device's
// path under /dev with "/" as "_".
bool PortLocked(const QString& device) {
    return QFile::exists("/run/lock/LCK.." + device.mid(5).replace('/', '_'));
}

} // namespace

class TestEndOnSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalEndsTheProgramAsClosingTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("situation");
        const std::pair<const char*, int> signals_[] = {
            {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
        for (const auto& [name, number] : signals_) {
            for (const char* situation : {"port open", "error box open", "settings dialog open",
                                          "command pausing", "start-up error box open"}) {
                QTest::addRow("%s, %s", name, situation) << number << QString(situation);
            }
        }
    }
    void signalEndsTheProgramAsClosingTheWindow() {
        QFETCH(int, signal);
        QFETCH(QString, situation);
        ConsoleProcessSetup setup;
        QVERIFY(setup.ready());
        const bool startupBox = situation == "start-up error box open";
        // Without a parameter file the start-up load fails and shows its error box.
        if (!startupBox)
            QVERIFY(WriteAll(setup.folder.filePath("Kavrel.INI"), SampleParameterFile()));

        ConsoleProcess console(setup.folder.path(), setup.config);
        if (startupBox) {
            QVERIFY2(console.WaitFor("modal QMessageBox"), console.Said().constData());
        } else {
            QVERIFY2(console.WaitFor("shown"), console.Said().constData());
            console.Command("click Bt_Load");
            console.Command("click Button_Open");
            QVERIFY2(console.WaitFor("port open"), console.Said().constData());
            QVERIFY(PortLocked(setup.peer.slavePath()));
        }
        if (situation == "error box open") {
            // "Save" into a folder in the copy's place fails and shows the error box.
            QVERIFY(QFile::remove(setup.copy) && QDir().mkpath(setup.copy));
            console.Command("click Bt_Store");
            QVERIFY2(console.WaitFor("modal QMessageBox Failed to store settings"),
                     console.Said().constData());
        }
        if (situation == "settings dialog open") {
            console.Command("click Button_Settings");
            QVERIFY2(console.WaitFor("modal kavrel::SettingsDialog"), console.Said().constData());
        }
        if (situation == "command pausing") {
            console.Command("click But_getPos signal " + QByteArray::number(signal));
        } else {
            QCOMPARE(::kill(console.process.processId(), signal), 0);
        }

        QVERIFY(console.process.waitForFinished(10000));
        QCOMPARE(console.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.process.exitCode(), 0);
        QVERIFY(!PortLocked(setup.peer.slavePath()));
        if (startupBox) QVERIFY(!console.said.contains("shown"));
        // Nothing was saved: the parameter file and the settings copy are as they were.
        if (!startupBox)
            QCOMPARE(QDir(setup.folder.path()).entryList(QDir::Files), QStringList{"Kavrel.INI"});
    }
};

QTEST_GUILESS_MAIN(TestEndOnSignals)
#include "test_end_on_signals.moc"
