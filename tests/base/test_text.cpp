/*
 * Checks the text helpers on raw bytes: trimming, trimming with one byte removed, the full stop of
 * an error box, and CP1251 to and from UTF-8. The rows hold QByteArray, which keeps NUL and bytes
 * above 127 as they are, and each test converts to std::string for the call and back for the
 * comparison.
 */
#include "base/cp1251.h"
#include "base/error.h"
#include "base/text.h"

#include <QTest>

using namespace kavrel;

class TestText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trim_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("trimmed");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("only blanks and controls") << QByteArray(" \t\r\n\x01 ") << QByteArray();
        QTest::newRow("blanks around, inside kept") << QByteArray("  25 0 ") << QByteArray("25 0");
        // The explicit length 3 keeps the leading NUL, at which the constructor would otherwise
        // end the text.
        QTest::newRow("NUL and code 32 are trimmed") << QByteArray("\0x\x20", 3) << QByteArray("x");
        // These bytes are negative where char is signed, so a signed comparison with the blank
        // would trim them.
        QTest::newRow("Cyrillic bytes are not trimmed")
            << QByteArray("\xC0 \xFF") << QByteArray("\xC0 \xFF");
        QTest::newRow("DEL 127 is kept") << QByteArray("\x7F") << QByteArray("\x7F");
    }
    void trim() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, trimmed);
        QCOMPARE(QByteArray::fromStdString(Trim(text.toStdString())), trimmed);
    }

    // Removing a byte and trimming: at the end, where the removed bytes mix with blanks, and
    // inside, where the text is taken apart.
    void trimWithout_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("trimmed");
        QTest::newRow("none") << QByteArray(" X_pos=400 ") << QByteArray("X_pos=400");
        QTest::newRow("at the end") << QByteArray("X_pos=400;") << QByteArray("X_pos=400");
        QTest::newRow("among blanks at the end")
            << QByteArray(" X_pos=400; ;\r\n") << QByteArray("X_pos=400");
        QTest::newRow("inside") << QByteArray("X_pos=1;Y_pos=2;") << QByteArray("X_pos=1Y_pos=2");
        // Only the ends are trimmed, so the blanks on both sides of the removed byte stay and
        // stand together.
        QTest::newRow("inside, leaving blanks") << QByteArray("a ; b;") << QByteArray("a  b");
        QTest::newRow("at the start") << QByteArray("; ;a") << QByteArray("a");
        QTest::newRow("only removed bytes") << QByteArray(";;") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void trimWithout() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, trimmed);
        // The scratch starts with text in it, so a call that added to it without clearing it would
        // show up in the result.
        std::string scratch = "left over";
        // The text and the scratch both outlive the call, so a result that points into either is
        // still valid when std::string copies it.
        const std::string whole = text.toStdString();
        QCOMPARE(QByteArray::fromStdString(std::string(TrimViewWithout(whole, ';', scratch))),
                 trimmed);
    }

    void errorBoxFullStop_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter gets a stop") << QByteArray("'x' is not a valid integer value")
                                            << QByteArray("'x' is not a valid integer value.");
        QTest::newRow("closing parenthesis keeps none")
            << QByteArray("Unable to open com port (win error code: 2)")
            << QByteArray("Unable to open com port (win error code: 2)");
        QTest::newRow("full stop keeps none") << QByteArray("Done.") << QByteArray("Done.");
        // The slash is code 47, just above the full stop at 46, while the closing parenthesis at
        // 41 is below it. The rows fit a comparison of the last byte with the full stop, not a
        // test for punctuation.
        QTest::newRow("slash sorts after the stop") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("empty stays empty") << QByteArray() << QByteArray();
        // Byte 0xEE has to count as 238; as a signed char it would sort below the full stop and
        // get none.
        QTest::newRow("Cyrillic letter gets a stop") << QByteArray("\xEE") << QByteArray("\xEE.");
    }
    void errorBoxFullStop() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(ErrorBoxText(message.toStdString())), shown);
    }

    void cp1251RoundTrip() {
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            // This includes 0x98, to which CP1251 assigns no character, so it too needs a UTF-8
            // form that leads back to it.
            QCOMPARE(cp1251::FromUtf8(cp1251::ToUtf8(byte)), byte);
        }
    }
    void cp1251FromUtf8_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Russian") << QByteArray("Порт закрыт!!!")
                                 << QByteArray("\xCF\xEE\xF0\xF2 \xE7\xE0\xEA\xF0\xFB\xF2!!!");
        // These letters lie outside the block from 0xC0 to 0xFF that holds the rest of the Russian
        // alphabet.
        QTest::newRow("yo and numero") << QByteArray("Ё№ё") << QByteArray("\xA8\xB9\xB8");
        // The literal is split because a hex escape takes all the hex digits that follow, and b is
        // one. The three bytes of the character give one question mark.
        QTest::newRow("no code: CJK") << QByteArray("a\xE4\xB8\xAD"
                                                    "b")
                                      << QByteArray("a?b");
        QTest::newRow("no code: emoji") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("?");
        // Only the bad byte is replaced; reading goes on with the next one, so the letter
        // survives.
        QTest::newRow("malformed lead") << QByteArray("\xFF"
                                                      "a")
                                        << QByteArray("?a");
        // 0xD0 announces a second byte, but the text ends there.
        QTest::newRow("truncated sequence") << QByteArray("\xD0") << QByteArray("?");
    }
    void cp1251FromUtf8() {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(cp1251::FromUtf8(utf8.toStdString())), bytes);
    }
};

QTEST_APPLESS_MAIN(TestText)
#include "test_text.moc"
