#pragma once
// What the tests of the settings dialog and of "Load" at the window share: the line settings
// that the pseudo-terminal of an open port has taken, asked of the system.

#include "support/port_probe.h"

#include <QString>

#include <termios.h>

// The line settings the device has taken, as "19200 7E2".
inline QString DeviceLine(kavrel::ComPort& port) {
    termios t{};
    if (tcgetattr(static_cast<int>(kavrel::ComPortProbe::Handle(port)), &t) != 0)
        return "no device";
    const speed_t speed = cfgetospeed(&t);
    const int baud = speed == B9600     ? 9600
                     : speed == B19200  ? 19200
                     : speed == B115200 ? 115200
                                        : -1;
    const tcflag_t size = t.c_cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    return QStringLiteral("%1 %2%3%4")
        .arg(baud)
        .arg(bits)
        .arg(parity)
        .arg(t.c_cflag & CSTOPB ? 2 : 1);
}
