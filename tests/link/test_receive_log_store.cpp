// The receive log's store on its own: how appended text becomes lines, which lines the budget
// keeps, and how lines are found by their numbers while older ones are dropped.

#include "link/receive_log_store.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <string>

using kavrel::ReceiveLogStore;

namespace {

QStringList Lines(const ReceiveLogStore& store) {
    QStringList lines;
    for (std::int64_t i = store.FirstLine(); i < store.EndLine(); ++i)
        lines << QString::fromStdString(store.Line(i));
    return lines;
}

// Line i of a run of lines of one length: its number first, so every line is told apart.
std::string Numbered(int i, int length) {
    std::string line = std::to_string(i) + ';';
    return line + std::string(static_cast<std::size_t>(length) - line.size(), 'x');
}

} // namespace

class TestReceiveLogStore : public QObject {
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
        QTest::newRow("CR at the end of one append, LF at the start of the next")
            << QStringList{"a\r", "\nb"} << QStringList{"a", "", "", "b"};
        QTest::newRow("appends follow each other") << QStringList{"first", "second\nthird", ""}
                                                   << QStringList{"first", "second", "third", ""};
    }
    void textBecomesLines() {
        QFETCH(QStringList, appends);
        QFETCH(QStringList, lines);
        ReceiveLogStore store;
        for (const QString& text : appends)
            store.Append(text.toStdString());
        QCOMPARE(Lines(store), lines);
        QCOMPARE(store.LineCount(), lines.size());
        QCOMPARE(QString::fromStdString(store.Text()), lines.join('\n'));
        qsizetype characters = 0;
        for (const QString& line : lines)
            characters += line.size();
        QCOMPARE(store.TextSize(), characters);
        QCOMPARE(store.StoredSize(), characters + lines.size());
    }

    // The store keeps the newest lines within its budget, each line counted with its break:
    // the oldest ones go whole, and what stays is exactly the newest lines as appended, in
    // order; the newest line stays whatever its length.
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
        QTest::newRow("empty lines count their breaks") << 0 << 1000000 << 100000 << -1;
    }
    void oldLinesDropWhole() {
        QFETCH(int, length);
        QFETCH(int, count);
        QFETCH(int, budget);
        QFETCH(int, kept);
        const auto text = [length](int i) {
            return length == 0 ? std::string() : Numbered(i, length);
        };
        ReceiveLogStore store;
        store.SetBudget(budget);
        for (int i = 0; i < count; i += 100) {
            std::string slice;
            for (int k = i; k < std::min(count, i + 100); ++k)
                slice += (k == i ? "" : "\n") + text(k);
            store.Append(slice);
        }
        if (kept >= 0) {
            QCOMPARE(store.LineCount(), kept);
        } else {
            QVERIFY(store.LineCount() < count);
            QVERIFY(store.StoredSize() <= budget);
            QVERIFY2(store.StoredSize() > budget - 2 * ReceiveLogStore::kBlockSize - length - 1,
                     "too much dropped");
        }
        QCOMPARE(store.TextSize(), store.LineCount() * length);
        QCOMPARE(store.FirstLine(), count - store.LineCount());
        for (std::int64_t i = store.FirstLine(); i < store.EndLine(); i += 997)
            QCOMPARE(store.Line(i), text(static_cast<int>(i)));
        QCOMPARE(store.Line(store.EndLine() - 1), text(count - 1));
    }

    // A line keeps its number while older ones are dropped, so that what points at it (the
    // top of the pane, a selection) stays on it; spans walk from line to line.
    void linesKeepTheirNumbers() {
        ReceiveLogStore store;
        store.SetBudget(3 * ReceiveLogStore::kBlockSize);
        std::string slice;
        for (int i = 0; i < 50000; ++i)
            slice += (i ? "\n" : "") + Numbered(i, 15);
        store.Append(slice);
        QVERIFY(store.FirstLine() > 0);
        const std::int64_t line = store.FirstLine() + 1000;
        ReceiveLogStore::Span span = store.LineSpan(line);
        QCOMPARE(store.Bytes(span.begin, span.end), Numbered(static_cast<int>(line), 15));
        span = store.NextSpan(span);
        QCOMPARE(store.Bytes(span.begin, span.end), Numbered(static_cast<int>(line) + 1, 15));
        store.Append("newest");
        QCOMPARE(store.Line(line), Numbered(static_cast<int>(line), 15));
        QCOMPARE(store.Line(store.EndLine() - 1), std::string("newest"));
    }

    // A smaller budget set later drops at once; Clear forgets everything and numbers afresh.
    void budgetAndClear() {
        ReceiveLogStore store;
        std::string slice;
        for (int i = 0; i < 30000; ++i)
            slice += (i ? "\n" : "") + Numbered(i, 10);
        store.Append(slice);
        QCOMPARE(store.LineCount(), 30000);
        store.SetBudget(ReceiveLogStore::kBlockSize);
        QVERIFY(store.StoredSize() <= ReceiveLogStore::kBlockSize);
        QCOMPARE(store.Line(store.EndLine() - 1), Numbered(29999, 10));
        store.SetBudget(-5); // nothing but the newest line's block
        QVERIFY(store.LineCount() >= 1);
        QCOMPARE(store.Line(store.EndLine() - 1), Numbered(29999, 10));
        store.Clear();
        QCOMPARE(store.LineCount(), 0);
        QCOMPARE(store.FirstLine(), 0);
        QCOMPARE(store.Text(), std::string());
        store.Append("again");
        QCOMPARE(store.FirstLine(), 0);
        QCOMPARE(store.Line(0), std::string("again"));
    }
};

QTEST_APPLESS_MAIN(TestReceiveLogStore)
#include "test_receive_log_store.moc"
