// The settings dialog, "Save" and "Load" at the real window over real pseudo-terminals, the
// registry copy in a temporary configuration folder. The mapping of every value to and from
// the copy is tested in the core (test_registry_copy); here only what the window adds: the
// dialog, the port taking the settings at once, a reopen on a loaded name, the error boxes.

#include "support/console_fixture.h"

#include "base/cp1251.h"
#include "link/qt/com_port.h"
#include "link/qt/settings_dialog.h"
#include "link/registry_copy_fixture.h"
#include "support/port_probe.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <termios.h>

using kavrel::ComPort;
using kavrel::PortSettings;
using kavrel::SettingsDialog;

using namespace kavrel::registry_copy_fixture;

namespace {

// The position in this array is the meaning of every text list in the tests: entry i of the picks
// and of the selected texts belongs to list i here. {"", "19200"} leaves the port alone and picks
// a baud rate. A change of order here must be made in all data rows too.
const char* const kListNames[] = {"PortCombo",     "BaudRateCombo", "DataBitsCombo",
                                  "StopBitsCombo", "ParityCombo",   "FlowControlCombo"};

// The selected text of each list, empty where nothing is selected.
QStringList Selected(const QWidget& dialog) {
    QStringList texts;
    for (const char* name : kListNames)
        texts << dialog.findChild<QComboBox*>(name)->currentText();
    return texts;
}

// Selects the item of each given text; an empty text leaves its list alone.
void Pick(QWidget& dialog, const QStringList& texts) {
    // The loop ends with the given texts, so a short list leaves the remaining lists untouched:
    // {"COM3"} touches the port alone. More than six texts would run past kListNames.
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i].isEmpty()) continue;
        auto* list = dialog.findChild<QComboBox*>(kListNames[i]);
        // findText matches the whole text and its case by default, so a pick must be spelled
        // exactly as the item is.
        const int index = list->findText(texts[i]);
        // A failed check marks the test as failed but returns from Pick only. An action that goes
        // on to click a button still does so, and the modal loop ends.
        QVERIFY2(index >= 0, qPrintable(texts[i]));
        list->setCurrentIndex(index);
    }
}

