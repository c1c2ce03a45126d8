// Keys as an operator presses them, on a real X server: the real kavrel binary on Xvfb with
// openbox, keys pressed and held through XTest (xdotool), so that the server itself repeats a
// held key and delivers every event as it does at the machine. The port is a real
// pseudo-terminal, whose far end shows every byte the console wrote.
//
// A held Enter sends its command once; Esc reaches the emergency stop while an error box of a
// failed packet is up, and when pressed while the window was busy with a store that waited
// for another program's lock. Skipped where Xvfb, openbox or xdotool is missing
// (scripts/lib.sh installs them).

#include "support/console_fixture.h"
#include "support/console_process.h"
#include "support/file_bytes.h"
#include "support/pty_peer.h"
#include "support/x_session.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The console on the X session with its port open on the pseudo-terminal peer.
class ConsoleOnX {
public:
    explicit ConsoleOnX(const XSession& x) {
        config_ = folder.filePath("config");
        QDir().mkpath(config_ + "/Morvik");
        WriteAll(SettingsCopy(), "Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Morvik\\ComPort]\n"
                                 "\"Port\"=\"" +
                                     peer.slavePath().toUtf8() + "\"\n");
        WriteAll(folder.filePath("Kavrel.INI"), SampleParameterFile());
        QProcessEnvironment environment;
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", x.Display());
        // In the sanitizer build: the X keyboard library reads past a string, which the strict
        // string checks report, and D-Bus keeps memory to the end; neither is the console's.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        console = std::make_unique<ConsoleProcess>(folder.path(), config_, environment);
    }
    // Opens the port as the operator does ("Load", "Open") and gives control the keyboard.
    bool OpenAndFocus(const QByteArray& control) {
        if (!console->WaitFor("shown")) return false;
        console->Command("click Bt_Load");
        console->Command("click Button_Open");
        if (!console->WaitFor("port open")) return false;
        return Focus(control);
    }
    bool Focus(const QByteArray& control) {
        const QString focused = QString::fromLatin1("focus " + control);
        if (LastSaid("focus") == focused) return true;
        console->Command("focus " + control);
        return console->WaitFor(focused);
    }
    QString SettingsCopy() const { return config_ + "/Morvik/ComPort.reg"; }
    // The newest line of the driver about kind ("modal", "window"), up to its text.
    QString LastSaid(const QString& kind) const {
        for (qsizetype i = console->said.size() - 1; i >= 0; --i) {
            const QString& line = console->said[i];
            if (line.startsWith(kind + ' ') || line == "no " + kind) return line;
        }
        return {};
    }

    QTemporaryDir folder;
    PtyPeer peer;
    std::unique_ptr<ConsoleProcess> console;

private:
    QString config_;
};

// Holds a key down through XTest for holdMs, as a finger on the keyboard does.
bool HoldKey(XSession& x, const QString& key, int holdMs) {
    if (!x.XDoTool({"keydown", key})) return false;
    QTest::qWait(holdMs);
    return x.XDoTool({"keyup", key});
}

} // namespace

class TestKeysOnX : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        if (const QString missing = XSession::Missing(); !missing.isEmpty())
            QSKIP(qPrintable("needs " + missing + ", which scripts/test installs"));
    }

    // The server repeats a held key every few tens of milliseconds, after a first delay; the
    // command goes out once however long the key is held, wherever Enter presses "Send".
    void heldEnterSendsOnce_data() {
        QTest::addColumn<QByteArray>("control");
        QTest::newRow("command line") << QByteArray("Edit_Data");
        QTest::newRow("axis field") << QByteArray("Edit19");
        QTest::newRow("line-end box") << QByteArray("NewLine_CB");
        QTest::newRow("focused Send button") << QByteArray("Button_Send");
    }
    void heldEnterSendsOnce() {
        QFETCH(QByteArray, control);
        XSession x("1280x1024x24");
        QVERIFY(x.Started());
        ConsoleOnX on(x);
        QVERIFY2(on.OpenAndFocus("Edit_Data"), on.console->Said().constData());
        QVERIFY(x.XDoTool({"type", "mark"}));
        QVERIFY2(on.Focus(control), on.console->Said().constData());
        QVERIFY(HoldKey(x, "Return", 1500));
        // Every repeat the server sent has been handled well before this.
        QCOMPARE(on.peer.readAtLeast(6), QByteArray("<mark>"));
        QCOMPARE(on.peer.read(1500), QByteArray());
    }

    // With the port closed Esc gives the click's warning, and a held Esc gives it once: the
    // box that a repeat closes lets the next repeat through to the window, which must not open
    // the box again for it.
    void heldEscapeWithThePortClosedWarnsOnce() {
        XSession x("1280x1024x24");
        QVERIFY(x.Started());
        ConsoleOnX on(x);
        QVERIFY2(on.console->WaitFor("shown"), on.console->Said().constData());
        QVERIFY2(on.Focus("Edit_Data"), on.console->Said().constData());
        QVERIFY(HoldKey(x, "Escape", 2000));
        on.console->WaitFor([](const QString&) { return false; }, 500);
        const QString warning = QString::fromUtf8("modal QMessageBox Порт НЕ открыт");
        QVERIFY2(on.console->said.count(warning) == 1, on.console->Said().constData());
    }

    // Esc stays the emergency stop when a box has come up meanwhile: the box of a packet that
    // failed does not take the keyboard, and an Esc pressed while the window was busy (a store
    // waiting for another program's lock) is handled before the box of that store opens.
    void escapeStopsThoughABoxCame_data() {
        QTest::addColumn<bool>("busyWithAStore");
        QTest::newRow("error box of a failed packet") << false;
        QTest::newRow("Esc while a store waits for a lock") << true;
    }
    void escapeStopsThoughABoxCame() {
        QFETCH(bool, busyWithAStore);
        XSession x("1280x1024x24");
        QVERIFY(x.Started());
        ConsoleOnX on(x);
        QVERIFY2(on.OpenAndFocus("Edit_Data"), on.console->Said().constData());
        int lock = -1;
        if (busyWithAStore) {
            // Another program stores into the settings copy and holds its lock; "Save" waits
            // for it, without handling events, for up to 2 seconds, then fails with its box.
            lock = ::open(qPrintable(on.SettingsCopy()), O_RDWR | O_CLOEXEC);
            QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
            on.console->Command("click Bt_Store");
            QTest::qWait(700);
            QVERIFY(x.XDoTool({"key", "Escape"}));
            QVERIFY2(on.console->WaitFor(
                         [](const QString& line) {
                             return line.startsWith("modal QMessageBox Failed to store");
                         },
                         10000),
                     on.console->Said().constData());
            ::close(lock);
        } else {
            on.peer.write("<X_pos=1;Y_pos=2;>");
            QVERIFY2(on.console->WaitFor("window PacketErrorBox"), on.console->Said().constData());
            QVERIFY(x.XDoTool({"key", "Escape"}));
        }
        QCOMPARE(on.peer.readAtLeast(12, 5000), QByteArray("<E_STOP_ON;>"));
        // The box is still there for the operator to read.
        on.console->WaitFor([](const QString&) { return false; }, 300);
        const QString box =
            busyWithAStore ? "modal QMessageBox Failed to store settings" : "window PacketErrorBox";
        QVERIFY2(on.LastSaid(box.section(' ', 0, 0)).startsWith(box),
                 on.console->Said().constData());
    }
};

QTEST_GUILESS_MAIN(TestKeysOnX)
#include "test_keys_on_x.moc"
