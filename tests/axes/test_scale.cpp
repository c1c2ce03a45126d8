/*
 * Runs the conversions between lengths and pulses over two case tables and compares each outcome
 * as text. Each _data method turns table rows into typed columns, and Qt Test then calls the
 * method of the same name once per row. An expected error and an expected result share one column,
 * because Outcome turns a thrown Error into text as well.
 */
#include "axes/scale.h"
#include "base/error.h"
#include "extended_value.h"
#include "scale_cases.h"

#include <QTest>

using namespace kavrel;
using namespace kavrel::scale_cases;

namespace {

// The outcome of a conversion as one text: its result, or "error: " and the message.
template <typename Convert> QByteArray Outcome(Convert convert) {
    // Only Error and types derived from it become text; another exception leaves the function, so
    // it can't pass for an expected failure.
    try {
        return convert();
    } catch (const Error& e) {
        return "error: " + QByteArray(e.what());
    }
}

} // namespace

class TestScale : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lengthToPulses_data() {
        QTest::addColumn<ExtendedValue>("pulsesPerRev");
        QTest::addColumn<ExtendedValue>("lengthPerRev");
        QTest::addColumn<ExtendedValue>("length");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("expected");

        for (const LengthToPulsesCase& row : kLengthToPulsesCases) {
            // The values must follow the order and types of the columns above. A non-null error
            // wins over the expected field, and its prefix must match the one in Outcome.
            QTest::newRow(row.name)
                << ExtendedValue{row.pulsesPerRev} << ExtendedValue{row.lengthPerRev}
                << ExtendedValue{row.length} << row.separator
                << (row.error ? "error: " + QByteArray(row.error) : QByteArray(row.expected));
        }
    }
    void lengthToPulses() {
        QFETCH(ExtendedValue, pulsesPerRev);
        QFETCH(ExtendedValue, lengthPerRev);
        QFETCH(ExtendedValue, length);
        QFETCH(char, separator);
        QFETCH(QByteArray, expected);
        const AxisScale scale{pulsesPerRev.value, lengthPerRev.value};
        QCOMPARE(Outcome([&] {
                     return QByteArray::fromStdString(
                         LengthToPulses(scale, length.value, separator));
                 }),
                 expected);
    }

    void pulsesToLength_data() {
        QTest::addColumn<ExtendedValue>("pulsesPerRev");
        QTest::addColumn<ExtendedValue>("lengthPerRev");
        QTest::addColumn<int>("pulses");
        QTest::addColumn<QByteArray>("expected"); // the exact result, or the error

        for (const PulsesToLengthCase& row : kPulsesToLengthCases) {
            // The cast makes the streamed type match the int column.
            QTest::newRow(row.name)
                << ExtendedValue{row.pulsesPerRev} << ExtendedValue{row.lengthPerRev}
                << int(row.pulses)
                << (row.error ? "error: " + QByteArray(row.error) : ExactText(row.expected));
        }
    }
    void pulsesToLength() {
        QFETCH(ExtendedValue, pulsesPerRev);
        QFETCH(ExtendedValue, lengthPerRev);
        QFETCH(int, pulses);
        QFETCH(QByteArray, expected);
        const AxisScale scale{pulsesPerRev.value, lengthPerRev.value};
        QCOMPARE(Outcome([&] { return ExactText(PulsesToLength(scale, pulses)); }), expected);
    }

    void pulsesToLengthOf1000At1000Per7WritesSeven() {
        // 1000 pulses are one revolution of 7, so no separator may appear.
        QCOMPARE(FormatNumber(PulsesToLength(AxisScale{1000, 7}, 1000), ','), std::string("7"));
    }
};

QTEST_APPLESS_MAIN(TestScale)
#include "test_scale.moc"
