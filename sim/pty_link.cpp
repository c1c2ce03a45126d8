/*
 * Owns a pseudo-terminal and the symbolic link through which a console finds it. Open makes the
 * pair, sets it up and only then publishes the link, so whoever follows the link meets a line that
 * is ready. Read and Write work on the master end without blocking and report Failed once HangUp
 * has closed it. Replug goes through the same steps again under the same link path, though the
 * terminal behind it may have another name.
 */
#include "sim/pty_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kavrel::sim {

namespace {

// Reads errno, so call it before anything else can change that; code with a reason of its own sets
// errno first.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// readlink adds no terminating NUL, hence the length from n.
std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

} // namespace

PtyLink::PtyLink(std::string linkPath) : linkPath_(std::move(linkPath)) { Open(); }

void PtyLink::Unplug() {
    HangUp();
    RemoveLink();
}

// The old pair must be closed first, because Open overwrites both descriptors.
void PtyLink::Replug() {
    Unplug();
    Open();
}

void PtyLink::Open() {
    char name[4096] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        Fail("cannot open a pseudo-terminal");
    slavePath_ = name;
    try {
        // Without raw mode the terminal would echo the replies back as if the console had sent
        // them, and would translate line ends.
        termios raw{};
        if (::tcgetattr(slave_, &raw) != 0) Fail("cannot read the terminal settings");
        ::cfmakeraw(&raw);
        if (::tcsetattr(slave_, TCSANOW, &raw) != 0) Fail("cannot set raw mode");
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
            Fail("cannot make the line non-blocking");
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);

        struct stat existing {};
        // lstat looks at the link itself, so one whose target is gone still counts as a link and
        // gets replaced.
        if (::lstat(linkPath_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            Fail(linkPath_ + " is not a symbolic link, not replacing it");
        }
        // A new link under a temporary name renamed over the old one: no moment without it.
        const std::string temporary = linkPath_ + ".new" + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        if (::symlink(slavePath_.c_str(), temporary.c_str()) != 0)
            Fail("cannot make the link " + linkPath_);
        if (::rename(temporary.c_str(), linkPath_.c_str()) != 0) {
            const int saved = errno;
            ::unlink(temporary.c_str());
            errno = saved;
            Fail("cannot make the link " + linkPath_);
        }
    } catch (...) {
        // When the constructor throws, the destructor does not run, so the descriptors are closed
        // here.
        HangUp();
        throw;
    }
}

PtyLink::~PtyLink() {
    HangUp();
    RemoveLink();
}

void PtyLink::RemoveLink() {
    // Another simulator may have taken the path over since; its link stays.
    if (ReadLink(linkPath_) == slavePath_) ::unlink(linkPath_.c_str());
}

// Appends at most 4096 bytes a call; after Done more may be waiting.
PtyLink::Status PtyLink::Read(std::string& out) {
    if (master_ < 0) return Status::Failed;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return Status::Done;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Status::WouldBlock;
        return Status::Failed;
    }
}

// written is valid for every status: if 6 of 10 bytes fit, it is 6 with WouldBlock, and the caller
// resumes from there.
PtyLink::Status PtyLink::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (master_ < 0) return Status::Failed;
    while (written < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Status::WouldBlock;
        } else {
            return Status::Failed;
        }
    }
    return Status::Done;
}

// The -1 makes a second call harmless; otherwise it could close an unrelated file that had been
// given the same number.
void PtyLink::HangUp() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = -1;
    slave_ = -1;
}

} // namespace kavrel::sim
