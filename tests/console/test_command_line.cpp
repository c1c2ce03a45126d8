// The raw command line at the real window over a real pseudo-terminal: Enter presses "Send"
// from a field, once however long it is held (as the window system marks the repeats; the
// X server's unmarked repeats are in test_keys_on_x), and Up and Down step through the
// commands sent from it, a recalled command going out as a typed one.

#include "support/console_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A held Enter presses once: the key's auto-repeated presses send nothing more, in a field
    // (which presses "Send") as on the focused "Send" button itself. The repeats here are
    // marked as Windows marks them; an X server's unmarked release-and-press pairs come from a
    // key held through XTest in test_keys_on_x::heldEnterSendsOnce, with the same four rows.
    void heldEnterSendsOnce_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("raw command line") << "Edit_Data";
        QTest::newRow("axis field") << "Edit19";
        QTest::newRow("line-end box") << "NewLine_CB";
        QTest::newRow("Send button") << "Button_Send";
    }
    void heldEnterSendsOnce() {
        QFETCH(QString, control);
        ConsoleFixture console;
        console.openPort();
        console.get<QLineEdit>("Edit_Data")->setText("x");
        auto* target = console.get<QWidget>(qPrintable(control));
        // The repeats wait in the queue while the first press sends, as they do on a keyboard.
        for (int i = 0; i < 5; ++i) {
            QMetaObject::invokeMethod(
                &console.form(),
                [target] {
                    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                     QStringLiteral("\r"), true);
                    QApplication::sendEvent(target, &repeat);
                },
                Qt::QueuedConnection);
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(target, &press);
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
        QCOMPARE(console.peer.read(400), QByteArray());
    }

    void enterInAnAxisFieldPressesSend() {
        ConsoleFixture console;
        console.openPort();
        console.get<QLineEdit>("Edit_Data")->setText("x");
        QTest::keyClick(console.get<QLineEdit>("Edit19"), Qt::Key_Enter);
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
    }

    // Up and Down in the raw command line step through the commands sent from it, as in a
    // terminal; keys: U for Up, D for Down.
    void commandLineHistory_data() {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        const QStringList two{"GET_ALL;", "RESET;"};
        QTest::newRow("up gives the newest") << two << ""
                                             << "U"
                                             << "RESET;";
        QTest::newRow("up twice the one before") << two << ""
                                                 << "UU"
                                                 << "GET_ALL;";
        QTest::newRow("up past the oldest stays there") << two << ""
                                                        << "UUU"
                                                        << "GET_ALL;";
        QTest::newRow("down goes back to the newer") << two << ""
                                                     << "UUD"
                                                     << "RESET;";
        QTest::newRow("down past the newest gives back what was typed") << two << "X_pos"
                                                                        << "UUDD"
                                                                        << "X_pos";
        QTest::newRow("down past the newest gives back an empty line") << two << ""
                                                                       << "UD"
                                                                       << "";
        QTest::newRow("down without up keeps the line") << two << "X_pos"
                                                        << "D"
                                                        << "X_pos";
        QTest::newRow("nothing sent: up keeps the line") << QStringList() << "X_pos"
                                                         << "U"
                                                         << "X_pos";
        QTest::newRow("a repeated command is remembered once")
            << QStringList{"GET_ALL;", "RESET;", "RESET;"} << ""
            << "UU"
            << "GET_ALL;";
        QTest::newRow("Cyrillic comes back whole") << QStringList{QString::fromUtf8("Привет")} << ""
                                                   << "U" << QString::fromUtf8("Привет");
        QTest::newRow("up after down past the newest starts again") << two << "X_pos"
                                                                    << "UDU"
                                                                    << "RESET;";
    }
    void commandLineHistory() {
        QFETCH(QStringList, sent);
        QFETCH(QString, typed);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        ConsoleFixture console;
        console.openPort();
        auto* edit = console.get<QLineEdit>("Edit_Data");
        for (const QString& command : sent) {
            edit->setText(command);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        edit->setText(typed);
        for (QChar key : keys)
            QTest::keyClick(edit, key == QLatin1Char('U') ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(edit->text(), shown);
    }

    // A recalled command goes out as any typed one.
    void recalledCommandIsSent() {
        ConsoleFixture console;
        console.openPort();
        auto* edit = console.get<QLineEdit>("Edit_Data");
        edit->setText("RESET;");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(console.peer.readAtLeast(8), QByteArray("<RESET;>"));
        edit->clear();
        QTest::keyClick(edit, Qt::Key_Up);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(console.peer.readAtLeast(8), QByteArray("<RESET;>"));
    }
};

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
