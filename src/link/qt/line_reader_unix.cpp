// The Unix side of the line reader: reads of a terminal device's descriptor with a wait in
// poll.
#include "link/qt/line_reader.h"

#include "base/cp1251.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace kavrel {

LineDevice::LineDevice(Handle handle) {
    fd_ = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

LineDevice::~LineDevice() {
    for (int fd : {fd_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void LineDevice::Stop() {
    stopped_ = true;
    if (stopPipe_[1] < 0) return;
    const char wake = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &wake, 1);
}

namespace {
std::string SystemReason(int error) { return cp1251::FromUtf8(std::strerror(error)); }
} // namespace

std::ptrdiff_t LineDevice::Lost(std::string reason) {
    lostReason_ = std::move(reason);
    return kLost;
}

// A terminal without data answers 0 or EAGAIN, depending on its settings; one that has hung
// up answers 0 or EIO, and poll tells it apart. After a hang-up the line is read once more,
// so that what it still held comes before the loss.
std::ptrdiff_t LineDevice::Read(char* data, std::size_t size, bool wait) {
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        const int readError = errno; // before any other call can change it
        if (n > 0) return n;
        if (n < 0 && readError == EINTR) continue;
        if (n < 0 && readError != EAGAIN) return Lost(SystemReason(readError));
        if (hungUp_) return Lost("the device hung up");
        if (!wait) return 0;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, stopPipe_[0] >= 0 ? -1 : kStopPollMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Lost(SystemReason(errno));
        }
        if (fds[1].revents != 0 || (stopPipe_[0] < 0 && stopped_.load())) return kStopped;
        hungUp_ = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

} // namespace kavrel