// Runs action once on the settings dialog when it is shown, from inside its modal loop (the
// dialog enters that loop only after it has been shown, so the action is queued).
class WhenShown : public QObject {
public:
    explicit WhenShown(QObject* parent, std::function<void(SettingsDialog&)> action)
        : QObject(parent), action_(std::move(action)) {
        // The filter sits on the application because the dialog does not exist yet; it is created
        // later, inside the click that opens it.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<SettingsDialog*>(watched);
        if (dialog && event->type() == QEvent::Show) {
            // The filter goes before the action is queued, so that a second Show event cannot
            // queue the action again.
            qApp->removeEventFilter(this);
            // With this object as the context, the queued call is dropped if the form, its parent,
            // is destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this, dialog = QPointer<SettingsDialog>(dialog)] {
                    // QPointer becomes null when the dialog is destroyed before the queued call
                    // runs, and the action is then left out.
                    if (dialog) action_(*dialog);
                    // The object frees itself once it has run; one whose dialog never showed is
                    // freed with its parent. The deletion is deferred because this lambda still
                    // uses the object's members.
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        // The event is only watched, not consumed: the base class returns false and the dialog
        // receives its Show as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(SettingsDialog&)> action_;
};

// Ports of the given names, without descriptions.
QList<kavrel::PortChoice> Named(const QStringList& names) {
    QList<kavrel::PortChoice> ports;
    for (const QString& name : names)
        ports.append({name, {}});
    return ports;
}

// The texts of a list's items.
QStringList Items(const QWidget& dialog, const char* name) {
    QStringList texts;
    auto* list = dialog.findChild<QComboBox*>(name);
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Must be called before the click that opens the dialog, since that click returns only after the
// dialog has closed. The action therefore has to close the dialog itself, or the test stays in the
// modal loop. It may capture the test's locals by reference, because they outlive the click.
void WhenDialogShows(kavrel::TForm1& form, std::function<void(SettingsDialog&)> action) {
    new WhenShown(&form, std::move(action));
}

// The line settings the device has taken, as "19200 7E2".
QString DeviceLine(ComPort& port) {
    // The values are read back from the terminal driver, not from the port's Settings(), so a
    // setting that the port remembers but the device did not take shows up as a difference.
    termios t{};
    if (tcgetattr(static_cast<int>(kavrel::ComPortProbe::Handle(port)), &t) != 0)
        return "no device";
    // cfgetospeed gives a speed constant, which need not equal the rate in numbers, hence the
    // table. A rate outside it reads as -1, so a data row with another rate needs its own branch
    // here.
    const speed_t speed = cfgetospeed(&t);
    const int baud = speed == B9600     ? 9600
                     : speed == B19200  ? 19200
                     : speed == B115200 ? 115200
                                        : -1;
    const tcflag_t size = t.c_cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    // PARODD has a meaning only while PARENB is set, so PARENB is tested first.
    const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    // CSTOPB is a single bit, so the last digit is 1 or 2 and 1.5 stop bits cannot be told apart
    // here. B19200 with CS8, no PARENB and CSTOPB set gives "19200 8N2".
    return QStringLiteral("%1 %2%3%4")
        .arg(baud)
        .arg(bits)
        .arg(parity)
        .arg(t.c_cflag & CSTOPB ? 2 : 1);
}

} // namespace

// All tests share one configuration folder, and init() empties its Morvik entry before each data
// row, so no row sees the copy another one left. A typical test prepares the copy or the port,
// clicks a button of the real form, and then compares three views: the port's Settings(), the
// device's own line settings and the texts of the boxes shown. Tests that build a SettingsDialog
// directly need neither a console nor a device.
class TestFormSettings : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

    QString copyPath() const { return config_.filePath("Morvik/ComPort.reg"); }
    // The folder has to be made each time because init() removes it. The file is closed, and so
    // written out, when this returns. A failed check here ends only the helper, with the test
    // already marked as failed.
    void writeCopy(const QByteArray& text) {
        QVERIFY(QDir(config_.path()).mkpath("Morvik"));
        QFile file(copyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Set before the first console is created, so that "Save" and "Load" work in the temporary
        // folder and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    void init() {
        // A test may leave Morvik as a folder or as a plain file. QDir::exists() is false for a
        // file, so the folder branch skips it and QFile::remove takes it. The result of that
        // removal is not checked, because usually nothing is left to remove.
        QDir morvik(config_.filePath("Morvik"));
        if (morvik.exists()) QVERIFY(morvik.removeRecursively());
        QFile::remove(config_.filePath("Morvik"));
    }

    void dialogCaptionsAndButtons() {
        SettingsDialog dialog(PortSettings{}, {});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup"));
        auto* group = dialog.findChild<QGroupBox*>();
        QCOMPARE(group->title(), QStringLiteral(" Settings "));
        QStringList captions;
        // findChildren returns the labels in the order of the group's children, so the comparison
        // below also fixes the order of the captions.
        for (const QLabel* label : group->findChildren<QLabel*>()) {
            captions << label->text();
            // The buddy ties each caption to its list. A list that is not editable admits only its
            // own items, so no free text can be entered.
            auto* list = qobject_cast<QComboBox*>(label->buddy());
            QVERIFY(list && !list->isEditable());
        }
        QCOMPARE(captions, (QStringList{"Port", "Baud rate", "Data bits", "Stop bits", "Parity",
                                        "Flow control"}));
        auto* ok = dialog.findChild<QPushButton*>("OkButton");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(dialog.findChild<QPushButton*>("CancelButton")->text(), QStringLiteral("Cancel"));

        dialog.show();
        // The frame's geometry is not reliable until the window system has really shown the
        // window, so the position is checked only after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const QPoint offCentre =
            dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
        // within the window frame's width, which is known only once the dialog is shown
        QVERIFY2(qAbs(offCentre.x()) <= 4 && qAbs(offCentre.y()) <= 4, "not centred on the screen");
    }

    void listItems() {
        // The names are given out of order on purpose. They are expected sorted without regard to
        // case and character by character: com10 comes before COM3 because '1' is less than '3',
        // not by the numbers 10 and 3. The default port COM4 is not among them and is not added
        // either.
        SettingsDialog dialog(PortSettings{}, Named({"ttyUSB0", "COM3", "com10", "ttyS1"}));
        auto items = [&dialog](const char* name) { return Items(dialog, name); };
        QCOMPARE(items("PortCombo"), (QStringList{"com10", "COM3", "ttyS1", "ttyUSB0"}));
        QCOMPARE(
            items("BaudRateCombo"),
            (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                         "19200", "38400", "56000", "57600", "115200", "128000", "256000"}));
        QCOMPARE(items("DataBitsCombo"), (QStringList{"5", "6", "7", "8"}));
        QCOMPARE(items("StopBitsCombo"), (QStringList{"1", "1.5", "2"}));
        QCOMPARE(items("ParityCombo"), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
        QCOMPARE(items("FlowControlCombo"),
                 (QStringList{"Hardware", "Software", "None", "Custom"}));
    }

    void portDescriptionsAreToolTips() {
        // The ports are given in another order than the dialog lists them, so the item indexes
        // below are those after sorting: 0 is the path, 1 is ttyS0, 2 is ttyUSB0. This shows that
        // each description moves with its name.
        SettingsDialog dialog(PortSettings{},
                              {{"ttyUSB0", "FTDI, FT232R USB UART"},
                               {"/dev/serial/by-id/usb-FTDI-if00-port0", "FTDI, FT232R USB UART"},
                               {"ttyS0", ""}});
        auto* list = dialog.findChild<QComboBox*>("PortCombo");
        QCOMPARE(Items(dialog, "PortCombo"),
                 (QStringList{"/dev/serial/by-id/usb-FTDI-if00-port0", "ttyS0", "ttyUSB0"}));
        QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("FTDI, FT232R USB UART"));
        // An empty description sets no tool tip at all, rather than an empty text: the role has no
        // value.
        QVERIFY(!list->itemData(1, Qt::ToolTipRole).isValid());
        QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(),
                 QStringLiteral("FTDI, FT232R USB UART"));
    }

