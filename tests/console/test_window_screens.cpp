// The window on screens of several sizes and scales (the offscreen platform's screens of
// screens.json, all at the origin so that the window stays on the screen it is given):
// at its designed place where it fits, else wholly on the screen, the scroll bars reaching
// what no longer fits.

#include "support/console_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class TestWindowScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowOnItsScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("designedPlace");
        QTest::addColumn<bool>("scrolls");   // the client area needs its horizontal scroll bar
        QTest::addColumn<bool>("scrollsUp"); // and its vertical one
        QTest::newRow("1920 x 1200: the designed place") << "wide" << true << false << false;
        QTest::newRow("1280 x 1024: moved left, whole size") << "1280" << false << false << false;
        QTest::newRow("1024 x 768: moved and narrowed") << "small" << false << true << false;
        QTest::newRow("1920 x 1080 at 150 %: moved left") << "scaled" << false << false << false;
        QTest::newRow("1280 x 1024 at 150 %: narrowed, the whole height shown")
            << "1280 scaled" << false << true << false;
        QTest::newRow("1920 x 1080 at 200 %: moved and made smaller")
            << "scaled twice" << false << true << true;
    }
    void windowOnItsScreen() {
        QFETCH(QString, screen);
        QFETCH(bool, designedPlace);
        QFETCH(bool, scrolls);
        QFETCH(bool, scrollsUp);
        QScreen* target = nullptr;
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == screen) target = s;
        QVERIFY2(target, "the offscreen platform did not take screens.json");
        ConsoleFixture console;
        kavrel::TForm1& form = console.form();
        form.setScreen(target);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect free = target->availableGeometry();
        QVERIFY2(free.contains(form.frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5,%6 %7x%8")
                                .arg(form.frameGeometry().x())
                                .arg(form.frameGeometry().y())
                                .arg(form.frameGeometry().width())
                                .arg(form.frameGeometry().height())
                                .arg(free.x())
                                .arg(free.y())
                                .arg(free.width())
                                .arg(free.height())));
        if (designedPlace) QCOMPARE(form.pos(), QPoint(108, 89));
        if (!designedPlace) QCOMPARE(form.frameGeometry().right(), free.right());
        QCOMPARE(form.width(),
                 std::min(1197, free.width() - (form.frameGeometry().width() - form.width())));
        auto* scroll = console.get<QScrollArea>("ClientScroll");
        QTRY_COMPARE(scroll->horizontalScrollBar()->isVisible(), scrolls);
        QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), scrollsUp);
    }
};

QTEST_MAIN(TestWindowScreens)
#include "test_window_screens.moc"
