// The settings dialog at the real window over real pseudo-terminals: its captions and lists,
// the ports it offers, the values it opens on and hands back, and the port taking the chosen
// settings at once. "Save" and "Load" are test_settings_save_load.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"
#include "link/qt/settings_dialog.h"
#include "link/registry_copy_fixture.h"
#include "support/device_line.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using kavrel::PortSettings;
using kavrel::SettingsDialog;

using namespace kavrel::registry_copy_fixture;

namespace {

// The order is a contract: Selected returns its texts in it and Pick reads its texts by it, so the
// "selected" and "picks" columns below are written in this order. Moving a name here shifts the
// meaning of those rows; index 0 is the port, 1 the baud rate, 5 the flow control.
const char* const kListNames[] = {"PortCombo",     "BaudRateCombo", "DataBitsCombo",
                                  "StopBitsCombo", "ParityCombo",   "FlowControlCombo"};

// The selected text of each list, empty where nothing is selected.
QStringList Selected(const QWidget& dialog) {
    QStringList texts;
    // Lists are found by object name and the result is used unchecked, so a renamed list in the
    // dialog crashes here rather than failing a comparison.
    for (const char* name : kListNames)
        texts << dialog.findChild<QComboBox*>(name)->currentText();
    return texts;
}

// Selects the item of each given text; an empty text leaves its list alone.
void Pick(QWidget& dialog, const QStringList& texts) {
    // The loop runs over the texts, not the lists, so a short row leaves the later lists alone:
    // {"", "19200"} skips PortCombo, sets BaudRateCombo and stops. A row must not hold more texts
    // than kListNames has names.
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i].isEmpty()) continue;
        auto* list = dialog.findChild<QComboBox*>(kListNames[i]);
        // findText matches the whole text and its case by default and gives -1 when there is no
        // such item, so "none" would not find "None".
        const int index = list->findText(texts[i]);
        // A failed check returns from Pick, not from the test that called it: the failure is
        // recorded, the remaining picks are skipped and the caller goes on.
        QVERIFY2(index >= 0, qPrintable(texts[i]));
        list->setCurrentIndex(index);
    }
}

