// The receive log pane on its own, at the window's designed size: how appended text becomes
// lines, following the newest line, wrapping, selecting and copying.

#include "console/receive_log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using kavrel::ReceiveLogView;

namespace {

// The pane as the window has it: 145 x 353 pixels, shown.
struct Pane {
    ReceiveLogView view;
    Pane() {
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
    void textBecomesLines_data() {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringList{"X_pos=1;"} << QStringList{"X_pos=1;"};
        QTest::newRow("empty text is an empty line") << QStringList{""} << QStringList{""};
        QTest::newRow("CR LF, CR and LF each end a line")
            << QStringList{"a\r\nb\rc\nd"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("a break at the end leaves an empty line")
            << QStringList{"a\r\n"} << QStringList{"a", ""};
        QTest::newRow("LF then CR LF") << QStringList{"a\n\r\nb"} << QStringList{"a", "", "b"};
        QTest::newRow("appends follow each other") << QStringList{"first", "second\nthird", ""}
                                                   << QStringList{"first", "second", "third", ""};
        QTest::newRow("Cyrillic and control characters kept")
            << QStringList{QString::fromUtf8("Порт\t\x0b;")}
            << QStringList{QString::fromUtf8("Порт\t\x0b;")};
    }
    void textBecomesLines() {
        QFETCH(QStringList, appends);
        QFETCH(QStringList, lines);
        ReceiveLogView view;
        for (const QString& text : appends)
            view.appendLines(text);
        QCOMPARE(view.lines(), lines);
        QCOMPARE(view.lineCount(), lines.size());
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
        QCOMPARE(pane.view.lines(), QStringList{"again"});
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
        QCOMPARE(longLast.view.lines().last(), wide);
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
        QCOMPARE(copied, pane.view.lines());
        QCOMPARE(copied.size(), 3001);
    }

    // The log keeps the newest lines within its text budget: the oldest ones go whole, and what
    // stays is exactly the newest lines as appended, in order; the newest line stays whatever
    // its length.
    void oldLinesDropWhole_data() {
        QTest::addColumn<int>("length"); // of every line
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("kept"); // -1: as many as fit the budget but not all
        QTest::newRow("nothing dropped below the budget") << 12 << 1000 << 100000 << 1000;
        QTest::newRow("short lines over several budgets") << 12 << 60000 << 200000 << -1;
        QTest::newRow("lines longer than a block of storage") << 70000 << 12 << 200000 << -1;
        QTest::newRow("lines of odd length across blocks") << 997 << 2000 << 150000 << -1;
        QTest::newRow("a line longer than the budget stays alone") << 150000 << 3 << 100000 << 1;
    }
    void oldLinesDropWhole() {
        QFETCH(int, length);
        QFETCH(int, count);
        QFETCH(int, budget);
        QFETCH(int, kept);
        const auto text = [length](int i) {
            QString line = QString::number(i) + u';';
            return line + QString(length - line.size(), u'x');
        };
        ReceiveLogView view;
        view.setTextBudget(budget);
        for (int i = 0; i < count; i += 100) {
            QStringList slice;
            for (int k = i; k < std::min(count, i + 100); ++k)
                slice << text(k);
            view.appendLines(slice.join(u'\n'));
        }
        if (kept >= 0) {
            QCOMPARE(view.lineCount(), kept);
        } else {
            QVERIFY(view.lineCount() < count);
            QVERIFY(view.textSize() <= budget);
            QVERIFY2(view.textSize() > budget - 2 * 65536 - length, "too much dropped");
        }
        QCOMPARE(view.textSize(), view.lineCount() * length);
        const QStringList lines = view.lines();
        for (int k = 0; k < lines.size(); ++k)
            QCOMPARE(lines[k], text(count - static_cast<int>(lines.size()) + k));
    }

    // Each line counts against the budget with its line break: a flood of empty lines, which
    // holds no text at all, is bounded like any other.
    void emptyLinesCountAgainstTheBudget() {
        ReceiveLogView view;
        view.setTextBudget(100000);
        const std::string breaks(9999, '\n'); // 10,000 empty lines an append
        for (int i = 0; i < 100; ++i)
            view.appendLines(breaks);
        QVERIFY2(view.lineCount() <= 100000, qPrintable(QString::number(view.lineCount())));
        QCOMPARE(view.textSize(), 0);
    }

    // Lines dropped from the top of the log do not move the pane's view or the selection off
    // their text; once the lines under them are gone, the pane shows the oldest line kept and
    // a selection that lay entirely in dropped lines is gone.
    void droppingOldLinesKeepsViewAndSelectionOnTheirText() {
        Pane pane;
        pane.view.setTextBudget(300000);
        pane.fill(20000); // about 220,000 characters
        pane.bar()->setValue(15000);
        const QString top = pane.view.lines().at(pane.view.topLine());
        QWidget* area = pane.view.viewport();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, pane.rowY(0)));
        QTest::mouseMove(area, QPoint(area->width() - 1, pane.rowY(2)));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(area->width() - 1, pane.rowY(2)));
        const QString selected = pane.view.selectedText();
        QCOMPARE(selected.count(u'\n'), 2);

