#include "link/port_settings.h"

namespace kavrel {

std::string DevicePath(std::string_view port) {
#ifdef _WIN32
    return "\\\\.\\" + std::string(port);
#else
    if (port.find('/') != std::string_view::npos) return std::string(port);
    return "/dev/" + std::string(port);
#endif
}

} // namespace kavrel
