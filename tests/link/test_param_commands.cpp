/*
 * Checks how panel fields become controller commands, singly by row and as a batch for one axis,
 * and how two rows set the axis scale instead. Lengths are turned into pulse counts through that
 * scale, so its values decide both the number sent and the arithmetic errors. Results and error
 * messages pass through one helper that turns either into text, which lets a single expected
 * column cover both. The batch tests also record which rows were read and in what order.
 */
#include "axes/extended_value.h"
#include "axes/param_file.h"
#include "base/cp1251.h"
#include "base/error.h"
#include "link/param_commands.h"

#include <QTest>

#include <map>

using namespace kavrel;

namespace {

// The outcome of composing as one text: the command, or "error: " and the message.
template <typename Compose> QByteArray Outcome(Compose compose) {
    // Only Error becomes text; another exception type escapes and fails the test instead of
    // passing for an expected message.
    try {
        return QByteArray::fromStdString(compose());
    } catch (const Error& e) {
        return "error: " + QByteArray(e.what());
    }
}

// A panel's fields given by row; rows not given are empty. Records the rows in reading order.
struct Fields {
    std::map<int, std::string> texts;
    QList<int> read;
    FieldReader reader() {
        // The reader keeps a pointer to this object, so the Fields must outlive it and stay in
        // place while it is in use.
        return [this](int row) {
            read.push_back(row);
            // Looking up a row that was not given inserts an empty string, which is how missing
            // rows read as empty fields.
            return texts[row];
        };
    }
};

} // namespace

// Lets Axis be a test data column. The macro has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Axis)

class TestParamCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowCommand_data() {
        QTest::addColumn<Axis>("axis");
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<ExtendedValue>("pulsesPerRev");
        QTest::addColumn<ExtendedValue>("lengthPerRev");
        QTest::addColumn<QByteArray>("expected");

