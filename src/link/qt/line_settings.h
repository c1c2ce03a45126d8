#pragma once
// The designed line settings on a QSerialPort: the baud rate in force, data bits, stop bits,
// parity and the flow control, each mapped to QSerialPort's own terms. QSerialPort knows three
// kinds of flow control; the other combinations of the settings run without flow control.

#include "link/port_settings.h"

class QSerialPort;

namespace kavrel {

// Gives port the line settings of settings; a closed port keeps them and applies them when it
// opens. Returns false when the port refused one (the rest may then not have been set).
bool SetLineSettings(QSerialPort& port, const PortSettings& settings);

} // namespace kavrel