        pane.fill(10000); // drops the oldest lines, not those on screen
        QVERIFY(pane.view.lineCount() < 30000);
        QCOMPARE(pane.view.lines().at(pane.view.topLine()), top);
        QCOMPARE(pane.bar()->value(), pane.view.topLine());
        QCOMPARE(pane.view.topRow(), 0);
        QCOMPARE(pane.view.selectedText(), selected);

        pane.fill(30000); // drops every line that was on screen
        QCOMPARE(pane.view.topLine(), 0);
        QCOMPARE(pane.bar()->value(), 0);
        QCOMPARE(pane.view.selectedText(), QString());
        QTest::keyClick(&pane.view, Qt::Key_End);
        QCOMPARE(pane.view.lines().last(), QStringLiteral("X_pos=29999;"));
    }

    // A line too long to lay out whole is cut into rows of one fixed number of characters: the
    // rows, selected one by one from their starts, hold the line's text in order.
    void longLineIsCutIntoRowsOfEqualLength() {
        Pane pane;
        pane.view.appendLines(u"first");
        QString longLine;
        while (longLine.size() < ReceiveLogView::kLongLine * 5)
            longLine += QString::fromUtf8("X_pos=123456;Порт ");
        pane.view.appendLines(longLine);
        const int hidden = pane.view.topRow();
        QVERIFY(hidden > 100);
        QTest::keyClick(&pane.view, Qt::Key_Home);
        QTest::keyClick(&pane.view, Qt::Key_Down); // the long line's first row at the top
        QCOMPARE(pane.view.topLine(), 1);
        QCOMPARE(pane.view.topRow(), 0);

        QWidget* area = pane.view.viewport();
        QString rows;
        qsizetype rowLength = -1;
        for (int k = 0; k < 4; ++k) {
            QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, pane.rowY(k)));
            QTest::mouseMove(area, QPoint(0, pane.rowY(k + 1)));
            QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(0, pane.rowY(k + 1)));
            const QString row = pane.view.selectedText();
            QVERIFY(!row.isEmpty());
            if (rowLength < 0) rowLength = row.size();
            QCOMPARE(row.size(), rowLength);
            rows += row;
        }
        QCOMPARE(rows, longLine.left(rows.size()));

        // The rows are counted alike from the end: scrolled to its end, the pane shows the last
        // rows, the last one holding the rest of the line.
        QTest::keyClick(&pane.view, Qt::Key_End);
        QCOMPARE(pane.view.topRow(), hidden);
        const int pageRows =
            static_cast<int>((longLine.size() + rowLength - 1) / rowLength) - hidden;
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(0, pane.rowY(pageRows - 1)));
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(area->width() - 1, pane.rowY(pageRows + 1)));
        const QString last = pane.view.selectedText();
        QVERIFY(!last.isEmpty() && last.size() <= rowLength);
        QVERIFY(longLine.endsWith(last));

        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(10, pane.rowY(3)));
        QCOMPARE(pane.view.selectedText(), longLine);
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