    // The stable names are links to the device; one whose device is gone is left out. The
    // devices themselves come by their /dev names.
    void availablePortsHoldTheStableNames() {
        // Must live to the end of the test, since the first link counts as present only while its
        // device exists.
        PtyPeer device;
        QTemporaryDir byId;
        QVERIFY(byId.isValid());
        const QString present = byId.filePath("usb-Maker_Product_A1-if00-port0");
        QVERIFY(QFile::link(device.slavePath(), present));
        QVERIFY(QFile::link("/dev/kavrel-no-such-port",
                            byId.filePath("usb-Gone_Product_B2-if00-port0")));
        // The system's own ports are read at run time, so the expectation holds on a machine with
        // any number of them, including none.
        QStringList devices;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            devices << info.portName();
        auto names = [](const QString& folder) {
            QStringList texts;
            for (const kavrel::PortChoice& port : SettingsDialog::AvailablePorts(folder))
                texts << port.name;
            return texts;
        };
        // The stable names follow the devices, and each is given as the full path of the link, not
        // as the device it points to.
        QCOMPARE(names(byId.path()), devices + QStringList{present});
        // A folder that does not exist simply adds no names.
        QCOMPARE(names(byId.filePath("missing")), devices);
    }

    // A port that is a link to a pseudo-terminal, as the simulator's line is: the list opens on
    // it, and "OK" keeps the port open on it.
    void currentLinkIsListedAndSelected() {
        ConsoleFixture console;
        const QString link = QDir(console.folder()).filePath("ttyKAVREL");
        QVERIFY(QFile::link(console.peer.slavePath(), link));
        // The port has to get the link's name before it is opened, so that the open port and the
        // list both refer to the link.
        console.usePort(link);
        console.openPort();
        QString opened;
        WhenDialogShows(console.form(), [&](SettingsDialog& dialog) {
            opened = Selected(dialog)[0];
            dialog.findChild<QPushButton*>("OkButton")->click();
        });
        console.click("Button_Settings");
        // The link's own path is selected, not the path of the pseudo-terminal behind it.
        QCOMPARE(opened, link);
        QCOMPARE(console.port().Settings().port, link.toStdString());
        QVERIFY(console.port().Connected());
        QVERIFY(console.boxes.boxes.isEmpty());
        // Sending after "OK" proves that the port still carries data, which Connected() alone
        // would not. The text goes out between angle brackets, so "x" arrives as the three bytes
        // "<x>".
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
    }

