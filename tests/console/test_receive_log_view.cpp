// The receive log pane on its own, at the window's designed size: how appended text becomes
// lines, following the newest line, wrapping, selecting and copying.

#include "console/receive_log_view.h"

#include "console/event_watch.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <utility>

using kavrel::ReceiveLogView;

namespace {

// Every line the log keeps, oldest first.
QStringList Lines(const ReceiveLogView& view) {
    QStringList lines;
    for (qsizetype i = 0; i < view.lineCount(); ++i)
        lines << view.line(i);
    return lines;
}

// The pane as the window has it: 145 x 353 pixels, shown.
struct Pane {
    ReceiveLogView view;
    explicit Pane(qsizetype budget = ReceiveLogView::kTextBudget) : view(nullptr, budget) {
        view.resize(145, 353);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) qFatal("the pane was not shown");
    }
    void fill(int count, const QString& prefix = QStringLiteral("X_pos=")) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += (i ? QStringLiteral("\n") : QString()) + prefix + QString::number(i) + u';';
        view.appendLines(text);
    }
    QScrollBar* bar() { return view.verticalScrollBar(); }
    // The middle of the k-th row of text from the top of the pane.
    int rowY(int k) const {
        const qreal row = QFontMetricsF(view.font()).lineSpacing();
        return static_cast<int>(4 + row * (k + 0.5));
    }
};

} // namespace

