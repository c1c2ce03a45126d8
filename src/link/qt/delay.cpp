#include "link/qt/delay.h"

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

void WaitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace kavrel