    void listsOpenOnCurrentValues_data() {
        QTest::addColumn<PortSettings>("current");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("designed settings")
            << PortSettings{} << QStringList{"COM4", "115200", "8", "1", "None", "None"};
        // The dialog under test is given COM3, COM4 and ttyUSB0. A plain name outside these is not
        // added, so the list opens with nothing selected, whereas a path is added, as the next row
        // shows.
        QTest::newRow("unlisted port name: no port selected")
            << With([](PortSettings& s) { s.port = "ttyUSB7"; })
            << QStringList{"", "115200", "8", "1", "None", "None"};
        QTest::newRow("unlisted path: listed and selected")
            << With([](PortSettings& s) { s.port = "/dev/pts/7"; })
            << QStringList{"/dev/pts/7", "115200", "8", "1", "None", "None"};
        // "Hardware" stands for two fields together, the RTS handshake and outCts; the other flow
        // fields keep their defaults.
        QTest::newRow("custom rate, 5 data bits, 1.5 stop bits, mark parity, hardware flow")
            << With([](PortSettings& s) {
                   s.baudRate = kavrel::kCustomBaudRate;
                   s.dataBits = 5;
                   s.stopBits = kavrel::StopBits::OnePointFive;
                   s.parity = kavrel::Parity::Mark;
                   s.flow.rts = kavrel::RtsControl::Handshake;
                   s.flow.outCts = true;
               })
            << QStringList{"COM4", "Custom", "5", "1.5", "Mark", "Hardware"};
        // "Software" means XON/XOFF in both directions. Here only the output direction is on, so
        // none of the three named choices fits.
        QTest::newRow("flow the three choices do not describe shows Custom")
            << With([](PortSettings& s) { s.flow.xonXoffOut = true; })
            << QStringList{"COM4", "115200", "8", "1", "None", "Custom"};
    }
    void listsOpenOnCurrentValues() {
        QFETCH(PortSettings, current);
        QFETCH(QStringList, selected);
        SettingsDialog dialog(current, Named({"COM3", "COM4", "ttyUSB0"}));
        QCOMPARE(Selected(dialog), selected);
    }

