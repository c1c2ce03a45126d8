/*
 * Checks where a window goes on the free area of a screen: first a bare rectangle, then a client
 * area inside a frame, then one that also allows for scroll bars. In the expected results a window
 * keeps its designed place if it fits, is moved if it sticks out, and is cut only where the screen
 * is smaller than it. The rectangles travel through Qt Test data columns, which is why the two
 * types are registered as metatypes first.
 */
#include "base/screen_fit.h"

#include <QTest>

using kavrel::FrameMargins;
using kavrel::ScreenRect;

Q_DECLARE_METATYPE(ScreenRect)
Q_DECLARE_METATYPE(FrameMargins)

namespace QTest {
// QCOMPARE calls this to print both sides of a failure, as in "108,89 1213x614". Qt Test frees the
// text with delete[], so it has to come from qstrdup.
template <> char* toString(const ScreenRect& r) {
    return qstrdup(QByteArray::number(r.left) + "," + QByteArray::number(r.top) + " " +
                   QByteArray::number(r.width) + "x" + QByteArray::number(r.height));
}
} // namespace QTest

class TestScreenFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitOnScreen_data() {
        QTest::addColumn<ScreenRect>("designed");
        QTest::addColumn<ScreenRect>("available");
        QTest::addColumn<ScreenRect>("placed");
        const ScreenRect window{108, 89, 1213, 614};
        QTest::newRow("fits: designed place") << window << ScreenRect{0, 0, 1920, 1040} << window;
        QTest::newRow("fits exactly to the last pixel")
            << window << ScreenRect{108, 89, 1213, 614} << window;
        // The right end would be 108 + 1213 = 1321, past 1280, so the left edge becomes 1280 -
        // 1213 = 67.
        QTest::newRow("right end off a 1280 screen: moved left")
            << window << ScreenRect{0, 0, 1280, 984} << ScreenRect{67, 89, 1213, 614};
        QTest::newRow("bottom off: moved up")
            << window << ScreenRect{0, 0, 1920, 660} << ScreenRect{108, 46, 1213, 614};
        QTest::newRow("narrower screen: left edge, full width")
            << window << ScreenRect{0, 0, 1024, 738} << ScreenRect{0, 89, 1024, 614};
        QTest::newRow("smaller both ways: whole screen")
            << window << ScreenRect{0, 0, 800, 560} << ScreenRect{0, 0, 800, 560};
        QTest::newRow("task bar at the left: moved right")
            << ScreenRect{10, 89, 1213, 614} << ScreenRect{48, 0, 1872, 1080}
            << ScreenRect{48, 89, 1213, 614};
        QTest::newRow("second screen to the right: moved onto it")
            << window << ScreenRect{1920, 0, 1280, 1024} << ScreenRect{1920, 89, 1213, 614};
        // The screen ends at row 0, so the top becomes 0 - 614 = -614; negative coordinates are
        // valid places.
        QTest::newRow("screen above, negative places")
            << window << ScreenRect{0, -1080, 1920, 1080} << ScreenRect{108, -614, 1213, 614};
        // An area of zero size means that no screen is known, and nothing is moved or cut.
        QTest::newRow("unknown screen: designed") << window << ScreenRect{0, 0, 0, 0} << window;
    }
    void fitOnScreen() {
        QFETCH(ScreenRect, designed);
        QFETCH(ScreenRect, available);
        QFETCH(ScreenRect, placed);
        QCOMPARE(kavrel::FitOnScreen(designed, available), placed);
    }

    // The client area inside a frame that is fitted whole: the title bar never leaves the top
    // of the free area.
    void fitClientOnScreen_data() {
        QTest::addColumn<FrameMargins>("frame");
        QTest::addColumn<ScreenRect>("available");
        QTest::addColumn<ScreenRect>("client");
        const FrameMargins titleBar{1, 10, 1, 3}; // a title bar and thin borders at 200 %
        // The designed place 108, 89 is the corner of the frame, so the client area starts at 108
        // + 1 and 89 + 10.
        QTest::newRow("fits: designed place inside the frame")
            << titleBar << ScreenRect{0, 0, 1920, 1040} << ScreenRect{109, 99, 1197, 575};
        // The frame takes the whole 960 x 540, which leaves 960 - 1 - 1 = 958 by 540 - 10 - 3 =
        // 527 for the client area.
        QTest::newRow("1920 x 1080 at 200 %: the title bar stays on the screen")
            << titleBar << ScreenRect{0, 0, 960, 540} << ScreenRect{1, 10, 958, 527};
        QTest::newRow("no frame: the client area fills the screen")
            << FrameMargins{} << ScreenRect{0, 0, 960, 540} << ScreenRect{0, 0, 960, 540};
        QTest::newRow("a panel at the top: the frame below it")
            << titleBar << ScreenRect{0, 24, 960, 516} << ScreenRect{1, 34, 958, 503};
    }
    void fitClientOnScreen() {
        QFETCH(FrameMargins, frame);
        QFETCH(ScreenRect, available);
        QFETCH(ScreenRect, client);
        QCOMPARE(kavrel::FitClientOnScreen(108, 89, 1197, 575, frame, available), client);
    }

    // A client area cut on one side shows that side's scroll bar, which takes its room from
    // the other side: the other side is given that room where the screen has it, so that the
    // second bar does not come too.
    void fitClientWithScrollBars_data() {
        QTest::addColumn<ScreenRect>("available");
        QTest::addColumn<ScreenRect>("client");
        QTest::newRow("fits: no room for bars taken")
            << ScreenRect{0, 0, 1920, 1040} << ScreenRect{109, 119, 1197, 575};
        // The width is cut to 853 - 2 = 851, so the height grows by the bar to 575 + 17 = 592.
        // With the frame that is 623, which moves the frame up to 683 - 623 = 60 and the client
        // area to 90.
        QTest::newRow("1280 x 1024 at 150 %: narrowed, higher by the horizontal bar")
            << ScreenRect{0, 0, 853, 683} << ScreenRect{1, 90, 851, 592};
        QTest::newRow("room for the height but not for the bar: both bars")
            << ScreenRect{0, 0, 853, 600} << ScreenRect{1, 30, 851, 569};
        QTest::newRow("lowered: wider by the vertical bar")
            << ScreenRect{0, 0, 1920, 500} << ScreenRect{109, 30, 1214, 469};
        // The frame needs 1197 + 2 = 1199 of 1200, but the vertical bar adds 17, so the width ends
        // at 1200 - 2 = 1198.
        QTest::newRow("lowered on a screen just wide enough: narrowed as well")
            << ScreenRect{0, 0, 1200, 500} << ScreenRect{1, 30, 1198, 469};
    }
    void fitClientWithScrollBars() {
        QFETCH(ScreenRect, available);
        QFETCH(ScreenRect, client);
        QCOMPARE(kavrel::FitClientOnScreen(108, 89, 1197, 575, {1, 30, 1, 1}, available, {17, 17}),
                 client);
    }
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
