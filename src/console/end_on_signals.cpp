#include "console/end_on_signals.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSocketNotifier>
#include <QWidget>

#ifndef _WIN32
#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavrel {

#ifndef _WIN32

namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};

// The socket pair from the handler (its first end) to the window's thread (its second end);
// one per program, as the handlers are.
int signalSocket[2] = {-1, -1};

// Only what may run inside a signal handler: one write, errno kept for the code it interrupted.
extern "C" void OnEndSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    errno = saved;
}

} // namespace

EndOnSignals::EndOnSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSocket) != 0)
        return;
    notifier_ = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndOnSignals::End);
    for (const int number : kEndSignals) {
        struct sigaction old {};
        if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

EndOnSignals::~EndOnSignals() {
    if (notifier_ == nullptr) return;
    for (const int number : kEndSignals) {
        struct sigaction old {};
        if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == OnEndSignal)
            ::signal(number, SIG_DFL);
    }
    ::close(signalSocket[0]);
    ::close(signalSocket[1]);
    signalSocket[0] = signalSocket[1] = -1;
}

void EndOnSignals::End() {
    char bytes[16];
    while (::read(signalSocket[1], bytes, sizeof bytes) > 0) {
    }
    ended_ = true;
    // Each open box, dialog and menu ends as if cancelled, so the loop it runs returns; then
    // the windows close as the operator closes them (the main window closes the port in its
    // close handler) and every event loop, nested ones included, is left.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->done(QDialog::Rejected);
        if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
    }
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

#else

EndOnSignals::EndOnSignals(QObject* parent) : QObject(parent) {}
EndOnSignals::~EndOnSignals() = default;
void EndOnSignals::End() {}

#endif

} // namespace kavrel
