#include "base/screen_fit.h"

#include <QTest>

using kavrel::ScreenRect;

Q_DECLARE_METATYPE(ScreenRect)

namespace QTest {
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
        QTest::newRow("screen above, negative places")
            << window << ScreenRect{0, -1080, 1920, 1080} << ScreenRect{108, -614, 1213, 614};
        QTest::newRow("unknown screen: designed") << window << ScreenRect{0, 0, 0, 0} << window;
    }
    void fitOnScreen() {
        QFETCH(ScreenRect, designed);
        QFETCH(ScreenRect, available);
        QFETCH(ScreenRect, placed);
        QCOMPARE(kavrel::FitOnScreen(designed, available), placed);
    }
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
