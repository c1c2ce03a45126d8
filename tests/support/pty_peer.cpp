/*
 * Opens a pseudo-terminal pair and plays the device at its master end, while the program under
 * test opens the slave by its path. The constructor makes the line raw and the master
 * non-blocking, so a read can drain until nothing is left and a write notices a full line instead
 * of hanging on it. Once closeMaster has run, reads return nothing and writes do nothing.
 */
#include "pty_peer.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    // Raw mode keeps the line from echoing the test's bytes back or translating line ends, so both
    // sides see the exact bytes.
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPeer::~PtyPeer() {
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
}

QByteArray PtyPeer::read(int timeoutMs) {
    QByteArray out;
    if (master_ < 0) return out;
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) return out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<qsizetype>(n));
    }
    return out;
}

QByteArray PtyPeer::readAtLeast(int count, int timeoutMs) {
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Each pass waits only for the time left, and the last read may bring more than count.
    while (out.size() < count && !deadline.hasExpired())
        out += read(static_cast<int>(deadline.remainingTime()));
    return out;
}

void PtyPeer::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (errno == EAGAIN) {
            pollfd pfd{master_, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            QCoreApplication::processEvents(); // let the console drain the line
        } else {
            break;
        }
    }
}

void PtyPeer::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    // With the master gone the slave hangs up only once no one on this side still holds it.
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}
