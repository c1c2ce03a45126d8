// The window's frame on the screen under a real X server and window manager: the real kavrel
// binary on Xvfb with openbox, at 200 % on a 1920 x 1080 screen, where the window fills the
// screen and the frame that openbox draws only after the window is shown must fit too, its
// title bar within reach. Skipped where Xvfb, openbox or xdotool is missing (scripts/lib.sh
// installs them).

#include "support/console_fixture.h"
#include "support/console_process.h"
#include "support/x_session.h"

#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The frame, the free area and the margins of a "frame ..." line of the driver.
struct FrameLine {
    QRect frame;
    QRect free;
    QMargins margins;
};

std::optional<FrameLine> ParseFrameLine(const QString& line) {
    const QStringList w = line.split(' ');
    if (w.size() != 15 || w[0] != "frame" || w[5] != "in" || w[10] != "margins")
        return std::nullopt;
    const auto n = [&w](int i) { return w[i].toInt(); };
    return FrameLine{QRect(n(1), n(2), n(3), n(4)), QRect(n(6), n(7), n(8), n(9)),
                     QMargins(n(11), n(12), n(13), n(14))};
}

} // namespace

class TestWindowFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleBarStaysOnTheScreen() {
        if (const QString missing = XSession::Missing(); !missing.isEmpty())
            QSKIP(qPrintable("needs " + missing + ", which scripts/test installs"));
        XSession x("1920x1080x24");
        QVERIFY(x.Started());
        const QString display = x.Display();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        QFile parameters(folder.filePath("Kavrel.INI"));
        QVERIFY(parameters.open(QIODevice::WriteOnly));
        parameters.write(SampleParameterFile());
        parameters.close();
        QProcessEnvironment environment;
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
        environment.insert("QT_SCALE_FACTOR", "2");
        // In the sanitizer build: the X keyboard library reads past a string, which the strict
        // string checks report, and D-Bus keeps memory to the end; neither is the console's.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        ConsoleProcess console(folder.path(), folder.filePath("config"), environment);

        // The window manager's frame comes after the window is shown; the window ends up with
        // that frame wholly within the free area (960 x 540 logical pixels at 200 %).
        std::optional<FrameLine> last;
        const bool fitted = console.WaitFor(
            [&last](const QString& line) {
                if (const std::optional<FrameLine> parsed = ParseFrameLine(line)) last = parsed;
                return last && !last->margins.isNull() && last->free.contains(last->frame);
            },
            20000);
        QVERIFY2(fitted, console.Said().constData());
        QCOMPARE(last->free, QRect(0, 0, 960, 540));
        QVERIFY(last->margins.top() > 0);
        // Where on the screen is the window manager's choice (openbox may leave the frame a
        // few pixels down); the title bar is on the screen.
        QVERIFY2(last->frame.top() >= last->free.top(), console.Said().constData());
    }
};

QTEST_GUILESS_MAIN(TestWindowFrame)
#include "test_window_frame.moc"
