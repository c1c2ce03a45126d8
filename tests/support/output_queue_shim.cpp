// Stands in for a serial driver's output queue on a pseudo-terminal, whose own always reads
// empty: loaded with LD_PRELOAD, it answers TIOCOUTQ with the bytes that the far end has not
// read yet (FIONREAD on the pseudo-terminal's master side, whose descriptor the variable
// KAVREL_TEST_MASTER_FD names), so that a far end that reads slowly is a queue that drains
// slowly, as a UART's does. Without the variable every call goes to the system unchanged.

#include <cstdarg>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/ioctl.h>

extern "C" int ioctl(int fd, unsigned long request, ...) {
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto system = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    va_list arguments;
    va_start(arguments, request);
    void* const argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TIOCOUTQ) {
        if (const char* master = std::getenv("KAVREL_TEST_MASTER_FD"))
            return system(std::atoi(master), FIONREAD, argument);
    }
    return system(fd, request, argument);
}
