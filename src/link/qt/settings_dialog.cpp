/*
 * Builds the setup form from a copy of the present settings and turns the selections back into
 * settings on request. Table lists are filled in table order, so a row number doubles as the table
 * index when Chosen reads it. The port list is sorted here instead and read back by its text. A
 * list with no selection falls back to current_. AvailablePorts is static, so the ports can be
 * gathered before a dialog exists.
 */
#include "link/qt/settings_dialog.h"

#include "base/qt/qt_text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

namespace {

QComboBox* AddList(QGridLayout* grid, const char* caption, const char* name) {
    // Read once, before the label is added, since adding it grows the count and would put the list
    // one row lower.
    const int row = grid->rowCount();
    auto* list = new QComboBox;
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    auto* label = new QLabel(QString::fromLatin1(caption));
    label->setBuddy(list);
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row, 1);
    return list;
}

// The items of a table in its order, and the item of value selected (none when absent).
template <typename T, std::size_t N>
void Fill(QComboBox* list, const std::array<SettingText<T>, N>& table, T value) {
    for (const auto& item : table)
        list->addItem(FromCp1251(item.text));
    // Adding the first item to an empty list selects it, so this call also clears the selection
    // when findText gives -1.
    list->setCurrentIndex(list->findText(FromCp1251(TextOf(table, value))));
}

// The value of the selected item; value when nothing is selected.
template <typename T, std::size_t N>
T Picked(const QComboBox* list, const std::array<SettingText<T>, N>& table, T value) {
    const int index = list->currentIndex();
    // Holds only for the table the list was filled from, with its rows neither sorted nor added to
    // since.
    return index < 0 ? value : table[static_cast<std::size_t>(index)].value;
}

// The maker and the product of a device, as far as the system tells them.
QString Description(const QSerialPortInfo& info) {
    QStringList parts;
    for (const QString& part : {info.manufacturer(), info.description()}) {
        const QString text = part.trimmed();
        // A product text equal to the maker's is told once: "Acme " and "Acme" give "Acme", not
        // "Acme, Acme".
        if (!text.isEmpty() && !parts.contains(text)) parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

SettingsDialog::SettingsDialog(const PortSettings& current, QList<PortChoice> ports,
                               QWidget* parent)
    : QDialog(parent), current_(current) {
    setObjectName("SettingsDialog");
    setWindowTitle("Setup");
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    auto* group = new QGroupBox(" Settings ");
    auto* grid = new QGridLayout(group);
    port_ = AddList(grid, "Port", "PortCombo");
    baudRate_ = AddList(grid, "Baud rate", "BaudRateCombo");
    dataBits_ = AddList(grid, "Data bits", "DataBitsCombo");
    stopBits_ = AddList(grid, "Stop bits", "StopBitsCombo");
    parity_ = AddList(grid, "Parity", "ParityCombo");
    flowControl_ = AddList(grid, "Flow control", "FlowControlCombo");
    grid->setColumnStretch(1, 1);

    // A path names its device whether or not the system lists it (the simulator's link, a
    // stable name), so the list opens on it rather than blank.
    const QString currentPort = FromCp1251(current.port);
    const bool listed = std::any_of(ports.begin(), ports.end(), [&](const PortChoice& port) {
        return port.name == currentPort;
    });
    // Added before the sort so that it takes its place among the others; with no description it
    // gets no tool tip.
    if (PortNameIsPath(current.port) && !listed) ports.append({currentPort, {}});
    std::stable_sort(ports.begin(), ports.end(), [](const PortChoice& a, const PortChoice& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    for (const PortChoice& port : ports) {
        port_->addItem(port.name);
        if (!port.description.isEmpty())
            port_->setItemData(port_->count() - 1, port.description, Qt::ToolTipRole);
    }
    // The sort ignores case but this match does not: "ttyusb0" leaves "ttyUSB0" unselected.
    port_->setCurrentIndex(port_->findText(currentPort, Qt::MatchExactly));
    Fill(baudRate_, kBaudRateTexts, current.baudRate);
    Fill(dataBits_, kDataBitsTexts, current.dataBits);
    Fill(stopBits_, kStopBitsTexts, current.stopBits);
    Fill(parity_, kParityTexts, current.parity);
    Fill(flowControl_, kFlowControlTexts, DeriveFlowControl(current.flow));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The designed captions, whatever language the platform would give its stock buttons.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText("OK");
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText("Cancel");
    cancel->setObjectName("CancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // Holds the dialog at the size its contents ask for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Centred on the screen rather than over the window, and kept there when shown.
    adjustSize();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Needs the size adjustSize has just set: on a free area of 1920 by 1040 at 0,0, a 300 by 400
    // dialog goes to 959 - 149 = 810 across and 519 - 199 = 320 down.
    if (screen) move(screen->availableGeometry().center() - rect().center());
}

PortSettings SettingsDialog::Chosen() const {
    // Starting from the whole copy carries over what no list shows, such as the DTR mode inside
    // flow.
    PortSettings chosen = current_;
    // With no selection the text is empty and would wipe the port name.
    if (port_->currentIndex() >= 0) chosen.port = ToCp1251(port_->currentText());
    chosen.baudRate = Picked(baudRate_, kBaudRateTexts, current_.baudRate);
    chosen.dataBits = Picked(dataBits_, kDataBitsTexts, current_.dataBits);
    chosen.stopBits = Picked(stopBits_, kStopBitsTexts, current_.stopBits);
    chosen.parity = Picked(parity_, kParityTexts, current_.parity);
    ApplyFlowControl(chosen.flow,
                     Picked(flowControl_, kFlowControlTexts, DeriveFlowControl(current_.flow)));
    return chosen;
}

QList<PortChoice> SettingsDialog::AvailablePorts(const QString& byIdFolder) {
    const QList<QSerialPortInfo> devices = QSerialPortInfo::availablePorts();
    QList<PortChoice> ports;
    for (const QSerialPortInfo& device : devices)
        ports.append({device.portName(), Description(device)});
#ifdef _WIN32
    (void)byIdFolder;
#else
    // Device nodes are not plain files, so QDir::System is needed to list links to them; it also
    // lets broken links through, hence the check below.
    const QFileInfoList links =
        QDir(byIdFolder)
            .entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!link.exists()) continue; // a link left behind by a device that is gone
        // Follows the link to the device's own path, such as /dev/ttyUSB0, the form systemLocation
        // gives.
        const QString device = link.canonicalFilePath();
        const auto info = std::find_if(devices.begin(), devices.end(),
                                       [&](const auto& d) { return d.systemLocation() == device; });
        // A link whose target is not among the devices is still offered, without a description.
        ports.append(
            {link.absoluteFilePath(), info == devices.end() ? QString() : Description(*info)});
    }
#endif
    return ports;
}

} // namespace kavrel
