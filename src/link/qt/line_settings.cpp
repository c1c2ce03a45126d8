/*
 * Translates port settings into QSerialPort's enums through overloads picked by argument type,
 * then applies them one by one until a setter refuses.
 */
#include "link/qt/line_settings.h"

#include <QSerialPort>

namespace kavrel {

namespace {

QSerialPort::StopBits ToQt(StopBits bits) {
    switch (bits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::OnePointFive:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    // Reached only by a value outside the enumerators; it falls back to one stop bit.
    return QSerialPort::OneStop;
}

QSerialPort::Parity ToQt(Parity parity) {
    switch (parity) {
    case Parity::None:
        return QSerialPort::NoParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

// QSerialPort knows three flow-control modes; the other combinations run without flow control.
QSerialPort::FlowControl ToQt(const FlowControl& flow) {
    // Tested first, so settings that also ask for XON/XOFF both ways get hardware control.
    if (flow.rts == RtsControl::Handshake && flow.outCts) return QSerialPort::HardwareControl;
    if (flow.xonXoffOut && flow.xonXoffIn) return QSerialPort::SoftwareControl;
    return QSerialPort::NoFlowControl;
}

} // namespace

bool SetLineSettings(QSerialPort& port, const PortSettings& settings) {
    // The && chain stops at the first refusal: if parity is refused, baud rate, data and stop bits
    // are already set and flow control is untouched. The cast holds because QSerialPort numbers
    // its data bits by count, Data8 being 8.
    return port.setBaudRate(settings.EffectiveBaudRate()) &&
           port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
           port.setStopBits(ToQt(settings.stopBits)) && port.setParity(ToQt(settings.parity)) &&
           port.setFlowControl(ToQt(settings.flow));
}

} // namespace kavrel