// Runs action once on the settings dialog when it is shown, from inside its modal loop (the
// dialog enters that loop only after it has been shown, so the action is queued).
class WhenShown : public QObject {
public:
    // The parent owns the object in case the dialog never appears; otherwise it deletes itself
    // after the action has run.
    explicit WhenShown(QObject* parent, std::function<void(SettingsDialog&)> action)
        : QObject(parent), action_(std::move(action)) {
        // The filter sits on the application because the dialog does not exist yet when the test
        // arms it; there is no object to watch until the button has been clicked.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events of other objects pass through here too; the cast gives null for anything but a
        // settings dialog, so those are left alone.
        auto* dialog = qobject_cast<SettingsDialog*>(watched);
        if (dialog && event->type() == QEvent::Show) {
            // Taken off at the first show, before the action is queued, so a second show event
            // cannot queue the action again.
            qApp->removeEventFilter(this);
            // Posting the call lets the show event finish first. With this object as the context,
            // the call is dropped if the object dies before it is delivered.
            QMetaObject::invokeMethod(
                this,
                [this, dialog = QPointer<SettingsDialog>(dialog)] {
                    // The QPointer turns null if the dialog is destroyed between the posting and
                    // the call; the action is then skipped, but the clean-up below still happens.
                    if (dialog) action_(*dialog);
                    // Deletion is deferred because the lambda is running on behalf of this very
                    // object.
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        // The show event is passed on and not swallowed, so the dialog still gets it.
        return QObject::eventFilter(watched, event);
    }

private:
    // The actions below capture locals of the test by reference. That holds because they run
    // inside the click that opens the dialog, while those locals are still alive.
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

// Must be called before the click that opens the dialog: it returns at once and merely arms the
// action. The click then runs the dialog's modal loop, so the action has to close the dialog or
// the click would not come back.
void WhenDialogShows(kavrel::TForm1& form, std::function<void(SettingsDialog&)> action) {
    new WhenShown(&form, std::move(action));
}

} // namespace

// Two kinds of test share this class. Some build a SettingsDialog directly from given settings and
// ports, and check its lists or Chosen() without a console; the others click the button in the
// real window and check what the open port and its device took from the dialog.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dialogCaptionsAndButtons() {
        SettingsDialog dialog(PortSettings{}, {});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup"));
        auto* group = dialog.findChild<QGroupBox*>();
        QCOMPARE(group->title(), QStringLiteral(" Settings "));
        QStringList captions;
        // The captions are gathered in the order of the group's children, so the comparison below
        // also pins the order in which the labels were added.
        for (const QLabel* label : group->findChildren<QLabel*>()) {
            captions << label->text();
            auto* list = qobject_cast<QComboBox*>(label->buddy());
            // The buddy link is what ties a caption to its list; the check also fails when a label
            // has no buddy or one that is not a combo box.
            QVERIFY(list && !list->isEditable());
        }
        QCOMPARE(captions, (QStringList{"Port", "Baud rate", "Data bits", "Stop bits", "Parity",
                                        "Flow control"}));
        auto* ok = dialog.findChild<QPushButton*>("OkButton");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(dialog.findChild<QPushButton*>("CancelButton")->text(), QStringLiteral("Cancel"));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Equal minimum and maximum sizes mean that the operator cannot resize the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // Centred means on the available area of the screen, which leaves out panels and docks,
        // and is measured with the window frame included.
        const QPoint offCentre =
            dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
        // within the window frame's width, which is known only once the dialog is shown
        QVERIFY2(qAbs(offCentre.x()) <= 4 && qAbs(offCentre.y()) <= 4, "not centred on the screen");
    }

    void listItems() {
        // The names are given out of order to show the sorting: case is ignored, and digits
        // compare as text, so "com10" comes before "COM3" because '1' is less than '3'. The
        // default port COM4 is not offered here and is not added to the list either.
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
        SettingsDialog dialog(PortSettings{},
                              {{"ttyUSB0", "FTDI, FT232R USB UART"},
                               {"/dev/serial/by-id/usb-FTDI-if00-port0", "FTDI, FT232R USB UART"},
                               {"ttyS0", ""}});
        // The list is sorted, so the indexes below are not those of the ports passed in: the path
        // comes first, then ttyS0, then ttyUSB0.
        auto* list = dialog.findChild<QComboBox*>("PortCombo");
        QCOMPARE(Items(dialog, "PortCombo"),
                 (QStringList{"/dev/serial/by-id/usb-FTDI-if00-port0", "ttyS0", "ttyUSB0"}));
        QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("FTDI, FT232R USB UART"));
        // An empty description sets no tool tip data at all, rather than an empty text.
        QVERIFY(!list->itemData(1, Qt::ToolTipRole).isValid());
        QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(),
                 QStringLiteral("FTDI, FT232R USB UART"));
    }

    // The stable names are links to the device; one whose device is gone is left out. The
    // devices themselves come by their /dev names.
    void availablePortsHoldTheStableNames() {
        PtyPeer device;
        QTemporaryDir byId;
        QVERIFY(byId.isValid());
        const QString present = byId.filePath("usb-Maker_Product_A1-if00-port0");
        QVERIFY(QFile::link(device.slavePath(), present));
        // A symbolic link can be made to a target that does not exist, so this succeeds and leaves
        // a dangling link for AvailablePorts to skip.
        QVERIFY(QFile::link("/dev/kavrel-no-such-port",
                            byId.filePath("usb-Gone_Product_B2-if00-port0")));
        QStringList devices;
        // The expected names come from the same system query on the machine running the test, so
        // the test holds with whatever serial ports it has, or none.
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            devices << info.portName();
        auto names = [](const QString& folder) {
            QStringList texts;
            for (const kavrel::PortChoice& port : SettingsDialog::AvailablePorts(folder))
                texts << port.name;
            return texts;
        };
        // Stable names follow the devices, and they are full paths, not bare link names.
        QCOMPARE(names(byId.path()), devices + QStringList{present});
        // A folder that does not exist adds no names and does not disturb the devices.
        QCOMPARE(names(byId.filePath("missing")), devices);
    }

    // A port that is a link to a pseudo-terminal, as the simulator's line is: the list opens on
    // it, and "OK" keeps the port open on it.
    void currentLinkIsListedAndSelected() {
        ConsoleFixture console;
        const QString link = QDir(console.folder()).filePath("ttyKAVREL");
        QVERIFY(QFile::link(console.peer.slavePath(), link));
        // The name has to be set before the port is opened, so that the port is open under the
        // link and not under the pseudo-terminal's own path.
        console.usePort(link);
        console.openPort();
        QString opened;
        WhenDialogShows(console.form(), [&](SettingsDialog& dialog) {
            opened = Selected(dialog)[0];
            dialog.findChild<QPushButton*>("OkButton")->click();
        });
        console.click("Button_Settings");
        QCOMPARE(opened, link);
        // The setting stays the link's path; it is not resolved to the device behind it.
        QCOMPARE(console.port().Settings().port, link.toStdString());
        QVERIFY(console.port().Connected());
        QVERIFY(console.boxes.boxes.isEmpty());
        // Sending a text shows that the line still works after "OK": "x" goes out in angle
        // brackets, three bytes in all.
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
    }

    void listsOpenOnCurrentValues_data() {
        QTest::addColumn<PortSettings>("current");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("designed settings")
            << PortSettings{} << QStringList{"COM4", "115200", "8", "1", "None", "None"};
        // An unknown bare name leaves the port list without a selection, whereas the path in the
        // next row is added to the list and selected.
        QTest::newRow("unlisted port name: no port selected")
            << With([](PortSettings& s) { s.port = "ttyUSB7"; })
            << QStringList{"", "115200", "8", "1", "None", "None"};
        QTest::newRow("unlisted path: listed and selected")
            << With([](PortSettings& s) { s.port = "/dev/pts/7"; })
            << QStringList{"/dev/pts/7", "115200", "8", "1", "None", "None"};
        QTest::newRow("custom rate, 5 data bits, 1.5 stop bits, mark parity, hardware flow")
            << With([](PortSettings& s) {
                   // The rate is a marker value here, which the list shows as "Custom"; the actual
                   // number is kept apart in customBaudRate.
                   s.baudRate = kavrel::kCustomBaudRate;
                   s.dataBits = 5;
                   s.stopBits = kavrel::StopBits::OnePointFive;
                   s.parity = kavrel::Parity::Mark;
                   s.flow.rts = kavrel::RtsControl::Handshake;
                   s.flow.outCts = true;
               })
            << QStringList{"COM4", "Custom", "5", "1.5", "Mark", "Hardware"};
        // Software flow control sets both xonXoffIn and xonXoffOut, as the "every list picked" row
        // below shows. With the output half alone, none of the three named choices fits.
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
        // With no picks the loop in Pick does not run, so this compares an untouched dialog with
        // the settings it was opened on.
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
        // The port list has no selection in this case, and Chosen() must keep the current name
        // instead of handing back an empty one.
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
        // Picking "Custom" changes baudRate to the marker but leaves customBaudRate at 250000; the
        // dialog has no field for typing that number.
        QTest::newRow("Custom rate keeps the custom number")
            << With([](PortSettings& s) { s.customBaudRate = 250000; }) << QStringList{"", "Custom"}
            << With([](PortSettings& s) {
                   s.baudRate = kavrel::kCustomBaudRate;
                   s.customBaudRate = 250000;
               });
        // Picking "None" has to undo both the RTS handshake and the CTS check; the result must
        // equal the default settings in full, DTR included.
        QTest::newRow("None from hardware flow leaves DTR on") << With([](PortSettings& s) {
            s.flow.rts = kavrel::RtsControl::Handshake;
            s.flow.outCts = true;
        }) << QStringList{"", "", "", "", "", "None"} << PortSettings{};
        // This mix has no name in the list, so the dialog already opens on "Custom"; picking it
        // again must keep both flags as they were.
        QTest::newRow("Custom flow changes nothing")
            << With([](PortSettings& s) { s.flow.outDsr = s.flow.xonXoffOut = true; })
            << QStringList{"", "", "", "", "", "Custom"}
            << With([](PortSettings& s) { s.flow.outDsr = s.flow.xonXoffOut = true; });
    }
    void chosenSettings() {
        QFETCH(PortSettings, current);
        QFETCH(QStringList, picks);
        QFETCH(PortSettings, chosen);
        SettingsDialog dialog(current, Named({"COM3", "COM4", "ttyUSB0"}));
        Pick(dialog, picks);
        // Chosen() is read from a dialog that was never shown or accepted: it reflects the lists
        // as they stand, not the button pressed.
        QCOMPARE(dialog.Chosen(), chosen);
    }

    // The pseudo-terminal is not among the system's ports, but its path is listed and selected,
    // so "OK" keeps the name; the open port takes the rest at once. A pseudo-terminal keeps 8
    // data bits without parity and refuses other values.
    void settingsOkAppliesToTheOpenPort_data() {
        // "device" is what DeviceLine reports for the open port: rate, data bits, parity letter
        // and stop bits, so "19200 8N2" is 8 data bits, no parity, 2 stop bits. "boxes" holds the
        // texts of the message boxes expected, in order.
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("baud rate and stop bits taken at once")
            << QStringList{"", "19200", "", "2"} << "19200 8N2" << QStringList();
        // The device line stays at 115200 8N1 after the refusal, and the error is shown in a
        // single box.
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
            opened = Selected(dialog);
            Pick(dialog, picks);
            // Taken before "OK" is clicked, while the dialog is sure to exist, and kept as a copy
            // for the comparisons after it has closed.
            chosen = dialog.Chosen();
            dialog.findChild<QPushButton*>("OkButton")->click();
        });
        console.click("Button_Settings");
        QCOMPARE(opened,
                 (QStringList{console.peer.slavePath(), "115200", "8", "1", "None", "None"}));
        QCOMPARE(chosen.port, console.peer.slavePath().toStdString());
        // Compared just for the row that expects no box; in the refused row the device line below
        // tells what is in force.
        if (boxes.isEmpty()) QCOMPARE(console.port().Settings(), chosen);
        // Holds for the refused row too: a setting the device rejects does not close the port.
        QVERIFY(console.port().Connected());
        QCOMPARE(DeviceLine(console.port()), device);
        // The whole list is compared, so an unexpected box fails the test as well as a missing
        // one.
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
        // A copy, not a reference, so that it still holds the old values if the port's settings
        // change.
        const PortSettings before = console.port().Settings();
        WhenDialogShows(console.form(), [closeWindow](SettingsDialog& dialog) {
            // Five lists are moved off their current values, so settings applied by mistake would
            // show in the comparison below; the port is left alone.
            Pick(dialog, {"", "9600", "5", "2", "Odd", "Hardware"});
            if (closeWindow)
                dialog.close();
            else
                dialog.findChild<QPushButton*>("CancelButton")->click();
        });
        console.click("Button_Settings");
        QCOMPARE(console.port().Settings(), before);
        QVERIFY(console.port().Connected());
        // The device is asked as well as the stored settings, since a change could reach one
        // without the other.
        QCOMPARE(DeviceLine(console.port()), QStringLiteral("115200 8N1"));
    }
};

// Sets up a full widget application before the tests run, which the dialogs and the filter on qApp
// need.
QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
