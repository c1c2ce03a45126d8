// The two log panes' "Save As…": the context menu of each offers it, and it writes the pane's
// text into a real file as UTF-8 with the pane's line breaks, or reports why it could not.

#include "support/console_fixture.h"

#include "console/receive_log_view.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

namespace {

// Opens the pane's context menu as the menu key does, and chooses the entry whose text starts
// with `entry` in it. Returns the texts of the menu's entries.
QStringList ChooseInContextMenu(QWidget* pane, const QString& entry) {
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, pane, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            entries << action->text();
            if (action->text().startsWith(entry)) menu->setActiveAction(action);
        }
        QTest::keyClick(menu, menu->activeAction() ? Qt::Key_Return : Qt::Key_Escape);
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            pane->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(pane, &event);
    return entries;
}

} // namespace

class TestLogPanes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveAs_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("lines"); // what is logged, lines separated by LF
        QTest::newRow("receive log")
            << "Memo" << QString::fromUtf8("X_pos=400;\n\nПривет;\nIn1=1;");
        QTest::newRow("command log")
            << "Memo1" << QString::fromUtf8("<GET_ALL;>\n---Beg----\nПривет\n----End----\n");
        QTest::newRow("empty receive log") << "Memo" << QString();
    }
    void saveAs() {
        QFETCH(QString, pane);
        QFETCH(QString, lines);
        ConsoleFixture console;
        QWidget* widget = console.get<QWidget>(qPrintable(pane));
        if (auto* log = qobject_cast<kavrel::ReceiveLogView*>(widget)) {
            if (!lines.isEmpty()) log->appendLines(lines);
        } else {
            static_cast<QPlainTextEdit*>(widget)->setPlainText(lines);
        }
        const QString path = console.folder() + "/log.txt";
        kavrel::TForm1Probe::ChooseLogFile(console.form()) = [&](QWidget* asked) {
            return asked == widget ? path : QString();
        };
        const QStringList entries = ChooseInContextMenu(widget, QString::fromUtf8("Save As…"));
        QVERIFY2(entries.contains(QString::fromUtf8("Save As…")), qPrintable(entries.join(", ")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), lines);
        QVERIFY(console.boxes.boxes.isEmpty());
    }

    // The command log stays editable, but Undo and Redo take back only what the operator
    // typed, never a line the program logged: the log that "Save As…" writes is whole.
    void undoTakesBackOnlyTheOperatorsEdits_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("Ctrl+Z") << false;
        QTest::newRow("Undo in the context menu") << true;
    }
    void undoTakesBackOnlyTheOperatorsEdits() {
        QFETCH(bool, byMenu);
        ConsoleFixture console;
        console.openPort();
        auto* log = console.get<QPlainTextEdit>("Memo1");
        const auto undo = [log, byMenu] {
            if (byMenu)
                ChooseInContextMenu(log, QStringLiteral("&Undo"));
            else
                QTest::keyClick(log, Qt::Key_Z, Qt::ControlModifier);
        };
        console.click("SpeedButton11");
        console.click("SpeedButton6");
        log->setFocus();
        log->moveCursor(QTextCursor::End);
        QTest::keyClicks(log, " note");
        console.click("SpeedButton9");
        const QStringList logged{"<RESET;>", "<X_goHOME;> note", "<B_goHOME;>"};
        for (int i = 0; i < 4; ++i)
            undo();
        QCOMPARE(console.lines("Memo1"), logged);
        // What the operator typed after the program's last line is still theirs to take back.
        log->moveCursor(QTextCursor::End);
        QTest::keyClicks(log, " more");
        undo();
        QCOMPARE(console.lines("Memo1"), logged);
    }

    void saveAsCancelledWritesNothing() {
        ConsoleFixture console;
        kavrel::TForm1Probe::ChooseLogFile(console.form()) = [](QWidget*) { return QString(); };
        ChooseInContextMenu(console.get<QWidget>("Memo1"), QString::fromUtf8("Save As…"));
        QCOMPARE(QDir(console.folder()).entryList(QDir::Files), QStringList{"Kavrel.INI"});
        QVERIFY(console.boxes.boxes.isEmpty());
    }

    // The error box names the file and the reason; an existing file is left as it was.
    void saveFailureReportsFileAndReason_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "no such folder/log.txt"
                                        << "No such file or directory";
        QTest::newRow("a folder in the way") << "."
                                             << "";
    }
    void saveFailureReportsFileAndReason() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        ConsoleFixture console;
        const QString path = console.folder() + "/" + name;
        kavrel::TForm1Probe::ChooseLogFile(console.form()) = [&](QWidget*) { return path; };
        ChooseInContextMenu(console.get<QWidget>("Memo"), QString::fromUtf8("Save As…"));
        QTRY_COMPARE(console.boxes.boxes.size(), 1);
        const QString text = console.boxes.boxes[0].text;
        QVERIFY2(text.contains("\"" + path + "\""), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(!text.endsWith(": ") && !text.endsWith(": ."), qPrintable(text));
        QCOMPARE(console.boxes.boxes[0].title, QStringLiteral("Zuvo 5 Zizo Kavrel"));
    }
};

QTEST_MAIN(TestLogPanes)
#include "test_log_panes.moc"