class TestReceiveLogView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The pane takes text and shows it back as the store splits it (link/receive_log_store.h
    // has the splitting rules); these rows are about the text itself.
    void textBecomesLines_data() {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringList{"X_pos=1;"} << QStringList{"X_pos=1;"};
        QTest::newRow("appends follow each other") << QStringList{"first", "second\nthird", ""}
                                                   << QStringList{"first", "second", "third", ""};
        QTest::newRow("Cyrillic and control characters kept")
            << QStringList{QString::fromUtf8("Порт\t\x0b;")}
            << QStringList{QString::fromUtf8("Порт\t\x0b;")};
        QTest::newRow("a character without a code-page byte becomes ?")
            << QStringList{QString::fromUtf8("a\u4e2db")} << QStringList{"a?b"};
    }
    void textBecomesLines() {
        QFETCH(QStringList, appends);
        QFETCH(QStringList, lines);
        ReceiveLogView view;
        for (const QString& text : appends)
            view.appendLines(text);
        QCOMPARE(Lines(view), lines);
        QCOMPARE(view.lineCount(), lines.size());
    }

    // The pane's own bar policy shows the vertical bar while the lines do not fit, and only then.
    void barShowsWhileTheLinesDoNotFit() {
        Pane pane;
        QVERIFY(!pane.bar()->isVisible());
        pane.fill(5);
        QVERIFY(!pane.bar()->isVisible());
        pane.fill(500);
        QTRY_VERIFY(pane.bar()->isVisible());
        pane.view.clear();
        QTRY_VERIFY(!pane.bar()->isVisible());
        pane.fill(500);
        QTRY_VERIFY(pane.bar()->isVisible());
    }

    void clearEmptiesAndForgetsTheSelection() {
        Pane pane;
        pane.fill(500);
        pane.view.selectAll();
        pane.view.clear();
        QCOMPARE(pane.view.lineCount(), 0);
        QCOMPARE(pane.view.selectedText(), QString());
        QCOMPARE(pane.bar()->maximum(), 0);
        pane.view.appendLines(u"again");
        QCOMPARE(Lines(pane.view), QStringList{"again"});
        QCOMPARE(pane.view.selectedText(), QString());
    }

    // Scrolled to the end, the pane shows the newest line at its bottom and keeps doing so;
    // scrolled back, it stays where the operator put it.
    void followsTheEndUnlessScrolledBack() {
        Pane pane;
        pane.fill(1000);
        const int page = pane.bar()->pageStep();
        QVERIFY(page > 10);
        QCOMPARE(pane.bar()->maximum(), 1000 - page);
        QCOMPARE(pane.view.topLine(), pane.bar()->maximum());
        QCOMPARE(pane.bar()->value(), pane.bar()->maximum());

        pane.bar()->setValue(10);
        pane.fill(100);
        QCOMPARE(pane.view.topLine(), 10);
        QCOMPARE(pane.bar()->maximum(), 1100 - page);

        pane.bar()->setValue(pane.bar()->maximum());
        pane.fill(100);
        QCOMPARE(pane.view.topLine(), 1200 - page);
    }

    // The bar on screen is the bar as it stands after every append, while the log grows from
    // a few lines to many; once its handle stays put (at its least length, at the end), an
    // append repaints nothing of it.
    void barShowsEachAppendAndRepaintsOnlyWhenItChanges() {
        int paints = 0; // before the pane: its bar's watch counts until the pane is gone
        Pane pane;
        pane.bar()->installEventFilter(new kavrel::EventWatch(pane.bar(), [&](QEvent* event) {
            paints += event->type() == QEvent::Paint;
            return false;
        }));
        const auto onScreen = [&] {
            const QRect place(pane.bar()->mapTo(&pane.view, QPoint()), pane.bar()->size());
            return pane.view.screen()->grabWindow(pane.view.winId()).copy(place).toImage();
        };
        pane.fill(30); // the bar appears
        QTRY_VERIFY(pane.bar()->isVisible());
        const auto shownAsDrawn = [&] {
            const QImage shown = onScreen();
            const QImage drawn = pane.bar()->grab().toImage(); // the bar drawn afresh
            return shown == drawn.convertToFormat(shown.format());
        };
        // The bar's paints over 100 single appends; wrong: the first append after which the
        // screen differed, if any.
        int wrong = -1;
        const auto appendHundred = [&] {
            paints = 0;
            int painted = 0;
            for (int i = 0; i < 100; ++i) {
                pane.view.appendLines(QStringLiteral("Y_pos=%1;").arg(i));
                QApplication::processEvents();
                painted += std::exchange(paints, 0);
                if (!shownAsDrawn() && wrong < 0) wrong = i;
                paints = 0;
            }
            return painted;
        };
        QVERIFY2(appendHundred() > 0, "the handle moves while the log is short");
        QCOMPARE(wrong, -1);
        pane.fill(5000);
        QApplication::processEvents();
        QCOMPARE(appendHundred(), 0);
        QCOMPARE(wrong, -1);
        QTest::keyClick(&pane.view, Qt::Key_Home); // and the operator's scrolling shows
        QApplication::processEvents();
        QVERIFY(shownAsDrawn());
    }

    // A line longer than the pane is wide wraps, and the last page holds fewer lines.
    void wrappedLineTakesTheRowsItNeeds() {
        Pane shortLines, longLast;
        shortLines.fill(101);
        longLast.fill(100);
        const QString wide =
            QStringLiteral("X_pos=") + QString(60, u'7') + u';'; // three rows at 145 px
        longLast.view.appendLines(wide);
        const qreal width = QFontMetricsF(longLast.view.font()).horizontalAdvance(wide);
        const int rows = static_cast<int>(width / longLast.view.viewport()->width()) + 1;
        QVERIFY2(rows >= 2, "the test line must be wider than the pane");
        QCOMPARE(longLast.bar()->maximum(), shortLines.bar()->maximum() + rows - 1);
        QCOMPARE(Lines(longLast.view).last(), wide);
    }

    // Lines wrap again at a new width, lines of one text (which share their layout) too: the
    // end is then on another line.
    void linesWrapAgainAtANewWidth() {
        Pane pane;
        QString report;
        for (int n = 1; n <= 16; ++n)
            report += QStringLiteral("In%1=%2;").arg(n).arg(n % 2);
        for (int i = 0; i < 50; ++i)
            pane.view.appendLines(report);
        const int narrowEnd = pane.bar()->maximum();
        QVERIFY2(narrowEnd > 50 - pane.bar()->pageStep(), "the report must wrap at 145 px");
        pane.view.resize(1200, 353);
        QVERIFY(QFontMetricsF(pane.view.font()).horizontalAdvance(report) <
                pane.view.viewport()->width() - 8);
        QCOMPARE(pane.bar()->maximum(), 50 - pane.bar()->pageStep()); // a row a line
        QCOMPARE(pane.view.topLine(), pane.bar()->maximum());
        pane.view.resize(145, 353);
        QCOMPARE(pane.bar()->maximum(), narrowEnd);
        QCOMPARE(pane.view.topLine(), narrowEnd);
    }

    // A line wrapped to more rows than the pane has: at the end the pane shows its last rows;
    // the arrow keys and the wheel move by rows, back to its first row and beyond.
    void lineTallerThanThePaneIsReadByRows() {
        Pane pane;
        pane.fill(10);
        pane.view.appendLines(QString(3000, u'7'));
        QCOMPARE(pane.view.topLine(), 10);
        const int hidden = pane.view.topRow();
        QVERIFY(hidden > 10);

        QWheelEvent notchUp(QPointF(20, 20), pane.view.viewport()->mapToGlobal(QPointF(20, 20)),
                            QPoint(), QPoint(0, QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane.view.viewport(), &notchUp);
        QCOMPARE(pane.view.topRow(), hidden - QApplication::wheelScrollLines());

        for (int i = pane.view.topRow(); i > 0; --i)
            QTest::keyClick(&pane.view, Qt::Key_Up);
        QCOMPARE(pane.view.topLine(), 10);
        QCOMPARE(pane.view.topRow(), 0);
        QTest::keyClick(&pane.view, Qt::Key_Up);
        QCOMPARE(pane.view.topLine(), 9);

        QTest::keyClick(&pane.view, Qt::Key_End);
        QCOMPARE(pane.view.topLine(), 10);
        QCOMPARE(pane.view.topRow(), hidden);
        QTest::keyClick(&pane.view, Qt::Key_Down);
        QCOMPARE(pane.view.topRow(), hidden);
    }

    void keysScroll_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("expected"); // -1: the end
        QTest::newRow("Home") << int(Qt::Key_Home) << 300 << 0;
        QTest::newRow("End") << int(Qt::Key_End) << 0 << -1;
        QTest::newRow("Up") << int(Qt::Key_Up) << 300 << 299;
        QTest::newRow("Down") << int(Qt::Key_Down) << 300 << 301;
        QTest::newRow("Down at the end") << int(Qt::Key_Down) << -1 << -1;
    }
    void keysScroll() {
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, expected);
        Pane pane;
        pane.fill(1000);
        const int end = pane.bar()->maximum();
        pane.bar()->setValue(from < 0 ? end : from);
        QTest::keyClick(&pane.view, Qt::Key(key));
        QCOMPARE(pane.view.topLine(), expected < 0 ? end : expected);
    }

    void dragSelectsAndCopies() {
        Pane pane;
        pane.view.appendLines(u"<one>\ntwo;\nthree;\nfour;");
        pane.bar()->setValue(0);
        QWidget* area = pane.view.viewport();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, pane.rowY(0)));
        QTest::mouseMove(area, QPoint(area->width() - 1, pane.rowY(2)));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(area->width() - 1, pane.rowY(2)));
        QCOMPARE(pane.view.selectedText(), QStringLiteral("<one>\ntwo;\nthree;"));

        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(area->width() - 1, pane.rowY(3)));
        QCOMPARE(pane.view.selectedText(), QStringLiteral("<one>\ntwo;\nthree;\nfour;"));

        QApplication::clipboard()->clear();
        QTest::keySequence(&pane.view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<one>\ntwo;\nthree;\nfour;"));
    }

    void doubleClickTakesOnePacket() {
        Pane pane;
        pane.view.appendLines(u"X_pos=1;\nY_pos=2;");
        QTest::mouseDClick(pane.view.viewport(), Qt::LeftButton, {}, QPoint(10, pane.rowY(1)));
        QCOMPARE(pane.view.selectedText(), QStringLiteral("Y_pos=2;"));
    }

    void selectAllCopiesEveryLine() {
        Pane pane;
        pane.fill(3000);
        pane.view.appendLines(u"");
        QTest::keySequence(&pane.view, QKeySequence::SelectAll);
        QTest::keySequence(&pane.view, QKeySequence::Copy);
        const QStringList copied = QApplication::clipboard()->text().split(u'\n');
        QCOMPARE(copied, Lines(pane.view));
        QCOMPARE(copied.size(), 3001);
    }

    // Lines dropped from the top of the log do not move the pane's view or the selection off
    // their text; once the lines under them are gone, the pane shows the oldest line kept and
    // a selection that lay entirely in dropped lines is gone.
    void droppingOldLinesKeepsViewAndSelectionOnTheirText() {
        Pane pane(300000);
        pane.fill(20000); // about 220,000 characters
        pane.bar()->setValue(15000);
        const QString top = Lines(pane.view).at(pane.view.topLine());
        QWidget* area = pane.view.viewport();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, pane.rowY(0)));
        QTest::mouseMove(area, QPoint(area->width() - 1, pane.rowY(2)));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(area->width() - 1, pane.rowY(2)));
        const QString selected = pane.view.selectedText();
        QCOMPARE(selected.count(u'\n'), 2);

        pane.fill(10000); // drops the oldest lines, not those on screen
        QVERIFY(pane.view.lineCount() < 30000);
        QCOMPARE(Lines(pane.view).at(pane.view.topLine()), top);
        QCOMPARE(pane.bar()->value(), pane.view.topLine());
        QCOMPARE(pane.view.topRow(), 0);
        QCOMPARE(pane.view.selectedText(), selected);

        pane.fill(30000); // drops every line that was on screen
        QCOMPARE(pane.view.topLine(), 0);
        QCOMPARE(pane.bar()->value(), 0);
        QCOMPARE(pane.view.selectedText(), QString());
        QTest::keyClick(&pane.view, Qt::Key_End);
        QCOMPARE(Lines(pane.view).last(), QStringLiteral("X_pos=29999;"));
    }

    void nothingSelectedCopiesNothing() {
        Pane pane;
        pane.fill(5);
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        pane.view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    }
};

QTEST_MAIN(TestReceiveLogView)
#include "test_receive_log_view.moc"
