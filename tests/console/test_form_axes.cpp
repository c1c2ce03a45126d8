// The axis panels at the real window: the start-up load from a real parameter file, the
// caption clicks and the "Импорт" buttons, with the bytes read from a real pseudo-terminal
// and the parameter file read from disk afterwards.
//
// Numbers are typed with the decimal separator of the regional settings the test runs under
// (a full stop under LANG=C): Local() puts it in place of the full stop.

#include "support/console_fixture.h"

#include "axes/param_file.h"
#include "base/cp1251.h"
#include "base/qt/qt_text.h"
#include "link/qt/com_port.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

using namespace kavrel;

namespace {

// Takes bytes in code page 1251, which is how Missing() passes them on, and gives the QString that
// a field or box shows.
QString Utf8(const std::string& bytes) { return FromCp1251(bytes); }

// The argument is a copy, so replacing in place leaves the caller's text alone. Every full stop in
// it is replaced, so pass one number at a time: "2.5" becomes "2,5" where the separator is a
// comma.
QString Local(QString number) {
    return number.replace(QLatin1Char('.'), QChar::fromLatin1(LocaleDecimalSeparator()));
}

// The text that stands in a field whose key is absent from the section. The load also tries to
// convert this text when the key is a scale factor, which is why tests wrap it in NotAFloat().
QString Missing(const char* key) { return Utf8(MissingParamText("MAIN", key)); }

// The conversion error quotes the text after the blanks around it are dropped: a field holding "
// abc " is reported as 'abc', so pass the trimmed text. Blanks inside stay, as in '1 000'.
QString NotAFloat(const QString& text) {
    return "'" + text + "' is not a valid floating point value.";
}

// A file that can't be opened and an empty one both give an empty array, so a test that cares
// about the difference checks QFile::exists as well. Opening without the text flag keeps the
// "\r\n" line ends for exact comparison.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The sample file with X scaled 80 pulses per length unit and A without a length per
// revolution, so that every A conversion fails.
QByteArray ClickFile() {
    // The replacements match exact text and do nothing when the sample lacks it, so a change to
    // the sample's values has to be followed here. X then converts at 80 / 1 = 80 pulses per unit,
    // while A keeps its pulses but would divide by 0.
    return SampleParameterFile()
        .replace("X_IMP=4000", "X_IMP=80")
        .replace("X_length=5", "X_length=1")
        .replace("A_length=5", "A_length=0");
}

// Rows count from 1 to kRowCount, as in the parameter table; the axis picks the column of edit
// names within the row.
QString FieldText(ConsoleFixture& console, Axis axis, int row) {
    const std::string name(AxisRow(row).editNames[AxisIndex(axis)]);
    return console.get<QLineEdit>(name.c_str())->text();
}

// The press and release go straight to the label's centre, so the window doesn't have to be on the
// screen for this click.
void ClickCaption(ConsoleFixture& console, const char* label) {
    QTest::mouseClick(console.get<QLabel>(label), Qt::LeftButton);
}

// The value stored under key in the folder's parameter file, or "<missing>".
QByteArray Stored(const QString& folder, const QByteArray& key) {
    // Read from disk rather than from the window, so it proves what was really written. The
    // "<missing>" mark keeps an absent key apart from a key stored with an empty value, which one
    // of the caption rows expects.
    const QByteArray text = ReadFile(folder + "/Kavrel.INI");
    return QByteArray::fromStdString(
        FindParam(text.toStdString(), "Main", key.toStdString()).value_or("<missing>"));
}

// What the console put on the line: at least the expected bytes, and whatever else came with
// them. A click whose command goes out returns only after its trailing pause, so bytes that
// are not there when nothing is expected never come.
QByteArray LineAfterClick(ConsoleFixture& console, const QByteArray& expected) {
    return expected.isEmpty() ? console.peer.read() : console.peer.readAtLeast(expected.size());
}

// Exact comparison on purpose: the callers check that factors were left alone, so even a tiny
// difference means that something set them again.
bool SameScales(const ScaleTable& a, const ScaleTable& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].PulsesPerRev != b[i].PulsesPerRev || a[i].LengthPerRev != b[i].LengthPerRev)
            return false;
    }
    return true;
}

} // namespace

// Lets Axis be a column type of the import test. It has to stand at global scope and ahead of the
// first use of the type in addColumn and QFETCH.
Q_DECLARE_METATYPE(Axis)

