#pragma once
// What tests may see of ComPort beyond what the window uses: the open device's handle, to ask
// the system about the line (the bytes it still holds, its terminal settings).

#include "link/qt/com_port.h"

namespace kavrel {

struct ComPortProbe {
    // The device's handle while open, else the invalid one: a file descriptor or -1; on
    // Windows a HANDLE or INVALID_HANDLE_VALUE.
    static ComPort::NativeHandle Handle(const ComPort& port) { return port.Handle(); }
};

} // namespace kavrel
