#pragma once
// The serial line settings of ComPort as the operator can change, store and load them, and
// the platform's name for a port's device.
//
// Every setting the operator picks from a list has one table of texts and values below. The
// tables give the items of the settings dialog's lists in their order, the texts "Save"
// writes and the texts "Load" recognises, so the three never disagree.

#include "base/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    bool outCts = false;     // output flow by CTS
    bool outDsr = false;     // output flow by DSR
    bool xonXoffOut = false; // XON/XOFF on output
    bool xonXoffIn = false;  // XON/XOFF on input
    bool operator==(const FlowControl&) const = default;
};

inline constexpr int kCustomBaudRate = 0; // baudRate value meaning "Custom"

// Defaults are the designed settings: COM4, 115200 baud, 8 data bits, 1 stop bit, no parity,
// DTR on, RTS off, no flow control.
struct PortSettings {
    std::string port = "COM4";
    int baudRate = 115200;     // one of the listed rates, or kCustomBaudRate
    int customBaudRate = 9600; // used only when baudRate is kCustomBaudRate
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
    FlowControl flow;
    bool operator==(const PortSettings&) const = default;

    int EffectiveBaudRate() const {
        return baudRate == kCustomBaudRate ? customBaudRate : baudRate;
    }
};

// How long a write of `bytes` bytes may go on without the line taking a byte before it counts
// as failed, in milliseconds: 1000 ms plus 100 ms per byte, cut to what the line can need but
// never below 10,000 ms. What the line can need is 1000 ms plus twice the time the bytes take
// at the settings' effective baud rate, each byte counted as its whole frame (a start bit, the
// data bits, a parity bit unless the parity is None, and the stop bits, 1.5 included), rounded
// up to the next millisecond. No cut when the effective baud rate is 0 or negative. 0 bytes
// give 1000 ms, 20 bytes 3000 ms; a long command at least 10,000 ms. So a line held off by its
// flow control for a few seconds still counts as working, and a device that takes nothing
// holds its command (and the commands behind it) for seconds, not for the hour that 100 ms per
// byte would allow.
std::int64_t WriteTimeoutMs(std::size_t bytes, const PortSettings& settings);

// The line settings as the record and the boxes say them: "baud N data N parity P stop S flow
// F" with the settings' texts (the effective baud rate, the flow-control choice's text).
std::string LineSettingsText(const PortSettings& settings);

// What of the line settings asked a device did not take, compared with what it runs: "baud N",
// "data N", "parity P", "stop S" for each that differs, joined by ", " (the asked values);
// empty when it took them all. The port name and the flow control are not compared.
std::string NotTakenText(const PortSettings& asked, const PortSettings& running);

// The settings with the baud rate set to rate: a listed rate as itself, any other as Custom.
PortSettings WithBaudRate(PortSettings settings, int rate);

// Whether a port name is a device path itself: elsewhere than on Windows a name holding "/"
// (such as "/dev/serial/by-id/..."); false for every other name and for every name on Windows.
bool PortNameIsPath(std::string_view port);

// The device a port name opens: on Windows "\\.\" and the name; elsewhere a name that
// PortNameIsPath is the device path itself and any other name is "/dev/" followed by it.
std::string DevicePath(std::string_view port);

// One item of a setting's list: its text and the value it stands for.
template <typename T> struct SettingText {
    std::string_view text;
    T value;
};

// The flow-control choices of the settings dialog. Custom stands for every combination the
// other three do not describe; choosing it changes nothing.
enum class FlowControlKind { Hardware, Software, None, Custom };

inline constexpr std::array<SettingText<int>, 16> kBaudRateTexts{{
    {"Custom", kCustomBaudRate},
    {"110", 110},
    {"300", 300},
    {"600", 600},
    {"1200", 1200},
    {"2400", 2400},
    {"4800", 4800},
    {"9600", 9600},
    {"14400", 14400},
    {"19200", 19200},
    {"38400", 38400},
    {"56000", 56000},
    {"57600", 57600},
    {"115200", 115200},
    {"128000", 128000},
    {"256000", 256000},
}};

inline constexpr std::array<SettingText<int>, 4> kDataBitsTexts{{
    {"5", 5},
    {"6", 6},
    {"7", 7},
    {"8", 8},
}};

inline constexpr std::array<SettingText<StopBits>, 3> kStopBitsTexts{{
    {"1", StopBits::One},
    {"1.5", StopBits::OnePointFive},
    {"2", StopBits::Two},
}};

inline constexpr std::array<SettingText<Parity>, 5> kParityTexts{{
    {"None", Parity::None},
    {"Odd", Parity::Odd},
    {"Even", Parity::Even},
    {"Mark", Parity::Mark},
    {"Space", Parity::Space},
}};

inline constexpr std::array<SettingText<FlowControlKind>, 4> kFlowControlTexts{{
    {"Hardware", FlowControlKind::Hardware},
    {"Software", FlowControlKind::Software},
    {"None", FlowControlKind::None},
    {"Custom", FlowControlKind::Custom},
}};

// The text of a value in its list; empty text when the value is not in the list.
template <typename T, std::size_t N>
constexpr std::string_view TextOf(const std::array<SettingText<T>, N>& list, T value) {
    for (const auto& item : list)
        if (item.value == value) return item.text;
    return {};
}

// The value of a text in its list, ASCII letters compared without regard to case ("none",
// "NONE" and "None" alike); no value when the text matches no item exactly otherwise
// (blanks are not trimmed, so " 8" matches nothing).
template <typename T, std::size_t N>
std::optional<T> ValueOf(const std::array<SettingText<T>, N>& list, std::string_view text) {
    for (const auto& item : list)
        if (EqualIgnoringCase(item.text, text)) return item.value;
    return std::nullopt;
}

// The flow-control choice that describes the settings, the DTR mode and DSR output flow
// left out of account: Hardware for RTS handshake with CTS output flow and no XON/XOFF,
// Software for RTS off without CTS output flow and XON/XOFF both ways, None for RTS off
// without CTS output flow or XON/XOFF, Custom for every other combination.
FlowControlKind DeriveFlowControl(const FlowControl& flow);

// The text of DeriveFlowControl's choice: "Hardware", "Software", "None" or "Custom".
std::string_view FlowControlText(const FlowControl& flow);

// Sets RTS, CTS output flow and XON/XOFF both ways as the choice describes (Hardware: RTS
// handshake, CTS output flow on, XON/XOFF off; Software: RTS off, CTS output flow off,
// XON/XOFF on; None: all of them off). Custom changes nothing. The DTR mode and DSR output
// flow are never changed.
void ApplyFlowControl(FlowControl& flow, FlowControlKind kind);

// ApplyFlowControl with the choice named by the text, compared without regard to case; a
// text that names no choice counts as "Custom" and changes nothing.
void ApplyFlowControlText(FlowControl& flow, std::string_view text);

} // namespace kavrel
