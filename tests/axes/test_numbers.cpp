#include "axes/numbers.h"
#include "base/error.h"
#include "extended_value.h"

#include <QTest>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <random>

using namespace kavrel;

namespace {

// The nearest extended value of a decimal text in C syntax; glibc's strtold rounds correctly.
Extended Nearest(const QByteArray& cText) { return std::strtold(cText.constData(), nullptr); }

QByteArray FailureOf(const Error& error) { return QByteArray::fromStdString(error.what()); }

} // namespace

class TestNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseNumber_data() {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");  // the value in C syntax; null when it fails

        QTest::newRow("comma: half") << ',' << QByteArray("0,5") << QByteArray("0.5");
        QTest::newRow("comma: full stop fails") << ',' << QByteArray("0.5") << QByteArray();
        QTest::newRow("comma: thousands blank fails") << ',' << QByteArray("1 000") << QByteArray();
        QTest::newRow("comma: exponent") << ',' << QByteArray("1E3") << QByteArray("1000");
        QTest::newRow("comma: small exponent") << ',' << QByteArray("1e-3") << QByteArray("0.001");
        QTest::newRow("comma: plus sign") << ',' << QByteArray("+2") << QByteArray("2");
        QTest::newRow("comma: lone separator is zero") << ',' << QByteArray(",") << QByteArray("0");
        QTest::newRow("comma: empty fails") << ',' << QByteArray("") << QByteArray();
        QTest::newRow("comma: blanks around") << ',' << QByteArray("  -1,25  ") << QByteArray("-1.25");
        QTest::newRow("comma: separator last") << ',' << QByteArray("1,") << QByteArray("1");
        QTest::newRow("comma: separator first") << ',' << QByteArray("-,5") << QByteArray("-0.5");
        QTest::newRow("comma: separator then exponent") << ',' << QByteArray(",E3") << QByteArray("0");
        QTest::newRow("comma: two separators fail") << ',' << QByteArray("1,2,3") << QByteArray();
        QTest::newRow("point: half") << '.' << QByteArray("0.5") << QByteArray("0.5");
        QTest::newRow("point: comma fails") << '.' << QByteArray("0,5") << QByteArray();
        QTest::newRow("point: tenth is nearest") << '.' << QByteArray("0.1") << QByteArray("0.1");
        QTest::newRow("point: fraction and exponent") << '.' << QByteArray("-6.25e-2") << QByteArray("-0.0625");
        QTest::newRow("point: 19 digits nearest") << '.' << QByteArray("9999999999999999999") << QByteArray("9999999999999999999");
        QTest::newRow("point: power -27 nearest") << '.' << QByteArray("1234567890.123456789E-18") << QByteArray("1.234567890123456789e-9");
        QTest::newRow("point: tie rounds to even below") << '.' << QByteArray("18446744073709551617") << QByteArray("18446744073709551616");
        QTest::newRow("point: tie rounds to even above") << '.' << QByteArray("18446744073709551619") << QByteArray("18446744073709551620");
        QTest::newRow("point: just above a tie rounds up") << '.' << QByteArray("18446744073709551617.000000000000000000001") << QByteArray("18446744073709551618");
        QTest::newRow("point: E without digits") << '.' << QByteArray("7E") << QByteArray("7");
        QTest::newRow("point: E with sign only") << '.' << QByteArray("7e-") << QByteArray("7");
        QTest::newRow("point: minus zero") << '.' << QByteArray("-0") << QByteArray("-0");
        QTest::newRow("point: leading zeros") << '.' << QByteArray("000012.50") << QByteArray("12.5");
        QTest::newRow("point: lone sign fails") << '.' << QByteArray("-") << QByteArray();
        QTest::newRow("point: exponent alone fails") << '.' << QByteArray("E3") << QByteArray();
        QTest::newRow("point: two signs fail") << '.' << QByteArray("+-1") << QByteArray();
        QTest::newRow("point: blank after sign fails") << '.' << QByteArray("- 1") << QByteArray();
        QTest::newRow("point: tab is not a blank") << '.' << QByteArray("1\t") << QByteArray();
        QTest::newRow("point: hexadecimal fails") << '.' << QByteArray("$10") << QByteArray();
        QTest::newRow("point: 0x fails") << '.' << QByteArray("0x10") << QByteArray();
        QTest::newRow("point: word fails") << '.' << QByteArray("INF") << QByteArray();
        QTest::newRow("point: Cyrillic fails") << '.' << QByteArray("\xEE\xE4\xE8\xED") << QByteArray();
        QTest::newRow("point: largest power read") << '.' << QByteArray("0E4999") << QByteArray("0");
        QTest::newRow("point: exponent digits stop at 500") << '.' << QByteArray("1E5000") << QByteArray();
        QTest::newRow("point: negative exponent stops at 500") << '.' << QByteArray("1E-5000") << QByteArray();
        QTest::newRow("point: beyond range fails") << '.' << QByteArray("1.2E4932") << QByteArray();
        QTest::newRow("point: top of range") << '.' << QByteArray("1.18E4932") << QByteArray("1.18E4932");
        QTest::newRow("point: below range is zero") << '.' << QByteArray("1E-4999") << QByteArray("0");
        QTest::newRow("point: smallest subnormal") << '.' << QByteArray("3.7E-4951") << QByteArray("3.6451995318824746025e-4951");
        QTest::newRow("point: long digit string beyond range fails") << '.' << QByteArray(5000, '9') << QByteArray();
        QTest::newRow("point: long fraction is small")
            << '.' << QByteArray("0." + QByteArray(5000, '0') + "1E4999") << QByteArray("1e-2");
    }
    void parseNumber() {
        QFETCH(char, separator);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        if (expected.isNull()) {
            try {
                const Extended value = ParseNumber(text.toStdString(), separator);
                QFAIL(qPrintable("read as " + ExactText(value)));
            } catch (const Error& e) {
                QCOMPARE(FailureOf(e), "'" + text + "' is not a valid floating point value");
            }
        } else {
            QCOMPARE(ExactText(ParseNumber(text.toStdString(), separator)), ExactText(Nearest(expected)));
        }
    }

    // Texts of at most 19 significant digits and a power of ten within -27..27 read as the
    // nearest extended value, whatever their digits.
    void parseNumberIsNearestForOrdinaryTexts() {
        std::mt19937_64 random(20240611);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        for (int round = 0; round < 20000; ++round) {
            const int digitCount = pick(1, 19);
            QByteArray digits(pick(0, 2), '0');
            digits.append(char('1' + pick(0, 8)));
            for (int i = 1; i < digitCount; ++i) digits.append(char('0' + pick(0, 9)));
            const int fractionDigits = pick(0, int(digits.size()));
            const int exponent = pick(-27, 27) + fractionDigits;
            QByteArray number = digits;
            number.insert(number.size() - fractionDigits, ',');
            if (pick(0, 1)) number.prepend('-');
            number += "E" + QByteArray::number(exponent);

            QByteArray cText = number;
            cText.replace(',', '.');
            QCOMPARE(ExactText(ParseNumber(number.toStdString(), ',')), ExactText(Nearest(cText)));
        }
    }

    // Longer texts and powers far out in the range are read as the nearest value as well.
    void parseNumberIsNearestForLongTexts() {
        std::mt19937_64 random(977);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        for (int round = 0; round < 3000; ++round) {
            QByteArray number(1, char('1' + pick(0, 8)));
            for (int i = pick(19, 60); i > 0; --i) number.append(char('0' + pick(0, 9)));
            number.insert(pick(1, int(number.size())), '.');
            number += "E" + QByteArray::number(pick(-4990, 4900));
            QCOMPARE(ExactText(ParseNumber(number.toStdString(), '.')), ExactText(Nearest(number)));
        }
    }

    void parseWholeNumber_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expected");

        QTest::newRow("plus sign") << QByteArray("+7") << true << 7;
        QTest::newRow("dollar hex") << QByteArray("$1F") << true << 31;
        QTest::newRow("0x hex") << QByteArray("0x10") << true << 16;
        QTest::newRow("0X hex, lower digits") << QByteArray("0Xff") << true << 255;
        QTest::newRow("x hex") << QByteArray("x10") << true << 16;
        QTest::newRow("X hex") << QByteArray("X1a") << true << 26;
        QTest::newRow("lowest") << QByteArray("-2147483648") << true << INT_MIN;
        QTest::newRow("highest") << QByteArray("2147483647") << true << INT_MAX;
        QTest::newRow("leading blanks") << QByteArray("  12") << true << 12;
        QTest::newRow("leading zeros") << QByteArray("-000012") << true << -12;
        QTest::newRow("hex all ones is -1") << QByteArray("$FFFFFFFF") << true << -1;
        QTest::newRow("hex sign after pattern") << QByteArray("-$FFFFFFFF") << true << 1;
        QTest::newRow("hex top bit") << QByteArray("$80000000") << true << INT_MIN;
        QTest::newRow("hex leading zeros do not count") << QByteArray("$000000001") << true << 1;
        QTest::newRow("hex zero") << QByteArray("0x0000000000") << true << 0;
        QTest::newRow("nine hex digits") << QByteArray("$100000000") << false << 0;
        QTest::newRow("above highest") << QByteArray("2147483648") << false << 0;
        QTest::newRow("below lowest") << QByteArray("-2147483649") << false << 0;
        QTest::newRow("far above highest") << QByteArray("99999999999999999999999") << false << 0;
        QTest::newRow("fraction") << QByteArray("1.5") << false << 0;
        QTest::newRow("trailing blank") << QByteArray(" 12 ") << false << 0;
        QTest::newRow("tab before") << QByteArray("\t12") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("lone minus") << QByteArray("-") << false << 0;
        QTest::newRow("lone dollar") << QByteArray("$") << false << 0;
        QTest::newRow("lone 0x") << QByteArray("0x") << false << 0;
        QTest::newRow("exponent") << QByteArray("1E3") << false << 0;
        QTest::newRow("letter after digits") << QByteArray("12a") << false << 0;
        QTest::newRow("sign after prefix") << QByteArray("$-1") << false << 0;
        QTest::newRow("two signs") << QByteArray("--1") << false << 0;
        QTest::newRow("blank after sign") << QByteArray("- 1") << false << 0;
    }
    void parseWholeNumber() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, expected);
        if (valid) {
            QCOMPARE(ParseWholeNumber(text.toStdString()), expected);
            return;
        }
        try {
            const int value = ParseWholeNumber(text.toStdString());
            QFAIL(qPrintable(QString("read as %1").arg(value)));
        } catch (const Error& e) {
            QCOMPARE(FailureOf(e), "'" + text + "' is not a valid integer value");
        }
    }

    void formatNumber_data() {
        QTest::addColumn<ExtendedValue>("value");
        QTest::addColumn<QByteArray>("withPoint");
        QTest::addColumn<QByteArray>("withComma");

        QTest::newRow("zero") << ExtendedValue{0.0L} << QByteArray("0") << QByteArray("0");
        QTest::newRow("negative zero") << ExtendedValue{-0.0L} << QByteArray("0") << QByteArray("0");
        QTest::newRow("whole") << ExtendedValue{1200.0L} << QByteArray("1200") << QByteArray("1200");
        QTest::newRow("seven") << ExtendedValue{7.0L} << QByteArray("7") << QByteArray("7");
        QTest::newRow("negative fraction") << ExtendedValue{-0.0625L} << QByteArray("-0.0625") << QByteArray("-0,0625");
        QTest::newRow("tenth") << ExtendedValue{0.1L} << QByteArray("0.1") << QByteArray("0,1");
        QTest::newRow("smallest plain") << ExtendedValue{0.0001L} << QByteArray("0.0001") << QByteArray("0,0001");
        QTest::newRow("below plain") << ExtendedValue{0.00009L} << QByteArray("9E-5") << QByteArray("9E-5");
        QTest::newRow("rounds up into plain") << ExtendedValue{0.00009999999999999999L} << QByteArray("0.0001") << QByteArray("0,0001");
        QTest::newRow("15 nines stay below plain") << ExtendedValue{0.0000999999999999999L} << QByteArray("9.99999999999999E-5") << QByteArray("9,99999999999999E-5");
        QTest::newRow("one third") << ExtendedValue{1.0L / 3} << QByteArray("0.333333333333333") << QByteArray("0,333333333333333");
        QTest::newRow("two thirds round up") << ExtendedValue{2.0L / 3} << QByteArray("0.666666666666667") << QByteArray("0,666666666666667");
        QTest::newRow("15 digits unchanged") << ExtendedValue{123456789012345.0L} << QByteArray("123456789012345") << QByteArray("123456789012345");
        QTest::newRow("16 digits in exponent form") << ExtendedValue{1234567890123456.0L} << QByteArray("1.23456789012346E15") << QByteArray("1,23456789012346E15");
        QTest::newRow("ten to the 15") << ExtendedValue{1e15L} << QByteArray("1E15") << QByteArray("1E15");
        QTest::newRow("rounds up to ten to the 15") << ExtendedValue{999999999999999.5L} << QByteArray("1E15") << QByteArray("1E15");
        QTest::newRow("exact half rounds away") << ExtendedValue{123456789012344.5L} << QByteArray("123456789012345") << QByteArray("123456789012345");
        QTest::newRow("negative exact half rounds away") << ExtendedValue{-123456789012344.5L} << QByteArray("-123456789012345") << QByteArray("-123456789012345");
        QTest::newRow("fraction exact half rounds away") << ExtendedValue{6557.0L / 65536} << QByteArray("0.100051879882813") << QByteArray("0,100051879882813");
        QTest::newRow("large") << ExtendedValue{-2.5e20L} << QByteArray("-2.5E20") << QByteArray("-2,5E20");
        QTest::newRow("tiny") << ExtendedValue{1.5e-100L} << QByteArray("1.5E-100") << QByteArray("1,5E-100");
        QTest::newRow("top of range") << ExtendedValue{LDBL_MAX} << QByteArray("1.18973149535723E4932") << QByteArray("1,18973149535723E4932");
        QTest::newRow("smallest subnormal") << ExtendedValue{LDBL_TRUE_MIN} << QByteArray("3.64519953188247E-4951") << QByteArray("3,64519953188247E-4951");
    }
    void formatNumber() {
        QFETCH(ExtendedValue, value);
        QFETCH(QByteArray, withPoint);
        QFETCH(QByteArray, withComma);
        QCOMPARE(QByteArray::fromStdString(FormatNumber(value.value, '.')), withPoint);
        QCOMPARE(QByteArray::fromStdString(FormatNumber(value.value, ',')), withComma);
    }
};

QTEST_APPLESS_MAIN(TestNumbers)
#include "test_numbers.moc"
