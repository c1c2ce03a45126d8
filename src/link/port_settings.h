#pragma once
// The serial line settings of ComPort as the operator can change, store and load them, and
// the platform's name for a port's device.

#include <string>
#include <string_view>

namespace kavrel {

enum class StopBits { One, OnePointFive, Two };
enum class Parity { None, Odd, Even, Mark, Space };
enum class DtrControl { Disable, Enable, Handshake };
enum class RtsControl { Disable, Enable, Handshake, Toggle };

struct FlowControl {
    DtrControl dtr = DtrControl::Enable;
    RtsControl rts = RtsControl::Disable;
    bool outCts = false;      // output flow by CTS
    bool outDsr = false;      // output flow by DSR
    bool xonXoffOut = false;  // XON/XOFF on output
    bool xonXoffIn = false;   // XON/XOFF on input
    bool operator==(const FlowControl&) const = default;
};

inline constexpr int kCustomBaudRate = 0;  // baudRate value meaning "Custom"

// Defaults are the designed settings: COM4, 115200 baud, 8 data bits, 1 stop bit, no parity,
// DTR on, RTS off, no flow control.
struct PortSettings {
    std::string port = "COM4";
    int baudRate = 115200;       // one of the listed rates, or kCustomBaudRate
    int customBaudRate = 9600;   // used only when baudRate is kCustomBaudRate
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
    FlowControl flow;
    bool operator==(const PortSettings&) const = default;

    int EffectiveBaudRate() const { return baudRate == kCustomBaudRate ? customBaudRate : baudRate; }
};

// The device a port name opens: on Windows "\\.\" and the name; elsewhere a name holding "/"
// is the device path itself and any other name is "/dev/" followed by it.
std::string DevicePath(std::string_view port);

} // namespace kavrel
