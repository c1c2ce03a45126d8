// The window's one-line fields hold texts of any length: a long value typed or pasted into an
// axis field goes out and into the parameter file whole, a long raw command goes out whole.
// Over a real pseudo-terminal, read on another thread while the console writes, since the
// line's queue holds less than such a command.

#include "support/console_fixture.h"

#include "link/qt/com_port.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <future>

class TestEditFields : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longTextGoesOutWhole_data() {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QByteArray>("control"); // the caption or button that sends
        QTest::addColumn<bool>("pasted");        // pasted from the clipboard, else set
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("key"); // empty when nothing is stored
        const QString digits(40000, QLatin1Char('7'));
        const QString letters(40000, QLatin1Char('z'));
        const QString pastLimit(32768, QLatin1Char('q'));
        QTest::newRow("axis field of 40000 characters is sent and stored whole")
            << QByteArray("Edit19") << QByteArray("Label69") << false << digits
            << "<X_MIN_SPEED" + digits.toLatin1() + ";>" << QByteArray("X_MIN_SPEED");
        QTest::newRow("axis field pasted with 40000 characters is sent and stored whole")
            << QByteArray("Edit43") << QByteArray("Label83") << true << letters
            << "<B_DIRECTION" + letters.toLatin1() + ";>" << QByteArray("B_DIRECTION");
        QTest::newRow("raw command of 40000 characters is sent whole")
            << QByteArray("Edit_Data") << QByteArray("Button_Send") << false << letters
            << "<" + letters.toLatin1() + ">" << QByteArray();
        QTest::newRow("raw command pasted one past the old limit is sent whole")
            << QByteArray("Edit_Data") << QByteArray("Button_Send") << true << pastLimit
            << "<" + pastLimit.toLatin1() + ">" << QByteArray();
    }
    void longTextGoesOutWhole() {
        QFETCH(QByteArray, edit);
        QFETCH(QByteArray, control);
        QFETCH(bool, pasted);
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, key);
        ConsoleFixture console;
        console.openPort();
        auto* field = console.get<QLineEdit>(edit.constData());
        if (pasted) {
            field->clear();
            QApplication::clipboard()->setText(text);
            field->paste();
        } else {
            field->setText(text);
        }
        QCOMPARE(field->text().size(), text.size());

        auto reading = std::async(std::launch::async, [&console, &line] {
            return console.peer.readAtLeast(line.size(), 20000);
        });
        if (qobject_cast<QLabel*>(console.form().findChild<QWidget*>(control)))
            QTest::mouseClick(console.get<QLabel>(control.constData()), Qt::LeftButton);
        else
            console.click(control.constData());
        const QByteArray sent = reading.get();

        QCOMPARE(sent.size(), line.size());
        QVERIFY(sent == line);
        QVERIFY(console.port().Connected());
        QVERIFY(console.boxes.boxes.isEmpty());
        if (!key.isEmpty()) {
            // Read from the file itself: a key's value is read back only up to 2047 characters.
            QFile file(console.folder() + "/Kavrel.INI");
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray entry = key + "=" + text.toLatin1() + "\r\n";
            QVERIFY(file.readAll().contains(entry));
        }
    }
};

QTEST_MAIN(TestEditFields)
#include "test_edit_fields.moc"
