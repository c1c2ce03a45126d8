// A baud rate that termios has no constant for (14400, 56000, 128000, 256000 and custom rates),
// set through the kernel's termios2. It stands apart because the kernel's termios headers and
// the C library's <termios.h> cannot share a file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kavrel {

// Sets the device's rate both ways to baud, the rest of its settings kept; returns false when
// the device refuses it.
bool SetCustomSpeed(int fd, int baud) {
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = settings.c_ospeed = static_cast<speed_t>(baud);
    return ::ioctl(fd, TCSETS2, &settings) == 0;
}

// The rate the device sends at, standard or not; 0 when it cannot tell.
int DeviceSpeed(int fd) {
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0) return 0;
    return static_cast<int>(settings.c_ospeed);
}

} // namespace kavrel
