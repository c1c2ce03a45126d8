// "Save" and "Load" at the real window over real pseudo-terminals, the registry copy in a
// temporary configuration folder. The mapping of every value to and from the copy is tested in
// the core (test_registry_text, test_registry_copy); here only what the window adds: the port
// taking the loaded settings at once, a reopen on a loaded name, the error boxes. The settings
// dialog is test_settings_dialog.

#include "support/console_fixture.h"

#include "link/line_record.h"
#include "link/qt/com_port.h"
#include "link/registry_copy_fixture.h"
#include "support/device_line.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using kavrel::PortSettings;

using namespace kavrel::registry_copy_fixture;

// Presses the real window's "Bt_Store" and "Bt_Load" buttons and checks what they leave behind:
// the bytes of ComPort.reg, the settings of the port, the line the device runs and the message
// boxes. The configuration folder is named in the environment once, before the first console is
// built, and Morvik is removed before each data row. A test that needs a prepared copy, or a plain
// file in the folder's place, makes it before its click, since the button reads or writes the disk
// at that moment. Expected settings are compared whole, so a field changed by mistake fails too.
class TestSettingsSaveLoad : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

    QString copyPath() const { return config_.filePath("Morvik/ComPort.reg"); }
    // The file is closed when this returns, so the text is on disk before a later "Load" reads it.
    // A folder that already exists is no failure for mkpath.
    void writeCopy(const QByteArray& text) {
        QVERIFY(QDir(config_.path()).mkpath("Morvik"));
        QFile file(copyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Qt Test runs this function before the first test, so each console built later looks for
        // its copy under the temporary folder and the user's own settings stay untouched.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    // Qt Test calls this before each data row, not just once per test function. A row may leave
    // Morvik behind as a folder with a copy in it or as a plain file, and either would change the
    // next row's outcome.
    void init() {
        QDir morvik(config_.filePath("Morvik"));
        if (morvik.exists()) QVERIFY(morvik.removeRecursively());
        // QDir::exists is false for a plain file, so the step above does not remove one; this
        // does. The result goes unchecked because usually nothing is there to remove.
        QFile::remove(config_.filePath("Morvik"));
    }

    void save_data() {
        QTest::addColumn<bool>("morvikIsAFile");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("designed settings") << false << kDesignedFile << QStringList();
        // The null byte array stands for "no copy afterwards": with a plain file at Morvik nothing
        // can exist beneath it, so save() expects the copy not to open.
        QTest::newRow("Morvik is a file, so the key cannot be created")
            << true << QByteArray() << QStringList{"Failed to store settings."};
    }
    void save() {
        QFETCH(bool, morvikIsAFile);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, boxes);
        if (morvikIsAFile) {
            QFile morvik(config_.filePath("Morvik"));
            QVERIFY(morvik.open(QIODevice::WriteOnly));
        }
        ConsoleFixture console;
        // Default settings replace whatever the fixture gave the port, so the saved bytes can be
        // compared with a fixed text.
        console.port().SetSettings(PortSettings{});
        console.click("Bt_Store");
        QCOMPARE(console.boxes.texts(), boxes);
        QFile copy(copyPath());
        // The copy must open exactly when the row expects one. If it does not, readAll on the
        // unopened file gives an empty array, which compares equal to the row's null one.
        QCOMPARE(copy.open(QIODevice::ReadOnly), !file.isNull());
        QCOMPARE(copy.readAll(), file);
        QCOMPARE(console.port().Settings(), PortSettings{});
    }

    // A failed "Save" or "Load" keeps its message as the box's text and says under it which
    // file, or folder, refused and why.
    void failureBoxSaysWhy_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("copy"); // null: Morvik is a file instead of a folder
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative"); // <config> stands for the configuration folder
        QTest::newRow("Save: Morvik is a file, so the key cannot be created")
            << "Bt_Store" << QByteArray() << "Failed to store settings."
            << "<config>/Morvik: Not a directory";
        QTest::newRow("Load: a custom rate of 0, which would hang the line up")
            << "Bt_Load"
            << QByteArray(kHead + "\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:00000000\n")
            << "Failed to load settings."
            << "<config>/Morvik/ComPort.reg: CustomBaudRate 0 is no baud rate (1 to 2147483647)";
        // The dword ffffffff is 4294967295, while the largest signed 32-bit number is 2147483647.
        // The message must show the number as written in the copy, not as -1.
        QTest::newRow("Load: a custom rate beyond a signed one")
            << "Bt_Load"
            << QByteArray(kHead + "\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:ffffffff\n")
            << "Failed to load settings."
            << "<config>/Morvik/ComPort.reg: CustomBaudRate 4294967295 is no baud rate (1 to "
               "2147483647)";
        // The lower-case "custom" must still count as Custom; only then is the absent
        // CustomBaudRate a failure.
        QTest::newRow("Load: Custom without its number")
            << "Bt_Load" << QByteArray(kHead + "\"BaudRate\"=\"custom\"\n")
            << "Failed to load settings."
            << "<config>/Morvik/ComPort.reg: a value of the key has the wrong type, or "
               "CustomBaudRate is missing after Custom";
    }
    void failureBoxSaysWhy() {
        QFETCH(QString, button);
        QFETCH(QByteArray, copy);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        if (copy.isNull()) {
            QFile morvik(config_.filePath("Morvik"));
            QVERIFY(morvik.open(QIODevice::WriteOnly));
        } else {
            writeCopy(copy);
        }
        ConsoleFixture console;
        console.click(button.toLatin1().constData());
        QCOMPARE(console.boxes.texts(), QStringList{text});
        // The comparison above has made sure there is exactly one box, so constFirst has an
        // element. The placeholder is replaced in a copy of the text, because the folder's name is
        // known only at run time.
        QCOMPARE(console.boxes.boxes.constFirst().informative,
                 QString(informative).replace("<config>", config_.path()));
    }

    // "values" follows a Port line that the test writes itself, and "loaded" lacks the port name,
    // which the test adds: the pseudo-terminal gets its name only at run time.
    void loadIntoTheOpenPort_data() {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<PortSettings>("loaded");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("texts in any case, taken at once")
            << QByteArray("\"BaudRate\"=\"19200\"\n\"StopBits\"=\"2\"\n\"DataBits\"=\"8\"\n"
                          "\"Parity\"=\"nOnE\"\n\"FlowControl\"=\"HARDWARE\"\n")
            << With([](PortSettings& s) {
                   s.baudRate = 19200;
                   s.stopBits = kavrel::StopBits::Two;
                   // "HARDWARE" turns on both halves of the handshake, RTS on our side and CTS for
                   // the output.
                   s.flow.rts = kavrel::RtsControl::Handshake;
                   s.flow.outCts = true;
               })
            << "19200 8N2" << QStringList();
        QTest::newRow("a custom rate of 0 is never applied: the device keeps its rate")
            << QByteArray("\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:00000000\n"
                          "\"StopBits\"=\"2\"\n")
            << With([](PortSettings& s) { s.baudRate = kavrel::kCustomBaudRate; }) << "9600 8N1"
            << QStringList{"Failed to load settings."};
        QTest::newRow("Custom without its number: what was read before stays in force")
            << QByteArray("\"BaudRate\"=\"custom\"\n\"StopBits\"=\"2\"\n")
            << With([](PortSettings& s) { s.baudRate = kavrel::kCustomBaudRate; }) << "9600 8N1"
            << QStringList{"Failed to load settings."};
        // A pseudo-terminal refuses 7 data bits: the console claims what the device runs.
        QTest::newRow("partly refused: the settings are what the device runs")
            << QByteArray("\"BaudRate\"=\"9600\"\n\"DataBits\"=\"7\"\n\"Parity\"=\"Even\"\n")
            << With([](PortSettings& s) { s.baudRate = 9600; }) << "9600 8N1"
            << QStringList{"Failed to load settings."};
    }
    void loadIntoTheOpenPort() {
        QFETCH(QByteArray, values);
        QFETCH(PortSettings, loaded);
        QFETCH(QString, device);
        QFETCH(QStringList, boxes);
        ConsoleFixture console;
        const QByteArray port = console.peer.slavePath().toUtf8();
        // The copy names the very device that is open, so the load changes the settings of the
        // same line.
        writeCopy(kHead + "\"Port\"=\"" + port + "\"\n" + values);
        console.openPort();
        const QString record = console.folder() + "/line.txt";
        console.form().StartRecording(record);
        console.click("Bt_Load");
        QCOMPARE(console.boxes.texts(), boxes);
        loaded.port = port.toStdString();
        QCOMPARE(console.port().Settings(), loaded);
        QVERIFY(console.port().Connected());
        QCOMPARE(DeviceLine(console.port()), device);
        // The record says what the line now runs, and a refusal's box says what was not taken.
        console.form().StopRecording();
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::vector<kavrel::LineRecordEntry> entries =
            kavrel::ParseRecord(file.readAll().toStdString());
        // The settings event must be the last entry, so nothing may be recorded after it. For a
        // refused load its text is that of the settings in force, not of those asked for.
        QCOMPARE(QString::fromStdString(entries.back().bytes),
                 QString::fromStdString(kavrel::SettingsEventText(loaded)));
        // The tag is compared as text through QByteArray, not as a pointer. It must match the
        // row's name letter for letter: after a rename of the row alone this check would be
        // skipped without a failure.
        if (QTest::currentDataTag() ==
            QByteArray("partly refused: the settings are what the device runs"))
            QCOMPARE(console.boxes.boxes.constFirst().informative,
                     "SetCommState function failed (win error code: 87)\nThe line runs baud 9600 "
                     "data 8 parity None stop 1 flow None; not taken: data 7, parity Even");
    }

    // With no copy on disk "Load" raises no box: it leaves a file that holds just the head, an
    // empty port name and 9600 baud. The later open then fails with code 2, and that is the first
    // box.
    void loadWithoutCopyLeavesAnEmptyPortName() {
        ConsoleFixture console;
        console.click("Bt_Load");
        QVERIFY(console.boxes.boxes.isEmpty());
        QCOMPARE(console.port().Settings(), With([](PortSettings& s) {
                     s.port = "";
                     s.baudRate = 9600;
                 }));
        QFile copy(copyPath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), kHead);
        console.click("Button_Open");
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.boxes.texts(), QStringList{"Unable to open com port (win error code: 2)"});
    }

    void loadedPortNameReopens_data() {
        QTest::addColumn<bool>("deviceExists");
        QTest::newRow("a second pseudo-terminal takes the data") << true;
        QTest::newRow("no such device: closed, and the load fails") << false;
    }
    void loadedPortNameReopens() {
        QFETCH(bool, deviceExists);
        ConsoleFixture console;
        PtyPeer second;
        const QString name = deviceExists ? second.slavePath() : "/dev/kavrel-no-such-port";
        // The copy names another device than the one openPort opens, so the load has to leave the
        // first line and open the named one.
        writeCopy(kHead + "\"Port\"=\"" + name.toUtf8() + "\"\n\"BaudRate\"=\"115200\"\n");
        console.openPort();
        console.click("Bt_Load");
        // The loaded name stays in the settings even when its device cannot be opened; the
        // button's caption then goes back to "Open".
        QCOMPARE(console.port().Settings().port, name.toStdString());
        QCOMPARE(console.port().Connected(), deviceExists);
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(),
                 deviceExists ? QStringLiteral("Close") : QStringLiteral("Open"));
        QCOMPARE(console.boxes.texts(),
                 deviceExists ? QStringList() : QStringList{"Failed to load settings."});
        // Sections 0 to 2 are the first three lines of the text; anything after them is not
        // compared.
        if (!deviceExists) {
            // The box says why, as "Open" would: the open failure, the device and the reason.
            QCOMPARE(console.boxes.boxes.constFirst().informative.section('\n', 0, 2),
                     "Unable to open com port (win error code: 2)\nDevice: " + name +
                         "\nReason: No such file or directory");
            return;
        }
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        // The text "x" goes out framed as "<x>", three bytes. They must arrive at the second
        // pseudo-terminal, and the first must get none.
        QCOMPARE(second.readAtLeast(3), QByteArray("<x>"));
        QCOMPARE(console.peer.read(50), QByteArray());
    }
};

QTEST_MAIN(TestSettingsSaveLoad)
#include "test_settings_save_load.moc"
