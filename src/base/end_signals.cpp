/*
 * Turns end signals into bytes in a pipe that an ordinary loop can watch. Catch makes the pipe
 * before it installs the handler, and Take drains what the handler wrote. The pipe belongs to the
 * whole process, since a handler receives no object. On Windows the methods do nothing and Catch
 * reports success.
 */
#include "base/end_signals.h"

#ifndef _WIN32
#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace kavrel {

#ifndef _WIN32

namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe from the handler (its write end) to the program's loop (its read end).
int signalPipe[2] = {-1, -1};

// Only what may run inside a signal handler: one write, errno kept for the code it interrupted.
extern "C" void OnEndSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool EndSignals::Catch() {
    if (signalPipe[0] >= 0) return true;
    // Non-blocking serves both ends: the handler cannot hang on a full pipe, and the loop in Take
    // stops once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    for (const int number : kEndSignals) {
        struct sigaction old {};
        if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    return true;
}

EndSignals::~EndSignals() {
    if (signalPipe[0] < 0) return;
    for (const int number : kEndSignals) {
        struct sigaction old {};
        // Only signals still bound to this handler are reset, so ignored ones stay ignored. This
        // comes before the closing, or a late signal would write to a closed descriptor.
        if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == OnEndSignal)
            ::signal(number, SIG_DFL);
    }
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

int EndSignals::ReadEnd() const { return signalPipe[0]; }

bool EndSignals::Take() {
    bool came = false;
    char bytes[16];
    // Several waiting signals are reported as one.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0)
        came = true;
    return came;
}

#else

bool EndSignals::Catch() { return true; }
EndSignals::~EndSignals() = default;
int EndSignals::ReadEnd() const { return -1; }
bool EndSignals::Take() { return false; }

#endif

} // namespace kavrel
