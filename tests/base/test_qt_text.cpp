/*
 * Takes all 256 byte values to QString and back, and checks that characters CP1251 lacks become
 * question marks.
 */
#include "base/qt/qt_text.h"

#include <QTest>

using namespace kavrel;

class TestQtText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyByteSurvivesTheControls() {
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            QCOMPARE(ToCp1251(FromCp1251(byte)), byte);
        }
    }
    void charactersWithoutCodeBecomeQuestionMarks() {
        // The emoji is two UTF-16 units but gives a single question mark.
        QCOMPARE(ToCp1251(QString::fromUtf8("Ш中\xF0\x9F\x98\x80")), std::string("\xD8??"));
        QCOMPARE(ToCp1251(QString(QChar(0xD800))), std::string("?"));
    }
};

QTEST_APPLESS_MAIN(TestQtText)
#include "test_qt_text.moc"
