#include "axes/scale.h"
#include "base/error.h"
#include "extended_value.h"

#include <QTest>

using namespace kavrel;

namespace {

const QByteArray kInvalid = "Invalid floating point operation";
const QByteArray kDivisionByZero = "Floating point division by zero";
const QByteArray kOverflow = "Floating point overflow";

// The outcome of a conversion as one text: its result, or "error: " and the message.
template <typename Convert>
QByteArray Outcome(Convert convert) {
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

        const ExtendedValue p4000{4000}, l5{5};
        QTest::newRow("4000/5: 1.5") << p4000 << l5 << ExtendedValue{1.5L} << ',' << QByteArray("1200");
        QTest::newRow("4000/5: -0.0625") << p4000 << l5 << ExtendedValue{-0.0625L} << ',' << QByteArray("-50");
        QTest::newRow("4000/5: 0.001 truncates to 0") << p4000 << l5 << ExtendedValue{0.001L} << ',' << QByteArray("0");
        QTest::newRow("4000/5: -0.001 gives 0 without sign") << p4000 << l5 << ExtendedValue{-0.001L} << ',' << QByteArray("0");
        QTest::newRow("4000/5: 1249999999999") << p4000 << l5 << ExtendedValue{1249999999999.0L} << ',' << QByteArray("999999999999200");
        QTest::newRow("4000/5: 1250000000000") << p4000 << l5 << ExtendedValue{1250000000000.0L} << ',' << QByteArray("1E15");
        QTest::newRow("1000/7: 7 gives 999") << ExtendedValue{1000} << ExtendedValue{7} << ExtendedValue{7} << ',' << QByteArray("999");
        QTest::newRow("200/3: 15 gives 999") << ExtendedValue{200} << ExtendedValue{3} << ExtendedValue{15} << ',' << QByteArray("999");
        QTest::newRow("1/1: 2.9 truncates to 2") << ExtendedValue{1} << ExtendedValue{1} << ExtendedValue{2.9L} << ',' << QByteArray("2");
        QTest::newRow("1/1: -2.9 truncates to -2") << ExtendedValue{1} << ExtendedValue{1} << ExtendedValue{-2.9L} << ',' << QByteArray("-2");
        QTest::newRow("1/1: 16 digits, comma") << ExtendedValue{1} << ExtendedValue{1} << ExtendedValue{1234567890123456.0L} << ',' << QByteArray("1,23456789012346E15");
        QTest::newRow("1/1: 16 digits, point") << ExtendedValue{1} << ExtendedValue{1} << ExtendedValue{1234567890123456.0L} << '.' << QByteArray("1.23456789012346E15");
        QTest::newRow("no pulses per rev: ratio 0") << ExtendedValue{0} << l5 << ExtendedValue{123} << ',' << QByteArray("0");
        QTest::newRow("both factors 0") << ExtendedValue{0} << ExtendedValue{0} << ExtendedValue{1} << ',' << "error: " + kInvalid;
        QTest::newRow("length per rev 0") << p4000 << ExtendedValue{0} << ExtendedValue{1} << ',' << "error: " + kDivisionByZero;
        QTest::newRow("ratio beyond range") << ExtendedValue{1e4000L} << ExtendedValue{1e-4000L} << ExtendedValue{1} << ',' << "error: " + kOverflow;
        QTest::newRow("product beyond range") << ExtendedValue{1e4000L} << ExtendedValue{1} << ExtendedValue{1e1000L} << ',' << "error: " + kOverflow;
    }
    void lengthToPulses() {
        QFETCH(ExtendedValue, pulsesPerRev);
        QFETCH(ExtendedValue, lengthPerRev);
        QFETCH(ExtendedValue, length);
        QFETCH(char, separator);
        QFETCH(QByteArray, expected);
        const AxisScale scale{pulsesPerRev.value, lengthPerRev.value};
        QCOMPARE(Outcome([&] {
                     return QByteArray::fromStdString(LengthToPulses(scale, length.value, separator));
                 }),
                 expected);
    }

    void pulsesToLength_data() {
        QTest::addColumn<ExtendedValue>("pulsesPerRev");
        QTest::addColumn<ExtendedValue>("lengthPerRev");
        QTest::addColumn<int>("pulses");
        QTest::addColumn<QByteArray>("expected");  // the exact result, or the error

        const ExtendedValue p4000{4000}, l5{5};
        QTest::newRow("4000/5: 1200") << p4000 << l5 << 1200 << ExactText(1.5L);
        QTest::newRow("4000/5: -50") << p4000 << l5 << -50 << ExactText(-0.0625L);
        QTest::newRow("both factors 0") << ExtendedValue{0} << ExtendedValue{0} << 5 << "error: " + kInvalid;
        QTest::newRow("length per rev 0") << p4000 << ExtendedValue{0} << 5 << "error: " + kDivisionByZero;
        QTest::newRow("ratio 0, count not 0") << ExtendedValue{0} << l5 << 5 << "error: " + kDivisionByZero;
        QTest::newRow("ratio 0, count 0") << ExtendedValue{0} << l5 << 0 << "error: " + kInvalid;
        QTest::newRow("quotient beyond range") << ExtendedValue{1e-4000L} << ExtendedValue{1e930L} << 2147483647 << "error: " + kOverflow;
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
        QCOMPARE(FormatNumber(PulsesToLength(AxisScale{1000, 7}, 1000), ','), std::string("7"));
    }
};

QTEST_APPLESS_MAIN(TestScale)
#include "test_scale.moc"
