#include "link/qt/delay.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace kavrel {

void Delay(int ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms <= 0) return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // The loop is left early when the application is asked to quit (the window closed during
    // the pause); the wait itself still runs to its end, as the caller relies on. Once the
    // application quits, event loops return at once without waiting: the rest of the pause is
    // slept instead of spun.
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        if (loop.exec() < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(deadline.remainingTime()));
    }
}

// An event loop of its own, left whenever the thread wakes for events, so that done is asked
// again after each batch; a processEvents that waits for more events does not return for an
// event posted from another thread on every system (Windows'). The timer asks again in any
// case, for a change that came without a wake.
void WaitUntil(const std::function<bool()>& done) {
    constexpr int kAskAgainMs = 50;
    while (!done()) {
        QEventLoop loop;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         &loop, &QEventLoop::quit);
        QTimer::singleShot(kAskAgainMs, &loop, &QEventLoop::quit);
        // Once the application quits, event loops return at once without handling anything:
        // the events are handled here instead, with a pause rather than a spin.
        if (loop.exec() < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

} // namespace kavrel