        // 4000 pulses over a length of 5 make 800 pulses per unit of length.
        const ExtendedValue p4000{4000}, l5{5}, zero{0};
        QTest::newRow("text row: control bytes around are dropped")
            << Axis::X << 1 << QByteArray(" \t250 \r\n") << zero << zero
            << QByteArray("<X_MIN_SPEED250;>");
        // Only the ends are trimmed. The field's own ";>" stays, and the command's closing ";>"
        // follows it, hence the doubled ending.
        QTest::newRow("text row: blanks inside and frame characters stay")
            << Axis::A << 6 << QByteArray(" a b;> ") << zero << zero
            << QByteArray("<A_EndstTa b;>;>");
        // The same conversion builds the field and the expected text, so the row shows that the
        // bytes pass through unchanged.
        QTest::newRow("text row: Cyrillic stays as code-page bytes")
            << Axis::Z << 7 << QByteArray::fromStdString(cp1251::FromUtf8("влево")) << zero << zero
            << "<Z_DIRECTION" + QByteArray::fromStdString(cp1251::FromUtf8("влево")) + ";>";
        // 1.5 * 4000 / 5 = 1200: the command carries pulses, not the length typed.
        QTest::newRow("home position as pulse count")
            << Axis::Y << 5 << QByteArray("1.5") << p4000 << l5 << QByteArray("<Y_setZERO1200;>");
        // -0.0625 * 4000 / 5 = -50; the sign survives the conversion.
        QTest::newRow("set coordinate: blanks trimmed before reading, negative count")
            << Axis::B << 14 << QByteArray("  -0.0625\t") << p4000 << l5
            << QByteArray("<B_setPos-50;>");
        QTest::newRow("length that is not a number: message holds the trimmed text")
            << Axis::X << 5 << QByteArray("  abc ") << p4000 << l5
            << QByteArray("error: 'abc' is not a valid floating point value");
        QTest::newRow("empty length: nothing between the apostrophes")
            << Axis::X << 14 << QByteArray(" ") << p4000 << l5
            << QByteArray("error: '' is not a valid floating point value");
        // With both factors zero the conversion comes to 0 / 0, an invalid operation. The next row
        // has pulses but no length, which is a division by zero and has a different message.
        QTest::newRow("axis never scaled") << Axis::Z << 5 << QByteArray("1") << zero << zero
                                           << QByteArray("error: Invalid floating point operation");
        QTest::newRow("no length per revolution")
            << Axis::A << 14 << QByteArray("1") << p4000 << zero
            << QByteArray("error: Floating point division by zero");
    }
    void rowCommand() {
        QFETCH(Axis, axis);
        QFETCH(int, row);
        QFETCH(QByteArray, field);
        QFETCH(ExtendedValue, pulsesPerRev);
        QFETCH(ExtendedValue, lengthPerRev);
        QFETCH(QByteArray, expected);
        const AxisScale scale{pulsesPerRev.value, lengthPerRev.value};
        // The separator is fixed to a point here; the comma is covered by the scale factor and
        // batch tests.
        QCOMPARE(Outcome([&] {
                     return RowCommand(axis, AxisRow(row), field.toStdString(), scale, '.');
                 }),
                 expected);
    }

    void batchOfAxisBHasSevenItems() {
        Fields fields;
        // Rows 8 to 14 hold texts that would show up in the command, or stop it with an error, if
        // the batch went past row 7.
        fields.texts = {{1, "100"}, {2, "200"}, {3, "10"}, {4, "20"}, {5, "0"},
                        {6, "1"},   {7, "0"},   {8, "x"},  {9, "y"},  {10, "9"},
                        {11, "9"},  {12, "9"},  {13, "9"}, {14, "9"}};
        const std::string text =
            AxisBatchCommand(Axis::B, fields.reader(), AxisScale{4000, 5}, '.');
        // The seven items share one pair of angle brackets, each ending in a semicolon. The
        // literal is split inside B_EndstT, and the compiler joins the halves.
        QCOMPARE(QByteArray::fromStdString(text),
                 QByteArray("<B_MIN_SPEED100;B_setSpeed200;B_minAccel10;B_setAccel20;B_setZERO0;B_"
                            "EndstT1;B_DIRECTION0;>"));
        // The parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(fields.read, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    }

    void batchStopsAtHomePositionThatIsNotANumber() {
        Fields fields;
        // Rows 1 to 4 are empty and still pass as texts. Row 5 must be a number, and "1,5" is none
        // when the separator is a point.
        fields.texts = {{5, "1,5"}};
        QCOMPARE(Outcome([&] {
                     return AxisBatchCommand(Axis::Y, fields.reader(), AxisScale{4000, 5}, '.');
                 }),
                 QByteArray("error: '1,5' is not a valid floating point value"));
        // Reading ends at the failing row: 6 and 7 are not asked for, and the outcome is the error
        // alone, with no partial command.
        QCOMPARE(fields.read, (QList<int>{1, 2, 3, 4, 5}));
    }

    void setScaleFactor_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<char>("separator");
        QTest::addColumn<ExtendedValue>("pulsesPerRev");
        QTest::addColumn<ExtendedValue>("lengthPerRev");
        QTest::addColumn<QByteArray>("error");
        // The expected columns name both factors, so a row also shows that the factor it does not
        // set keeps its starting value.
        QTest::newRow("row 8 sets pulses per revolution only")
            << 8 << QByteArray(" 160\t") << '.' << ExtendedValue{160} << ExtendedValue{5}
            << QByteArray();
        QTest::newRow("row 9 sets length per revolution, comma separator")
            << 9 << QByteArray("0,5") << ',' << ExtendedValue{4000} << ExtendedValue{0.5L}
            << QByteArray();
        QTest::newRow("row 9 with the other decimal mark changes nothing")
            << 9 << QByteArray("0.5 ") << ',' << ExtendedValue{4000} << ExtendedValue{5}
            << QByteArray("'0.5' is not a valid floating point value");
        // The default text for a missing parameter is no number. Building the message from the
        // same call keeps the row valid if the wording changes.
        QTest::newRow("row 8 with a default text changes nothing")
            << 8 << QByteArray::fromStdString(MissingParamText("MAIN", "X_IMP")) << '.'
            << ExtendedValue{4000} << ExtendedValue{5}
            << "'" + QByteArray::fromStdString(MissingParamText("MAIN", "X_IMP")) +
                   "' is not a valid floating point value";
    }
    void setScaleFactor() {
        QFETCH(int, row);
        QFETCH(QByteArray, field);
        QFETCH(char, separator);
        QFETCH(ExtendedValue, pulsesPerRev);
        QFETCH(ExtendedValue, lengthPerRev);
        QFETCH(QByteArray, error);
        // Each row starts from a fresh 4000 and 5, the values that the failing rows expect to find
        // again.
        AxisScale scale{4000, 5};
        // Setting a factor yields no command, so the lambda returns an empty string and success
        // shows as an empty outcome.
        const QByteArray outcome = Outcome([&] {
            SetScaleFactor(scale, AxisRow(row).scale, field.toStdString(), separator);
            return std::string();
        });
        // The error column holds the message without its prefix; an empty one stands for success.
        QCOMPARE(outcome, error.isEmpty() ? QByteArray() : "error: " + error);
        // Checked after a failure too: a rejected field must leave both factors as they were.
        QCOMPARE(ExactText(scale.PulsesPerRev), ExactText(pulsesPerRev.value));
        QCOMPARE(ExactText(scale.LengthPerRev), ExactText(lengthPerRev.value));
    }
};

QTEST_APPLESS_MAIN(TestParamCommands)
#include "test_param_commands.moc"
