/*
 * Feeds tables of texts and values through the number functions and compares the results with
 * known ones. Most tables come from number_cases.h; each parsing test of floating point numbers
 * takes its expected value from strtold, applied to the same number in C syntax, while whole
 * numbers and formatted texts are compared with values written in the rows. Slots ending in _data
 * fill the rows that Qt Test hands one at a time to the slot of the same name, and the two tests
 * for nearest values loop over their rows themselves. Failing input must raise Error with a
 * message that quotes the text.
 */
#include "axes/numbers.h"
#include "base/error.h"
#include "extended_value.h"
#include "number_cases.h"

#include <QTest>

#include <cstdlib>

using namespace kavrel;
using namespace kavrel::number_cases;

namespace {

// The nearest extended value of a decimal text in C syntax; glibc's strtold rounds correctly.
Extended Nearest(const QByteArray& cText) { return std::strtold(cText.constData(), nullptr); }

QByteArray FailureOf(const Error& error) { return QByteArray::fromStdString(error.what()); }

} // namespace

class TestNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row whose expected pointer is null becomes a null QByteArray, which parseNumber tells from
    // a text by isNull. An empty but non-null array would be taken as a value to compare, so the
    // two must not be mixed up.
    void parseNumber_data() {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected"); // the value in C syntax; null when it fails

        for (const ParseNumberCase& row : ParseNumberCases()) {
            QTest::newRow(row.name) << row.separator << QByteArray::fromStdString(row.text)
                                    << (row.expected ? QByteArray(row.expected) : QByteArray());
        }
    }
    void parseNumber() {
        QFETCH(char, separator);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        if (expected.isNull()) {
            // QFAIL records the failure and leaves the slot, so a text that parses by mistake is
            // reported with the value it gave. An exception of a type other than Error is not
            // caught here and fails the test too.
            try {
                const Extended value = ParseNumber(text.toStdString(), separator);
                QFAIL(qPrintable("read as " + ExactText(value)));
            } catch (const Error& e) {
                QCOMPARE(FailureOf(e), "'" + text + "' is not a valid floating point value");
            }
        } else {
            QCOMPARE(ExactText(ParseNumber(text.toStdString(), separator)),
                     ExactText(Nearest(expected)));
        }
    }

    // Texts of at most 19 significant digits and a power of ten within -27..27 read as the
    // nearest extended value, whatever their digits.
    void parseNumberIsNearestForOrdinaryTexts() {
        for (const NearestCase& row : OrdinaryNumberTexts()) {
            QCOMPARE(ExactText(ParseNumber(row.text, row.separator)),
                     ExactText(Nearest(QByteArray::fromStdString(row.cText))));
        }
    }

    // Longer texts and powers far out in the range are read as the nearest value as well.
    void parseNumberIsNearestForLongTexts() {
        for (const NearestCase& row : LongNumberTexts()) {
            QCOMPARE(ExactText(ParseNumber(row.text, row.separator)),
                     ExactText(Nearest(QByteArray::fromStdString(row.cText))));
        }
    }

    void parseWholeNumber_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expected");

        for (const WholeNumberCase& row : kWholeNumberCases)
            QTest::newRow(row.name) << QByteArray(row.text) << row.valid << int(row.expected);
    }
    void parseWholeNumber() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, expected);
        // The expected column counts for valid rows only; for the others the message is compared,
        // and the number in the row is ignored.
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

        for (const FormatNumberCase& row : kFormatNumberCases) {
            QTest::newRow(row.name) << ExtendedValue{row.value} << QByteArray(row.withPoint)
                                    << QByteArray(row.withComma);
        }
    }
    void formatNumber() {
        QFETCH(ExtendedValue, value);
        QFETCH(QByteArray, withPoint);
        QFETCH(QByteArray, withComma);
        // The same value is formatted with both separators, which is why the rows carry two
        // expected texts and no separator column.
        QCOMPARE(QByteArray::fromStdString(FormatNumber(value.value, '.')), withPoint);
        QCOMPARE(QByteArray::fromStdString(FormatNumber(value.value, ',')), withComma);
    }
};

QTEST_APPLESS_MAIN(TestNumbers)
#include "test_numbers.moc"