    void chosenSettings_data() {
        QTest::addColumn<PortSettings>("current");
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<PortSettings>("chosen");
        // An empty list of picks leaves all six lists as they opened, so opening the dialog must
        // lose nothing of the settings.
        QTest::newRow("nothing picked gives the settings back")
            << PortSettings{} << QStringList() << PortSettings{};
        QTest::newRow("every list picked")
            << PortSettings{} << QStringList{"ttyUSB0", "9600", "7", "2", "Even", "Software"}
            << With([](PortSettings& s) {
                   s.port = "ttyUSB0";
                   s.baudRate = 9600;
                   s.dataBits = 7;
                   s.stopBits = kavrel::StopBits::Two;
                   s.parity = kavrel::Parity::Even;
                   s.flow.xonXoffIn = s.flow.xonXoffOut = true;
               });
        // With no port selected there is no text to take, so Chosen() has to fall back on the port
        // it was given instead of returning an empty name.
        QTest::newRow("unlisted port name stays when no port is picked")
            << With([](PortSettings& s) { s.port = "ttyUSB7"; }) << QStringList{"", "19200"}
            << With([](PortSettings& s) {
                   s.port = "ttyUSB7";
                   s.baudRate = 19200;
               });
        QTest::newRow("unlisted path stays, being selected")
            << With([](PortSettings& s) { s.port = "/dev/pts/7"; }) << QStringList{"", "19200"}
            << With([](PortSettings& s) {
                   s.port = "/dev/pts/7";
                   s.baudRate = 19200;
               });
        QTest::newRow("a listed name picked instead of the current path")
            << With([](PortSettings& s) { s.port = "/dev/pts/7"; }) << QStringList{"COM3"}
            << With([](PortSettings& s) { s.port = "COM3"; });
        // Picking "Custom" changes only baudRate. The number has no list of its own, so 250000
        // must be carried over from the current settings.
        QTest::newRow("Custom rate keeps the custom number")
            << With([](PortSettings& s) { s.customBaudRate = 250000; }) << QStringList{"", "Custom"}
            << With([](PortSettings& s) {
                   s.baudRate = kavrel::kCustomBaudRate;
                   s.customBaudRate = 250000;
               });
        // Expecting plain defaults means that "None" must undo both fields of the hardware choice
        // and still leave DTR as the defaults have it.
        QTest::newRow("None from hardware flow leaves DTR on") << With([](PortSettings& s) {
            s.flow.rts = kavrel::RtsControl::Handshake;
            s.flow.outCts = true;
        }) << QStringList{"", "", "", "", "", "None"} << PortSettings{};
        // The list has no way to show outDsr together with one-way XON/XOFF, so "Custom" must hand
        // the flow fields back untouched.
        QTest::newRow("Custom flow changes nothing")
            << With([](PortSettings& s) { s.flow.outDsr = s.flow.xonXoffOut = true; })
            << QStringList{"", "", "", "", "", "Custom"}
            << With([](PortSettings& s) { s.flow.outDsr = s.flow.xonXoffOut = true; });
    }
    void chosenSettings() {
        QFETCH(PortSettings, current);
        QFETCH(QStringList, picks);
        QFETCH(PortSettings, chosen);
        // The dialog is never shown here: Chosen() reads the lists directly and needs no "OK".
        SettingsDialog dialog(current, Named({"COM3", "COM4", "ttyUSB0"}));
        Pick(dialog, picks);
        QCOMPARE(dialog.Chosen(), chosen);
    }

    // The pseudo-terminal is not among the system's ports, but its path is listed and selected,
    // so "OK" keeps the name; the open port takes the rest at once. A pseudo-terminal keeps 8
    // data bits without parity and refuses other values.
    void settingsOkAppliesToTheOpenPort_data() {
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("baud rate and stop bits taken at once")
            << QStringList{"", "19200", "", "2"} << "19200 8N2" << QStringList();
        // The refusal costs neither the connection nor the line: the port stays open, the device
        // still runs at 115200 8N1, and one error box appears.
        QTest::newRow("7 data bits refused by the device")
            << QStringList{"", "", "7"} << "115200 8N1"
            << QStringList{"SetCommState function failed (win error code: 87)"};
    }
    void settingsOkAppliesToTheOpenPort() {
        QFETCH(QStringList, picks);
        QFETCH(QString, device);
        QFETCH(QStringList, boxes);
        ConsoleFixture console;
        console.openPort();
        QStringList opened;
        PortSettings chosen;
        WhenDialogShows(console.form(), [&](SettingsDialog& dialog) {
            // Read before Pick changes the lists, so that it records what the dialog opened on.
            opened = Selected(dialog);
            Pick(dialog, picks);
            // Taken before the click, because the dialog closes with it and is not available to
            // the test afterwards.
            chosen = dialog.Chosen();
            dialog.findChild<QPushButton*>("OkButton")->click();
        });
        console.click("Button_Settings");
        QCOMPARE(opened,
                 (QStringList{console.peer.slavePath(), "115200", "8", "1", "None", "None"}));
        QCOMPARE(chosen.port, console.peer.slavePath().toStdString());
        // The settings are compared only in the row the device accepts. For the refused row the
        // device line and the box texts below are what is checked.
        if (boxes.isEmpty()) QCOMPARE(console.port().Settings(), chosen);
        QVERIFY(console.port().Connected());
        QCOMPARE(DeviceLine(console.port()), device);
        QCOMPARE(console.boxes.texts(), boxes);
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
    }

