// Delay, the wait that goes on handling the window's events: it handles what waits at least
// once, waits its whole time, and once the application has quit sleeps the rest instead of
// spinning.

#include "link/qt/delay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <time.h>

namespace {

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

class TestDelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void delayHandlesWaitingEventsOnce_data() {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void delayHandlesWaitingEventsOnce() {
        QFETCH(int, ms);
        int ran = 0;
        QMetaObject::invokeMethod(
            this, [&ran] { ++ran; }, Qt::QueuedConnection);
        kavrel::Delay(ms);
        QCOMPARE(ran, 1);
    }

    // The event awaited is a timer that comes due while the pause lasts: the pause cannot end
    // before 60 ms, so the timer is due within it however slowly the machine runs.
    void delayWaitsItsTimeWhileHandlingEvents() {
        int ran = 0;
        QTimer::singleShot(10, this, [&ran] { ++ran; });
        QElapsedTimer timer;
        timer.start();
        kavrel::Delay(60);
        QVERIFY(timer.elapsed() >= 60);
        QCOMPARE(ran, 1);
    }

    // Once the application quits (the window closed during a pause), event loops return at
    // once; the rest of the pause is slept, not spun on a core.
    void delayAfterQuitSleeps() {
        double cpu = -1;
        qint64 waited = 0;
        QTimer::singleShot(0, this, [&cpu, &waited] {
            QCoreApplication::exit(0);
            const double before = ThreadCpuSeconds();
            QElapsedTimer timer;
            timer.start();
            kavrel::Delay(400);
            waited = timer.elapsed();
            cpu = ThreadCpuSeconds() - before;
        });
        QCoreApplication::exec();
        QVERIFY(waited >= 400);
        QVERIFY2(cpu < 0.2, qPrintable(QString::number(cpu)));
    }
};

QTEST_GUILESS_MAIN(TestDelay)
#include "test_delay.moc"
