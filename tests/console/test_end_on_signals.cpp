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

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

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

    // A slow line never holds the end: the far end takes one byte every 70 ms, and the five
    // batch commands of "Импорт" wait for it in what stands for the driver's output queue
    // (output_queue_shim.cpp, loaded into the program). The program lets them go out for a
    // bounded time, then ends, and its record says how many bytes never went out. Letting the
    // queue drain would take more than a minute.
    void signalOnASlowLineEndsWithinTheCloseBound() {
        ConsoleProcessSetup setup;
        QVERIFY(setup.ready());
        QVERIFY(WriteAll(setup.folder.filePath("Kavrel.INI"), SampleParameterFile()));
        const int master = ::dup(setup.peer.masterFd()); // handed to the program for the shim
        QVERIFY(master >= 0);
        QProcessEnvironment environment;
        environment.insert("LD_PRELOAD", KAVREL_OUTPUT_QUEUE_SHIM);
        environment.insert("KAVREL_TEST_MASTER_FD", QString::number(master));
        const QString record = setup.folder.filePath("line.txt");
        ConsoleProcess console(setup.folder.path(), setup.config, environment,
                               {"--record", record});
        ::close(master);
        QVERIFY2(console.WaitFor("shown"), console.Said().constData());
        console.Command("click Bt_Load");
        console.Command("click Button_Open");
        QVERIFY2(console.WaitFor("port open"), console.Said().constData());
        std::atomic<bool> stop = false;
        std::atomic<int> taken = 0;
        std::thread farEnd([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(70));
                char byte = 0;
                if (::read(setup.peer.masterFd(), &byte, 1) == 1) ++taken;
            }
        });
        for (const char* import :
             {"SpeedButton7", "SpeedButton5", "SpeedButton3", "SpeedButton8", "SpeedButton10"})
            console.Command(QByteArray("click ") + import);
        // The five commands are out of the program, into the queue, once its record has them.
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(record).count(" > <") == 5, 10000);
        QTRY_VERIFY(taken > 0);
        QElapsedTimer ending;
        ending.start();
        QCOMPARE(::kill(console.process.processId(), SIGTERM), 0);
        const bool finished = console.process.waitForFinished(10000);
        const qint64 took = ending.elapsed();
        stop = true;
        farEnd.join();
        QVERIFY2(finished, console.Said().constData());
        qInfo("the program ended %lld ms after SIGTERM, the far end had taken %d bytes",
              static_cast<long long>(took), taken.load());
        QCOMPARE(console.process.exitCode(), 0);
        QVERIFY(!PortLocked(setup.peer.slavePath()));
        const QByteArray lines = ReadAll(record);
        QVERIFY2(lines.contains(" * close\n") && lines.contains(" * unsent "), lines.constData());
    }
};

QTEST_GUILESS_MAIN(TestEndOnSignals)
#include "test_end_on_signals.moc"