    void settingsCancelChangesNothing_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Cancel") << false;
        QTest::newRow("closing the dialog") << true;
    }
    void settingsCancelChangesNothing() {
        QFETCH(bool, closeWindow);
        ConsoleFixture console;
        console.openPort();
        const PortSettings before = console.port().Settings();
        WhenDialogShows(console.form(), [closeWindow](SettingsDialog& dialog) {
            // Every list but the port is moved away from its current value, so a setting that
            // leaked through would show in the comparisons below.
            Pick(dialog, {"", "9600", "5", "2", "Odd", "Hardware"});
            if (closeWindow)
                dialog.close();
            else
                dialog.findChild<QPushButton*>("CancelButton")->click();
        });
        console.click("Button_Settings");
        QCOMPARE(console.port().Settings(), before);
        QVERIFY(console.port().Connected());
        // The device is asked as well, since a value could have reached it while the port's
        // settings still compare equal.
        QCOMPARE(DeviceLine(console.port()), QStringLiteral("115200 8N1"));
    }

    void save_data() {
        QTest::addColumn<bool>("morvikIsAFile");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("designed settings") << false << kDesignedFile << QStringList();
        // The null array says that no copy can exist; the test turns it into the expectation that
        // opening the file fails.
        QTest::newRow("Morvik is a file, so the key cannot be created")
            << true << QByteArray() << QStringList{"Failed to store settings."};
    }
    void save() {
        QFETCH(bool, morvikIsAFile);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, boxes);
        // A plain file in the place of the folder makes it impossible to create anything below it.
        // It must exist before "Save" is clicked.
        if (morvikIsAFile) {
            QFile morvik(config_.filePath("Morvik"));
            QVERIFY(morvik.open(QIODevice::WriteOnly));
        }
        ConsoleFixture console;
        // The console's port otherwise carries the name of its pseudo-terminal, which differs from
        // run to run. The defaults make the saved text comparable with a fixed one.
        console.port().SetSettings(PortSettings{});
        console.click("Bt_Store");
        QCOMPARE(console.boxes.texts(), boxes);
        QFile copy(copyPath());
        QCOMPARE(copy.open(QIODevice::ReadOnly), !file.isNull());
        // When the file did not open, readAll() returns an empty array, which compares equal to
        // the null one, so this line serves both rows.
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
        // isNull(), not isEmpty(): an empty but non-null copy would still be written as a file.
        if (copy.isNull()) {
            QFile morvik(config_.filePath("Morvik"));
            QVERIFY(morvik.open(QIODevice::WriteOnly));
        } else {
            writeCopy(copy);
        }
        ConsoleFixture console;
        console.click(button.toLatin1().constData());
        // This also guarantees that a box exists before constFirst() is used on the next check.
        QCOMPARE(console.boxes.texts(), QStringList{text});
        // replace() changes the string it is called on, so it works on a temporary copy; the
        // folder's real path is known only at run time.
        QCOMPARE(console.boxes.boxes.constFirst().informative,
                 QString(informative).replace("<config>", config_.path()));
    }

    void loadIntoTheOpenPort_data() {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<PortSettings>("loaded");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("boxes");
        // The port is missing from both the values and the expected settings, because the
        // pseudo-terminal's name is known only when the test runs; the test adds it to both.
        QTest::newRow("texts in any case, taken at once")
            << QByteArray("\"BaudRate\"=\"19200\"\n\"StopBits\"=\"2\"\n\"DataBits\"=\"8\"\n"
                          "\"Parity\"=\"nOnE\"\n\"FlowControl\"=\"HARDWARE\"\n")
            << With([](PortSettings& s) {
                   s.baudRate = 19200;
                   s.stopBits = kavrel::StopBits::Two;
                   s.flow.rts = kavrel::RtsControl::Handshake;
                   s.flow.outCts = true;
               })
            << "19200 8N2" << QStringList();
        // Loading stops at the rate: it is already Custom in the port, while the "2" for the stop
        // bits is not taken, so the expected settings and the device both keep one stop bit.
        QTest::newRow("Custom without its number: what was read before stays in force")
            << QByteArray("\"BaudRate\"=\"custom\"\n\"StopBits\"=\"2\"\n")
            << With([](PortSettings& s) { s.baudRate = kavrel::kCustomBaudRate; }) << "9600 8N1"
            << QStringList{"Failed to load settings."};
    }
    void loadIntoTheOpenPort() {
        QFETCH(QByteArray, values);
        QFETCH(PortSettings, loaded);
        QFETCH(QString, device);
        QFETCH(QStringList, boxes);
        ConsoleFixture console;
        const QByteArray port = console.peer.slavePath().toUtf8();
        // The port line names the device that is already open, so this load changes the line
        // settings and not the device.
        writeCopy(kHead + "\"Port\"=\"" + port + "\"\n" + values);
        // Opened before "Load", since the point is that a live port takes the values.
        console.openPort();
        console.click("Bt_Load");
        QCOMPARE(console.boxes.texts(), boxes);
        loaded.port = port.toStdString();
        QCOMPARE(console.port().Settings(), loaded);
        QVERIFY(console.port().Connected());
        QCOMPARE(DeviceLine(console.port()), device);
    }

    // A missing copy counts as an empty one and not as a failure. The load shows no box, sets an
    // empty port name and 9600 baud instead of the default 115200, and creates the copy holding
    // nothing but its head.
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
        // With the empty name, opening is what fails. No box was up before, so the single text
        // below belongs to this click.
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
        // A second device, separate from the console's own, tells a real reopen from a port that
        // merely changed its name.
        PtyPeer second;
        const QString name = deviceExists ? second.slavePath() : "/dev/kavrel-no-such-port";
        writeCopy(kHead + "\"Port\"=\"" + name.toUtf8() + "\"\n\"BaudRate\"=\"115200\"\n");
        console.openPort();
        console.click("Bt_Load");
        // The loaded name is kept in both rows, even when no device answers to it.
        QCOMPARE(console.port().Settings().port, name.toStdString());
        // The old device is not kept as a substitute: if the new name cannot be opened, the port
        // ends up closed.
        QCOMPARE(console.port().Connected(), deviceExists);
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(),
                 deviceExists ? QStringLiteral("Close") : QStringLiteral("Open"));
        QCOMPARE(console.boxes.texts(),
                 deviceExists ? QStringList() : QStringList{"Failed to load settings."});
        // What follows needs an open port, which the row without a device does not have.
        if (!deviceExists) return;
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(second.readAtLeast(3), QByteArray("<x>"));
        // Nothing may reach the first device any more, which shows that the port left it and did
        // not just gain a second one.
        QCOMPARE(console.peer.read(50), QByteArray());
    }
};

// This main creates the QApplication that the widgets and the application-wide event filter need.
// The moc output is included below because the Q_OBJECT class is declared in a source file, not in
// a header.
QTEST_MAIN(TestFormSettings)
#include "test_form_settings.moc"
