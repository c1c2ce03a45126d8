#include "link/port_settings.h"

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
    return "\\\\.\\" + std::string(port);
#else
    if (PortNameIsPath(port)) return std::string(port);
    return "/dev/" + std::string(port);
#endif
}

FlowControlKind DeriveFlowControl(const FlowControl& flow) {
    const bool xonBoth = flow.xonXoffOut && flow.xonXoffIn;
    const bool xonNone = !flow.xonXoffOut && !flow.xonXoffIn;
    if (flow.rts == RtsControl::Handshake && flow.outCts && xonNone)
        return FlowControlKind::Hardware;
    if (flow.rts == RtsControl::Disable && !flow.outCts && xonBoth)
        return FlowControlKind::Software;
    if (flow.rts == RtsControl::Disable && !flow.outCts && xonNone) return FlowControlKind::None;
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
    case FlowControlKind::Custom:
        break;
    }
}

void ApplyFlowControlText(FlowControl& flow, std::string_view text) {
    ApplyFlowControl(flow, ValueOf(kFlowControlTexts, text).value_or(FlowControlKind::Custom));
}

} // namespace kavrel
