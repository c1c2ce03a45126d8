#pragma once
// The settings dialog "Setup": six pick-only lists that open on the port's present settings.
// It hands back the chosen settings as a value and never touches the port or their
// registry copy; the window applies them.

#include "link/port_settings.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;

namespace kavrel {

// A serial port of the port list: its port name as the settings take it, and what the system
// tells of the device (maker and product), empty when it tells nothing.
struct PortChoice {
    QString name;
    QString description;
};

// Where udev keeps a stable name for each USB serial device, a link to the device named after
// its maker, product and serial number, which stays the same whatever order the adapters are
// plugged in.
inline constexpr const char* kSerialByIdFolder = "/dev/serial/by-id";

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the ports, and the current port name when it is a path (PortNameIsPath) not among
    // them, sorted without regard to case, each with its description as its tool tip; the
    // other lists from the settings' tables. Each list opens on the value in current (flow
    // control on its derived text); a list whose value is not among its items, a port name
    // without "/" included, opens with no selection.
    SettingsDialog(const PortSettings& current, QList<PortChoice> ports, QWidget* parent = nullptr);

    // current with the six choices taken: the port name, baud rate, data bits, stop bits and
    // parity picked, and the flow control set as the choice describes ("Custom" changes
    // nothing, the DTR mode is never changed). A list with no selection keeps its value, so
    // the port name stays when it was not among the listed ports and none was picked.
    PortSettings Chosen() const;

    // The serial ports the system has, by the names the port name takes: each device by its
    // name (on Linux its name in /dev, "ttyUSB0"), and elsewhere than on Windows each link in
    // byIdFolder to a device present by its path, with the description of the device it
    // leads to. A link whose device is gone is left out; a missing folder gives no links.
    static QList<PortChoice> AvailablePorts(const QString& byIdFolder = kSerialByIdFolder);

private:
    PortSettings current_;
    QComboBox* port_ = nullptr;
    QComboBox* baudRate_ = nullptr;
    QComboBox* dataBits_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* flowControl_ = nullptr;
};

} // namespace kavrel
