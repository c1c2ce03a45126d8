/*
 * Derives from a port's settings its device path, its write time limit, its texts and a single
 * flow-control choice. The functions keep no state and work only on their arguments. Texts come
 * from the header's tables through TextOf and are read back through ValueOf. DeriveFlowControl
 * reduces the separate flow flags to a choice, and ApplyFlowControl writes a choice back into
 * those flags.
 */
#include "link/port_settings.h"

#include <algorithm>

namespace kavrel {

bool PortNameIsPath(std::string_view port) {
#ifdef _WIN32
    (void)port;
    return false;
#else
    return port.find('/') != std::string_view::npos;
#endif
}

std::string DevicePath(std::string_view port) {
#ifdef _WIN32
    // Windows needs this device prefix for COM10 and above; it also works for COM1 to COM9, so no
    // case is told apart.
    return "\\\\.\\" + std::string(port);
#else
    if (PortNameIsPath(port)) return std::string(port);
    return "/dev/" + std::string(port);
#endif
}

// Counted in half bits, so that 1.5 stop bits stay whole numbers.
std::int64_t WriteTimeoutMs(std::size_t bytes, const PortSettings& settings) {
    constexpr std::int64_t kConstantMs = 1000;
    constexpr std::int64_t kPerByteMs = 100;
    // What the line needs is cut to no less than this: a line held off for a few seconds by
    // its flow control is still a working line.
    constexpr std::int64_t kLeastCutMs = 10000;
    // Past this many bytes the product below could overflow; the bound is far lower anyway.
    constexpr std::size_t kCountedBytes = std::size_t{1} << 40;
    const std::int64_t n = static_cast<std::int64_t>(std::min(bytes, kCountedBytes));
    const std::int64_t bound = kConstantMs + kPerByteMs * n;
    const std::int64_t baud = settings.EffectiveBaudRate();
    // Returning here also keeps the divisions by baud below from dividing by zero.
    if (baud <= 0) return bound;
    const std::int64_t stopHalfBits = settings.stopBits == StopBits::One            ? 2
                                      : settings.stopBits == StopBits::OnePointFive ? 3
                                                                                    : 4;
    const std::int64_t parityBits = settings.parity == Parity::None ? 0 : 1;
    // 8 data bits, no parity and 1 stop bit give 2 * (1 + 8 + 0) + 2 = 20 half bits. The doubled
    // count already supplies the factor of two in the line time.
    const std::int64_t frameHalfBits = 2 * (1 + settings.dataBits + parityBits) + stopHalfBits;
    // Twice the line time in ms: 2 * n * frameHalfBits / 2 / baud * 1000, rounded up.
    const std::int64_t lineMs =
        std::max<std::int64_t>(0, (n * frameHalfBits * 1000 + baud - 1) / baud);
    // 10000 bytes at 9600 baud with 20 half bits need 20834 ms, so the result is 21834, far below
    // the bound of 1001000. For 20 bytes the bound of 3000 wins over the 10000 floor, which is why
    // min is applied last.
    return std::min(bound, std::max(kLeastCutMs, kConstantMs + lineMs));
}

FlowControlKind DeriveFlowControl(const FlowControl& flow) {
    const bool xonBoth = flow.xonXoffOut && flow.xonXoffIn;
    const bool xonNone = !flow.xonXoffOut && !flow.xonXoffIn;
    if (flow.rts == RtsControl::Handshake && flow.outCts && xonNone)
        return FlowControlKind::Hardware;
    if (flow.rts == RtsControl::Disable && !flow.outCts && xonBoth)
        return FlowControlKind::Software;
    if (flow.rts == RtsControl::Disable && !flow.outCts && xonNone) return FlowControlKind::None;
    // XON/XOFF in one direction only ends here, as does RTS Enable or Toggle whatever the other
    // flags are.
    return FlowControlKind::Custom;
}

std::string_view FlowControlText(const FlowControl& flow) {
    return TextOf(kFlowControlTexts, DeriveFlowControl(flow));
}

void ApplyFlowControl(FlowControl& flow, FlowControlKind kind) {
    switch (kind) {
    case FlowControlKind::Hardware:
        flow.rts = RtsControl::Handshake;
        flow.outCts = true;
        flow.xonXoffOut = flow.xonXoffIn = false;
        break;
    case FlowControlKind::Software:
        flow.rts = RtsControl::Disable;
        flow.outCts = false;
        flow.xonXoffOut = flow.xonXoffIn = true;
        break;
    case FlowControlKind::None:
        flow.rts = RtsControl::Disable;
        flow.outCts = false;
        flow.xonXoffOut = flow.xonXoffIn = false;
        break;
    // The flags stay as they are, so DeriveFlowControl may still name the former choice
    // afterwards.
    case FlowControlKind::Custom:
        break;
    }
}

void ApplyFlowControlText(FlowControl& flow, std::string_view text) {
    ApplyFlowControl(flow, ValueOf(kFlowControlTexts, text).value_or(FlowControlKind::Custom));
}

std::string LineSettingsText(const PortSettings& settings) {
    std::string text = "baud " + std::to_string(settings.EffectiveBaudRate());
    text.append(" data ").append(std::to_string(settings.dataBits));
    text.append(" parity ").append(TextOf(kParityTexts, settings.parity));
    text.append(" stop ").append(TextOf(kStopBitsTexts, settings.stopBits));
    text.append(" flow ").append(FlowControlText(settings.flow));
    return text;
}

std::string NotTakenText(const PortSettings& asked, const PortSettings& running) {
    std::string text;
    const auto add = [&text](std::string_view name, std::string_view value) {
        if (!text.empty()) text += ", ";
        text.append(name).append(" ").append(value);
    };
    // Effective rates are compared, so a custom 9600 and the listed 9600 count as equal.
    if (asked.EffectiveBaudRate() != running.EffectiveBaudRate())
        add("baud", std::to_string(asked.EffectiveBaudRate()));
    if (asked.dataBits != running.dataBits) add("data", std::to_string(asked.dataBits));
    if (asked.parity != running.parity) add("parity", TextOf(kParityTexts, asked.parity));
    if (asked.stopBits != running.stopBits) add("stop", TextOf(kStopBitsTexts, asked.stopBits));
    return text;
}

PortSettings WithBaudRate(PortSettings settings, int rate) {
    // A rate already in effect changes nothing: Custom holding 9600 stays Custom when 9600 is set.
    if (settings.EffectiveBaudRate() == rate) return settings;
    const std::optional<int> listed = ValueOf(kBaudRateTexts, std::to_string(rate));
    // 19200 is listed and leaves customBaudRate alone; 250000 is not, so it goes into
    // customBaudRate with baudRate set to Custom.
    settings.baudRate = listed && *listed != kCustomBaudRate ? *listed : kCustomBaudRate;
    if (settings.baudRate == kCustomBaudRate) settings.customBaudRate = rate;
    return settings;
}

} // namespace kavrel
