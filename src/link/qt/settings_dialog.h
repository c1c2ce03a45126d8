#pragma once
// The settings dialog "Setup": six pick-only lists that open on the port's present settings.
// It hands back the chosen settings as a value and never touches the port or their
// registry copy; the window applies them.

#include "link/port_settings.h"

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace kavrel {

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // Lists ports sorted without regard to case, the other lists from the settings' tables.
    // Each list opens on the value in current (flow control on its derived text); a list
    // whose value is not among its items, the port name included, opens with no selection.
    SettingsDialog(const PortSettings& current, QStringList ports, QWidget* parent = nullptr);

    // current with the six choices taken: the port name, baud rate, data bits, stop bits and
    // parity picked, and the flow control set as the choice describes ("Custom" changes
    // nothing, the DTR mode is never changed). A list with no selection keeps its value, so
    // the port name stays when it was not among the listed ports and none was picked.
    PortSettings Chosen() const;

    // The names of the serial ports the system lists, as the port name takes them.
    static QStringList AvailablePorts();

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
