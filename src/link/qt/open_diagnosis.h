#pragma once
// Why a port could not be opened or set up, said as the console says it on every system:
// "Unable to open com port (win error code: N)" with the Windows number of the cause and a
// detail that names the device, the system's reason and what to do; or, when the driver
// refused the line settings, "SetCommState function failed (win error code: 87)". The cause is
// found without opening the device again: on Linux an open raises DTR and RTS, which can reset
// or arm a controller that another program drives.

#include "base/error.h"
#include "link/port_settings.h"

#include <QSerialPort>
#include <QString>

namespace kavrel {

// The failure of an open of settings.port that QSerialPort refused with error and the text
// reason, systemError being the system's last error number just after it (taken on Windows
// only; on Linux it may stem from QSerialPort's own cleanup). Never fails.
Error OpenFailure(const PortSettings& settings, QSerialPort::SerialPortError error,
                  const QString& reason, int systemError);

// The failure of line settings that the driver refused.
Error LineSettingsRefused();

} // namespace kavrel