class TestFormAxes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty array makes the fixture start the window with no parameter file. All of X's fields
    // are filled before its X_IMP text fails to convert, so the later rows of X show their default
    // texts too, while Y, Z, A and B are never reached.
    void startupWithoutFileShowsDefaultTextsOfX() {
        ConsoleFixture console{QByteArray()};
        QCOMPARE(console.boxes.texts(), QStringList{NotAFloat(Missing("X_IMP"))});
        QCOMPARE(console.boxes.boxes[0].icon, int(QMessageBox::Critical));
        QCOMPARE(console.boxes.boxes[0].title, QStringLiteral("Zuvo 5 Zizo Kavrel"));
        for (const AxisParam& param : AxisParams()) {
            // A row without a key in the file has no default text either and stays empty.
            const QString expected =
                param.stored ? Missing(ParamName(Axis::X, param).c_str()) : QString();
            QCOMPARE(FieldText(console, Axis::X, param.row), expected);
            for (Axis axis : {Axis::Y, Axis::Z, Axis::A, Axis::B})
                QCOMPARE(FieldText(console, axis, param.row), QString());
        }
        // The very first factor failed, so the table is as it was before the load, and the load
        // itself hasn't created a file.
        QVERIFY(SameScales(kavrel::TForm1Probe::Scales(console.form()), ScaleTable{}));
        QVERIFY(!QFile::exists(console.folder() + "/Kavrel.INI"));
    }

    // How far the load gets: the axes before the failing one and the failing one are filled,
    // the later ones stay empty; of the failing axis only a PulsesPerRev that was read is set.
    void startupStopsAtFirstScaleThatIsNotANumber_data() {
        // The mark that the current regional settings don't use, so the "4000,5" or "4000.5" built
        // from it fails to convert under either setting.
        const QByteArray other = LocaleDecimalSeparator() == '.' ? "," : ".";
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("boxes");
        // Counts the failing axis as well: when Y fails, X and Y are filled, which makes 2.
        QTest::addColumn<int>("filledAxes");
        // What the failing axis has as PulsesPerRev afterwards. Pulses are converted before
        // length, so a bad Y_length leaves 4000 in place, while a bad Z_IMP leaves 0. Not used in
        // the row without a failure.
        QTest::addColumn<double>("failingPulsesPerRev");
        QTest::newRow("every scale a number") << SampleParameterFile() << QStringList() << 5 << 0.0;
        QTest::newRow("Y length per revolution is a word")
            << SampleParameterFile().replace("Y_length=5", "Y_length=abc")
            << QStringList{NotAFloat("abc")} << 2 << 4000.0;
        QTest::newRow("Z pulses per revolution empty")
            << SampleParameterFile().replace("Z_IMP=4000", "Z_IMP=") << QStringList{NotAFloat("")}
            << 3 << 0.0;
        QTest::newRow("A pulses per revolution with the other decimal mark")
            << SampleParameterFile().replace("A_IMP=4000", "A_IMP=4000" + other + "5")
            << QStringList{NotAFloat("4000" + other + "5")} << 4 << 0.0;
        // The whole line goes, line end included, so the key is absent rather than empty and the
        // box quotes the default text. B comes last, so all five axes are filled although the load
        // failed.
        QTest::newRow("B length per revolution missing")
            << SampleParameterFile().replace("B_length=5\r\n", "")
            << QStringList{NotAFloat(Missing("B_length"))} << 5 << 4000.0;
    }
    void startupStopsAtFirstScaleThatIsNotANumber() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, boxes);
        QFETCH(int, filledAxes);
        QFETCH(double, failingPulsesPerRev);
        ConsoleFixture console{file};
        QCOMPARE(console.boxes.texts(), boxes);
        for (Axis axis : kAxes) {
            // The axis index starts at 0: with 2 filled axes, X (0) and Y (1) pass and Z (2)
            // doesn't.
            const bool filled = static_cast<int>(AxisIndex(axis)) < filledAxes;
            for (const AxisParam& param : AxisParams()) {
                const QString text = FieldText(console, axis, param.row);
                // The sample holds 1 for each stored row that isn't a scale factor. Scale rows of
                // a filled axis fall through both branches, because their text differs from one
                // data row to the next.
                if (filled && IsStored(param, axis) && param.scale == ScaleFactor::None)
                    QCOMPARE(text, QStringLiteral("1"));
                else if (!filled || !IsStored(param, axis))
                    QCOMPARE(text, QString());
            }
            const AxisScale& scale = kavrel::TForm1Probe::Scales(console.form())[AxisIndex(axis)];
            // The failing axis is the last one filled, but only if a box is expected; with five
            // filled axes and no box, B loaded like the others.
            const bool failing =
                !boxes.isEmpty() && static_cast<int>(AxisIndex(axis)) == filledAxes - 1;
            // For Y_length=abc this gives X {4000, 5}, Y {4000, 0} and zeros for Z, A and B.
            const AxisScale expected =
                !filled   ? AxisScale{}
                : failing ? AxisScale{static_cast<Extended>(failingPulsesPerRev), 0}
                          : AxisScale{4000, 5};
            // As doubles the values go through QCOMPARE's floating point comparison, which allows
            // a tiny rounding difference.
            QCOMPARE(double(scale.PulsesPerRev), double(expected.PulsesPerRev));
            QCOMPARE(double(scale.LengthPerRev), double(expected.LengthPerRev));
        }
        // The load only reads: the file is the same byte for byte, whether or not a factor failed.
        QCOMPARE(ReadFile(console.folder() + "/Kavrel.INI"), file);
    }

    void startupReadsAnySpellingOfSectionAndKeys() {
        // One variation per line: the section in lower case, a key in lower case with blanks
        // around "=" and double quotes, a key in upper case with single quotes, blanks around the
        // value, and a key with no value.
        const QByteArray file = SampleParameterFile()
                                    .replace("[Main]", "[main]")
                                    .replace("X_IMP=4000", "x_imp = \"80\"")
                                    .replace("X_length=5", "X_LENGTH='1'")
                                    .replace("X_MIN_SPEED=1\r\n", "X_MIN_SPEED =  250 \r\n")
                                    .replace("X_setSpeed=1\r\n", "X_SETSPEED=\r\n");
        ConsoleFixture console{file};
        QVERIFY(console.boxes.boxes.isEmpty());
        // Rows 8 and 9 are pulses and length per revolution. The quotes are gone from the fields,
        // and the factors checked below converted from the same text.
        QCOMPARE(FieldText(console, Axis::X, 8), QStringLiteral("80"));
        QCOMPARE(FieldText(console, Axis::X, 9), QStringLiteral("1"));
        QCOMPARE(FieldText(console, Axis::X, 1), QStringLiteral("250"));
        // The key is there with nothing after "=", so the field is empty and doesn't show the
        // default text of a missing key.
        QCOMPARE(FieldText(console, Axis::X, 2), QString());
        QCOMPARE(double(kavrel::TForm1Probe::Scales(console.form())[0].PulsesPerRev), 80.0);
        QCOMPARE(double(kavrel::TForm1Probe::Scales(console.form())[0].LengthPerRev), 1.0);
    }

    // The file does hold these four keys for B, yet rows 10 to 13 of B stay empty. The same rows
    // of A show 1, which proves that the rows themselves are loaded for an axis that has them.
    void startupNeverReadsTheWholeNumberKeysOfB() {
        ConsoleFixture console{
            SampleParameterFile() +
            "B_setjitter=5\r\nB_ENCODER_PULSE=5\r\nB_MOTOR_PULSE=5\r\nB_EncDis=5\r\n"};
        QVERIFY(console.boxes.boxes.isEmpty());
        for (int row = 10; row <= 13; ++row) {
            QCOMPARE(FieldText(console, Axis::B, row), QString());
            QCOMPARE(FieldText(console, Axis::A, row), QStringLiteral("1"));
        }
    }

    // One click on one caption: what goes on the line, what the file holds afterwards, which
    // boxes came up. The scale factors never change in these rows.
    void captionClick_data() {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("portOpen");
        // Empty when the click must put nothing on the line.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("key"); // empty when the file must stay as it was
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("boxes");
        const QString closed = QString::fromUtf8("Порт закрыт!!!");

        QTest::newRow("send and save: blanks around are neither sent nor stored")
            << QByteArray("Label69") << QByteArray("Edit19") << "  250  " << true
            << QByteArray("<X_MIN_SPEED250;>") << QByteArray("X_MIN_SPEED") << QByteArray("250")
            << QStringList();
        QTest::newRow("send and save: an empty field is sent and stored empty")
            << QByteArray("Label69") << QByteArray("Edit19") << "" << true
            << QByteArray("<X_MIN_SPEED;>") << QByteArray("X_MIN_SPEED") << QByteArray("")
            << QStringList();
        QTest::newRow("send and save: B direction goes out unparsed, frame characters included")
            << QByteArray("Label83") << QByteArray("Edit43") << "a;b>" << true
            << QByteArray("<B_DIRECTIONa;b>;>") << QByteArray("B_DIRECTION") << QByteArray("a;b>")
            << QStringList();
        // Two letters become two bytes, CD and C7, not the four they take in UTF-8. A hex escape
        // runs on over any hex digit after it, so here it needs a character such as ";" to end it.
        QTest::newRow("send and save: Cyrillic goes out and is stored as code page 1251")
            << QByteArray("Label65") << QByteArray("Edit15") << QString::fromUtf8("НЗ") << true
            << QByteArray("<Y_EndstT\xcd\xc7;>") << QByteArray("Y_EndstT") << QByteArray("\xcd\xc7")
            << QStringList();
        // 2.5 * 80 / 1 = 200 pulses go out, but the file gets the length, without the blanks and
        // with the separator that was typed.
        QTest::newRow("home position: 2.5 at 80 pulses per unit goes out as 200, stored as typed")
            << QByteArray("Label73") << QByteArray("Edit23") << Local(" 2.5 ") << true
            << QByteArray("<X_setZERO200;>") << QByteArray("X_setZERO") << Local("2.5").toLatin1()
            << QStringList();
        // -0.5 * 80 / 1 = -40. The empty key makes the test compare the whole file with its
        // earlier content.
        QTest::newRow("set coordinate: pulses sent, nothing stored")
            << QByteArray("Label76") << QByteArray("Edit27") << Local("-0.5") << true
            << QByteArray("<X_setPos-40;>") << QByteArray() << QByteArray() << QStringList();
        QTest::newRow("home position that is not a number: nothing sent or stored")
            << QByteArray("Label73") << QByteArray("Edit23") << " abc " << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList{NotAFloat("abc")};
        // Only blanks at the ends are dropped; the one inside stays and makes the text no number.
        QTest::newRow("set coordinate with a blank between digits: nothing sent")
            << QByteArray("Label76") << QByteArray("Edit27") << "1 000" << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList{NotAFloat("1 000")};
        // "1" is a number, so the failure comes from the division by A_length=0, and it stops the
        // store as well as the command.
        QTest::newRow(
            "home position on an axis without length per revolution: nothing sent or stored")
            << QByteArray("Label25") << QByteArray("Edit32") << "1" << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList{"Floating point division by zero."};
        QTest::newRow("scale row that is not a number: factor and file unchanged")
            << QByteArray("Label59") << QByteArray("Edit8") << "x" << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList{NotAFloat("x")};
        QTest::newRow("whole number: a fraction is refused")
            << QByteArray("Label97") << QByteArray("Edit56") << "1.5" << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList{"'1.5' is not a valid integer value."};
        QTest::newRow("whole number: a sign is stored as typed")
            << QByteArray("Label97") << QByteArray("Edit56") << "+7" << true << QByteArray()
            << QByteArray("X_setjitter") << QByteArray("+7") << QStringList();
        // The dollar sign marks a hexadecimal number. The check accepts it, and the file gets the
        // typed spelling without the leading blank, not 31.
        QTest::newRow("whole number: hexadecimal is stored as typed")
            << QByteArray("Label112") << QByteArray("Edit71") << " $1F" << true << QByteArray()
            << QByteArray("A_EncDis") << QByteArray("$1F") << QStringList();
        QTest::newRow("B delta caption does nothing")
            << QByteArray("Label113") << QByteArray("Edit72") << "5" << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList();
        QTest::newRow("current coordinate caption does nothing")
            << QByteArray("Label86") << QByteArray("Edit46") << "1" << true << QByteArray()
            << QByteArray() << QByteArray() << QStringList();
        // Sending and storing are separate outcomes: the closed port costs the command and brings
        // up the warning, but the value still reaches the file.
        QTest::newRow("closed port: warning, nothing on the line, value still stored")
            << QByteArray("Label69") << QByteArray("Edit19") << "250" << false << QByteArray()
            << QByteArray("X_MIN_SPEED") << QByteArray("250") << QStringList{closed};
        QTest::newRow("closed port: home position still stored")
            << QByteArray("Label64") << QByteArray("Edit14") << "3" << false << QByteArray()
            << QByteArray("Y_setZERO") << QByteArray("3") << QStringList{closed};
    }
    void captionClick() {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, edit);
        QFETCH(QString, typed);
        QFETCH(bool, portOpen);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, boxes);
        ConsoleFixture console{ClickFile()};
        // A_length=0 is a number and loads without a box; it shows up only when a conversion on A
        // divides by it.
        QVERIFY(console.boxes.boxes.isEmpty());
        if (portOpen) console.openPort();
        const QString file = console.folder() + "/Kavrel.INI";
        // Taken after the start-up and just before the click, so a difference can only come from
        // the click. The scale table is copied at the same point.
        const QByteArray before = ReadFile(file);
        const ScaleTable scales = kavrel::TForm1Probe::Scales(console.form());

        console.get<QLineEdit>(edit.constData())->setText(typed);
        ClickCaption(console, label.constData());

        QCOMPARE(LineAfterClick(console, line), line);
        QCOMPARE(console.boxes.texts(), boxes);
        // Without a key the file must be unchanged as a whole; with one, just that key's value is
        // looked up.
        if (key.isEmpty())
            QCOMPARE(ReadFile(file), before);
        else
            QCOMPARE(Stored(console.folder(), key), stored);
        QVERIFY(SameScales(kavrel::TForm1Probe::Scales(console.form()), scales));
    }

    // Typing into a scale row changes no conversion; the click on its caption does, stores the
    // text and sends nothing.
    void scaleCaptionSetsTheFactor_data() {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("key");
        // The command for home position 1 once the new factor is set: 1 * 160 / 1 and 1 * 80 / 0.5
        // both give 160, so each factor is shown to take effect on its own.
        QTest::addColumn<QByteArray>("homeCommand");
        QTest::newRow("pulses per revolution 160 with length 1")
            << QByteArray("Label59") << QByteArray("Edit8") << " 160 " << QByteArray("X_IMP")
            << QByteArray("<X_setZERO160;>");
        QTest::newRow("length per revolution 0.5 with 80 pulses")
            << QByteArray("Label68") << QByteArray("Edit17") << Local("0.5")
            << QByteArray("X_length") << QByteArray("<X_setZERO160;>");
    }
    void scaleCaptionSetsTheFactor() {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, edit);
        QFETCH(QString, typed);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, homeCommand);
        ConsoleFixture console{ClickFile()};
        console.openPort();
        console.get<QLineEdit>("Edit23")->setText("1");
        console.get<QLineEdit>(edit.constData())->setText(typed);
        // The new factor is typed but its caption hasn't been clicked yet, so this command must
        // still use the old 80 pulses per unit.
        ClickCaption(console, "Label73");
        QCOMPARE(console.peer.readAtLeast(15), QByteArray("<X_setZERO80;>"));

        ClickCaption(console, label.constData());
        QCOMPARE(console.peer.read(), QByteArray());
        QVERIFY(console.boxes.boxes.isEmpty());
        // The stored text is the typed one without the blanks around it, not a number written out
        // again.
        QCOMPARE(Stored(console.folder(), key), typed.trimmed().toLatin1());

        // Edit23 still holds 1, so the difference from the first command comes from the factor
        // alone.
        ClickCaption(console, "Label73");
        QCOMPARE(console.peer.readAtLeast(homeCommand.size()), homeCommand);
    }

    // A double click on a caption is one click: its second press comes as a double click,
    // which sends nothing more.
    void doubleClickOnACaptionSendsOnce() {
        ConsoleFixture console{ClickFile()};
        // The double click goes to the window's native handle, which exists only once the window
        // is created, and it needs an exposed window to be delivered to the label.
        console.form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&console.form()));
        console.openPort();
        console.get<QLineEdit>("Edit20")->setText("300");
        auto* label = console.get<QLabel>("Label70");
        // Aimed at the label's centre in window coordinates, so that Qt itself finds the label and
        // delivers the presses to it, as with a mouse.
        QTest::mouseDClick(console.form().windowHandle(), Qt::LeftButton, {},
                           label->mapTo(&console.form(), label->rect().center()));
        QCOMPARE(console.peer.readAtLeast(16), QByteArray("<X_setSpeed300;>"));
        // Reading on after the expected command gives a second one the chance to turn up.
        QCOMPARE(console.peer.read(400), QByteArray());
        QCOMPARE(Stored(console.folder(), "X_setSpeed"), QByteArray("300"));
    }

    void writeFailureStillStores() {
        ConsoleFixture console{ClickFile()};
        console.openPort();
        console.get<QLineEdit>("Edit20")->setText("300");
        // The far end goes away after the port was opened, so the click meets a port that looks
        // open and fails when it writes.
        console.peer.closeMaster();
        ClickCaption(console, "Label70");
        // The failure closes the port and is reported in the window's own label instead of a box,
        // and it doesn't keep the value from being stored.
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.get<QLabel>("Label29")->text(), QString::fromUtf8("Сбой порта!!!"));
        QVERIFY(console.boxes.boxes.isEmpty());
        QCOMPARE(Stored(console.folder(), "X_setSpeed"), QByteArray("300"));
    }

    // A line break pasted into a field goes out inside the command, which is composed and sent
    // before the store; the store then refuses it, so the file keeps one entry per line.
    void pastedLineBreakIsSentButNotStored() {
        ConsoleFixture console{ClickFile()};
        console.openPort();
        const QString file = console.folder() + "/Kavrel.INI";
        const QByteArray before = ReadFile(file);
        auto* edit = console.get<QLineEdit>("Edit19");
        edit->clear();
        // Stored as it stands, this text would put a second line, X_IMP=0, into the file and so
        // touch a scale factor that nobody edited.
        QApplication::clipboard()->setText("25\nX_IMP=0");
        edit->paste();
        // Taken from the field rather than from the clipboard text, since the field has the last
        // word on what a paste leaves in it. The check below makes sure that a line break
        // survived; without one the test would prove nothing.
        const QByteArray typed = ToCp1251(edit->text()).c_str();
        QVERIFY2(typed.contains('\n'), typed.constData());

        ClickCaption(console, "Label69");
        const QByteArray sent = "<X_MIN_SPEED" + typed + ";>";
        QCOMPARE(console.peer.readAtLeast(sent.size()), sent);
        QCOMPARE(console.boxes.texts(),
                 QStringList{"The value of X_MIN_SPEED holds a line break and was not stored."});
        QCOMPARE(ReadFile(file), before);
    }

    void import_data() {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<Axis>("axis");
        QTest::addColumn<QStringList>("fields"); // rows 1 to 15
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("boxes");
        const QStringList ones(kRowCount, "1");
        // Home position 1 goes out as 1 * 80 / 1 = 80. Rows 8 and 9 hold 1 as well, but they give
        // no item and don't change the conversion, which uses the factors already set. All items
        // share one pair of angle brackets.
        QTest::newRow("X with every field 1 at 80 pulses per unit: eleven items")
            << QByteArray("SpeedButton7") << Axis::X << ones
            << QByteArray("<X_MIN_SPEED1;X_setSpeed1;X_minAccel1;X_setAccel1;X_setZERO80;X_EndstT1;"
                          "X_DIRECTION1;"
                          "X_setjitter1;X_ENCODER_PULSE1;X_MOTOR_PULSE1;X_EncDis1;>")
            << QStringList();
        // 0.001 * 4000 / 5 = 0.8 pulses goes out as 0: the fraction is cut off, not rounded.
        // Blanks around a value are dropped, the words in scale rows 8 and 9 do no harm because
        // they aren't sent, and the nines of rows 10 to 13 must not appear.
        QTest::newRow("B: seven items, none for rows 10 to 13")
            << QByteArray("SpeedButton10") << Axis::B
            << QStringList{" 100", "200 ", "10", "20", Local("0.001"), "1", "0", "x", "y", "9", "9",
                           "9",    "9",    "9",  "9"}
            << QByteArray("<B_MIN_SPEED100;B_setSpeed200;B_minAccel10;B_setAccel20;B_setZERO0;B_"
                          "EndstT1;B_DIRECTION0;>")
            << QStringList();
        QStringList badHome = ones;
        // Index 4 is row 5, the home position. One bad field holds back the whole command,
        // including the items ahead of it.
        badHome[4] = "abc";
        QTest::newRow("Y with a home position that is not a number: nothing at all")
            << QByteArray("SpeedButton5") << Axis::Y << badHome << QByteArray()
            << QStringList{NotAFloat("abc")};
        // Every field is a number, but the home position can't be converted with a length of 0, so
        // again no item goes out.
        QTest::newRow("A without length per revolution: nothing at all")
            << QByteArray("SpeedButton8") << Axis::A << ones << QByteArray()
            << QStringList{"Floating point division by zero."};
    }
    void import() {
        QFETCH(QByteArray, button);
        QFETCH(Axis, axis);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, boxes);
        ConsoleFixture console{ClickFile()};
        console.openPort();
        const QByteArray before = ReadFile(console.folder() + "/Kavrel.INI");
        const ScaleTable scales = kavrel::TForm1Probe::Scales(console.form());
        // Rows start at 1 and the list at 0. All fifteen fields are overwritten, scale rows
        // included, so nothing from the start-up load gets into the command.
        for (int row = 1; row <= kRowCount; ++row) {
            const std::string name(AxisRow(row).editNames[AxisIndex(axis)]);
            console.get<QLineEdit>(name.c_str())->setText(fields[row - 1]);
        }
        console.click(button.constData());
        QCOMPARE(LineAfterClick(console, line), line);
        QCOMPARE(console.boxes.texts(), boxes);
        // The import only sends: typed values reach neither the file nor the scale factors, which
        // change only through a caption click.
        QCOMPARE(ReadFile(console.folder() + "/Kavrel.INI"), before);
        QVERIFY(SameScales(kavrel::TForm1Probe::Scales(console.form()), scales));
    }

    // A working folder with a name in Russian: the store goes into its file, and a store that
    // fails names that file in the same letters.
    void storeInAFolderNamed_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("Latin name") << "Parameters";
        QTest::newRow("Cyrillic name") << QString::fromUtf8("Параметры");
    }
    // The first click must succeed in the named folder; the second has to fail there, so that the
    // path in its message can be checked.
    void storeInAFolderNamed() {
        QFETCH(QString, name);
        ConsoleFixture console{ClickFile(), name};
        console.get<QLineEdit>("Edit8")->setText("160");
        ClickCaption(console, "Label59");
        QVERIFY(console.boxes.boxes.isEmpty());
        QCOMPARE(Stored(console.folder(), "X_IMP"), QByteArray("160"));

        // Resolved before the file is removed; the message is compared letter by letter, so links
        // in the path of the temporary folder must not make a difference.
        const QString file = QDir(console.folder()).canonicalPath() + "/Kavrel.INI";
        // A folder in the file's place makes the write fail whatever rights the test runs with.
        QVERIFY(QFile::remove(file) && QDir().mkdir(file));
        ClickCaption(console, "Label59");
        QCOMPARE(console.boxes.texts(), QStringList{"Unable to write to " + file + "."});
    }

    void clicksWithoutFileCreateIt() {
        ConsoleFixture console{QByteArray()};
        console.openPort();
        const QString file = console.folder() + "/Kavrel.INI";
        // One caption of each kind that stores: a value that is sent, the two scale factors, and a
        // whole number.
        const std::array<std::pair<const char*, const char*>, 4> clicks = {{{"Label69", "Edit19"},
                                                                            {"Label59", "Edit8"},
                                                                            {"Label68", "Edit17"},
                                                                            {"Label97", "Edit56"}}};
        const QStringList values = {"250", "4000", "5", "-3"};
        for (std::size_t i = 0; i < clicks.size(); ++i) {
            console.get<QLineEdit>(clicks[i].second)->setText(values[static_cast<int>(i)]);
            // No file before the first click, neither from the start-up nor from typing; from the
            // second round on it is there, so the first store created it.
            QVERIFY(QFile::exists(file) == (i > 0));
            ClickCaption(console, clicks[i].first);
        }
        // Of the four clicks only the first sends a command; the other three store without using
        // the line.
        QCOMPARE(console.peer.readAtLeast(17), QByteArray("<X_MIN_SPEED250;>"));
        // The one box is from the start-up without a file; none of the clicks adds another.
        QCOMPARE(console.boxes.texts(), QStringList{NotAFloat(Missing("X_IMP"))});
        // The first store writes the section header and each later one adds its key at the end, so
        // the keys stand in click order with "\r\n" line ends.
        QCOMPARE(
            ReadFile(file),
            QByteArray(
                "[Main]\r\nX_MIN_SPEED=250\r\nX_IMP=4000\r\nX_length=5\r\nX_setjitter=-3\r\n"));
    }
};

// Runs the tests under a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestFormAxes)
#include "test_form_axes.moc"
