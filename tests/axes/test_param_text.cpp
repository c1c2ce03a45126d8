// The parameter file's text: finding a parameter in it and setting one in it, as the store does
// before it writes. The file on the disk is test_param_file.

#include "axes/param_file.h"
#include "base/error.h"
#include "support/std_bytes.h"

#include <QTest>

#include <random>
#include <vector>

using namespace kavrel;

// Works on strings alone, without touching the disk. Handwritten rows fix the rules of FindParam
// and SetParam one at a time; the last test then plays the two against each other on random texts.
class TestParamText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findParam_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected"); // null when the key is missing

        // clang-format off
        QTest::newRow("section [MAIN]") << QByteArray("[MAIN]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("section [Main]") << QByteArray("[Main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("section [main]") << QByteArray("[main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("key in other case") << QByteArray("[Main]\nx_imp=5\n") << QByteArray("X_IMP") << QByteArray("5");
        QTest::newRow("LF line ends") << QByteArray("[Main]\nX_IMP=1\nX_length=5\n") << QByteArray("X_length") << QByteArray("5");
        QTest::newRow("CR LF line ends") << QByteArray("[Main]\r\nX_IMP=1\r\nX_length=5\r\n") << QByteArray("X_length") << QByteArray("5");
        QTest::newRow("no final line end") << QByteArray("[Main]\r\nX_length=5") << QByteArray("X_length") << QByteArray("5");
        QTest::newRow("blanks around key and value") << QByteArray("[Main]\n  X_IMP \t=   4000 \t\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("blanks inside value kept") << QByteArray("[Main]\nX_IMP= 40 00 \n") << QByteArray("X_IMP") << QByteArray("40 00");
        QTest::newRow("blanks inside brackets") << QByteArray(" [ Main ] \nX_IMP=1\n") << QByteArray("X_IMP") << QByteArray("1");
        QTest::newRow("double quotes removed") << QByteArray("[Main]\nX_IMP=\"4000\"\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("single quotes removed") << QByteArray("[Main]\nX_IMP= '4 000' \n") << QByteArray("X_IMP") << QByteArray("4 000");
        // Only the outer pair goes, so a value that needs quotes of its own can be written with a
        // second pair around it.
        QTest::newRow("one pair of quotes only") << QByteArray("[Main]\nX_IMP=\"\"x\"\"\n") << QByteArray("X_IMP") << QByteArray("\"x\"");
        QTest::newRow("unmatched quotes kept") << QByteArray("[Main]\nX_IMP='x\"\n") << QByteArray("X_IMP") << QByteArray("'x\"");
        // A single character can't be both the opening and the closing quote, so it stays.
        QTest::newRow("lone quote kept") << QByteArray("[Main]\nX_IMP=\"\n") << QByteArray("X_IMP") << QByteArray("\"");
        // The line is split at its first equals sign; later ones belong to the value.
        QTest::newRow("equals sign in value") << QByteArray("[Main]\nX_IMP=a=b\n") << QByteArray("X_IMP") << QByteArray("a=b");
        // The expected array is empty but not null, which findParam takes as a key that is
        // present.
        QTest::newRow("empty value is not missing") << QByteArray("[Main]\nX_IMP=\n") << QByteArray("X_IMP") << QByteArray("");
        QTest::newRow("value cut to 2047 bytes") << QByteArray("[Main]\nX_IMP=" + QByteArray(3000, 'a') + "\n") << QByteArray("X_IMP") << QByteArray(2047, 'a');
        QTest::newRow("Cyrillic value") << QByteArray("[Main]\nX_IMP=\xEE\xE4\xE8\xED\n") << QByteArray("X_IMP") << QByteArray("\xEE\xE4\xE8\xED");
        QTest::newRow("first of two entries") << QByteArray("[Main]\nX_IMP=1\nX_IMP=2\n") << QByteArray("X_IMP") << QByteArray("1");
        // The search doesn't end with the first block of the section. It passes Y_IMP, skips the
        // X_IMP=2 of the other section and finds 3 in the second block, whose header is also
        // written in another case.
        QTest::newRow("section given twice") << QByteArray("[Main]\nY_IMP=1\n[Other]\nX_IMP=2\n[MAIN]\nX_IMP=3\n") << QByteArray("X_IMP") << QByteArray("3");
        QTest::newRow("key of another section") << QByteArray("[Other]\nX_IMP=1\n[Main]\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("key before any section") << QByteArray("X_IMP=1\n[Main]\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("missing key") << QByteArray("[Main]\nX_IMPX=1\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("missing section") << QByteArray("[Mains]\nX_IMP=1\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("commented entry") << QByteArray("[Main]\n;X_IMP=1\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("empty file") << QByteArray("") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("UTF-8 byte-order mark before the header") << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        // The mark is dropped at the very start of the text only. Here it follows a line break, so
        // the line begins with the mark's bytes instead of a bracket, is no header, and leaves
        // X_IMP outside any section.
        QTest::newRow("byte-order mark not at the start is no mark") << QByteArray("\r\n\xEF\xBB\xBF[Main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray();
        // clang-format on
    }
    void findParam() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> found = FindParam(Std(text), "MAIN", Std(key));
        // Presence is compared before the value, because a missing key and an empty value would
        // otherwise look alike as byte arrays.
        QCOMPARE(found.has_value(), !expected.isNull());
        if (found) QCOMPARE(Bytes(*found), expected);
    }

    void sectionNamesFoldRussianLetters() {
        // The query has the opposite case in the first letter, the last letter of the word and the
        // letter after the blank. The first two pairs, CE/EE and DF/FF, lie 0x20 apart, but A8/B8
        // lie only 0x10 apart, so folding by one fixed distance would miss the last.
        const QByteArray text = "[\xCE\xF1\xED\xEE\xE2\xED\xE0\xFF \xA8]\nX=1\n"; // "[Основная Ё]"
        QCOMPARE(FindParam(Std(text), "\xEE\xF1\xED\xEE\xE2\xED\xE0\xDF \xB8", "x"),
                 std::optional<std::string>("1"));
    }

    void setParam_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file headed [Main]")
            << QByteArray() << QByteArray("X_MIN_SPEED") << QByteArray("250")
            << QByteArray("[Main]\r\nX_MIN_SPEED=250\r\n");
        // The whole line is written anew as key, equals sign and value, so its indent, blanks and
        // quotes go. The entry of the same name in the other section is untouched.
        QTest::newRow("value replaced, other lines kept")
            << QByteArray("; axes\n[MAIN]\n  X_IMP = \"4000\" \nX_length=5\n\n[Other]\nX_IMP=1\n")
            << QByteArray("X_IMP") << QByteArray("3200")
            << QByteArray("; axes\n[MAIN]\nX_IMP=3200\nX_length=5\n\n[Other]\nX_IMP=1\n");
        QTest::newRow("key of other case replaced, written as given")
            << QByteArray("[main]\r\nx_imp=1\r\n") << QByteArray("X_IMP") << QByteArray("2")
            << QByteArray("[main]\r\nX_IMP=2\r\n");
        QTest::newRow("empty value") << QByteArray("[Main]\r\nX_IMP=1\r\n") << QByteArray("X_IMP")
                                     << QByteArray("") << QByteArray("[Main]\r\nX_IMP=\r\n");
        // The new line goes after the last line that isn't blank, a comment included, so the empty
        // line still separates the sections.
        QTest::newRow("new entry after last line of section, LF")
            << QByteArray("[Main]\nX_IMP=1\n; end of axes\n\n[Other]\nA=1\n")
            << QByteArray("X_length") << QByteArray("5")
            << QByteArray("[Main]\nX_IMP=1\n; end of axes\nX_length=5\n\n[Other]\nA=1\n");
        QTest::newRow("new entry in empty section, CR LF")
            << QByteArray("[Main]\r\n[Other]\r\n") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("[Main]\r\nX_IMP=1\r\n[Other]\r\n");
        QTest::newRow("new entry into first of two sections")
            << QByteArray("[Main]\nA=1\n[Other]\n[MAIN]\nB=2\n") << QByteArray("C")
            << QByteArray("3") << QByteArray("[Main]\nA=1\nC=3\n[Other]\n[MAIN]\nB=2\n");
        // An existing entry in any block of the section is replaced where it stands. Adding to the
        // first block is only for a key that none of them holds; otherwise B would appear twice,
        // and the first would hide the second.
        QTest::newRow("entry of later block replaced")
            << QByteArray("[Main]\nA=1\n[MAIN]\nB=2\n") << QByteArray("B") << QByteArray("3")
            << QByteArray("[Main]\nA=1\n[MAIN]\nB=3\n");
        // The former last line gets the line end used in the file, CR LF, and the new last line is
        // left without one, as the old one was.
        QTest::newRow("new entry after last line without line end")
            << QByteArray("[Main]\r\nA=1") << QByteArray("B") << QByteArray("2")
            << QByteArray("[Main]\r\nA=1\r\nB=2");
        QTest::newRow("missing section added at end")
            << QByteArray("[Other]\nA=1\n") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("[Other]\nA=1\n[Main]\nX_IMP=1\n");
        // The open last line must be ended first, or the header would be glued to it. Unlike an
        // entry added to an existing section, the new one does get a line end.
        QTest::newRow("missing section after last line without line end")
            << QByteArray("[Other]\nA=1") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("[Other]\nA=1\n[Main]\nX_IMP=1\n");
        // The replaced line keeps its own CR LF although the line before it ends in LF.
        QTest::newRow("mixed line ends kept byte for byte")
            << QByteArray("[Main]\r\nA=1\nB=2\r\n") << QByteArray("B") << QByteArray("3")
            << QByteArray("[Main]\r\nA=1\nB=3\r\n");
        QTest::newRow("Cyrillic value stored as given")
            << QByteArray("[Main]\n") << QByteArray("X_EndstT") << QByteArray("\xED\xE5\xF2")
            << QByteArray("[Main]\nX_EndstT=\xED\xE5\xF2\n");
        QTest::newRow("byte-order mark kept, value replaced in its section")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\n") << QByteArray("X_IMP")
            << QByteArray("2") << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=2\r\n");
        QTest::newRow("byte-order mark kept, new entry in its section")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\n") << QByteArray("X_length")
            << QByteArray("5") << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\nX_length=5\r\n");
        // A text of nothing but the mark is treated like a new file: the header follows directly,
        // with CR LF line ends.
        QTest::newRow("byte-order mark alone: section follows it")
            << QByteArray("\xEF\xBB\xBF") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\n");
    }
    void setParam() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        // "Main" is the spelling that a newly created header gets; an existing header keeps its
        // own.
        QCOMPARE(Bytes(SetParam(Std(before), "Main", Std(key), Std(value))), after);
    }

    void setParamRefusesLineBreaks_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("CR LF and an entry") << QByteArray("250\r\nX_IMP=1");
        QTest::newRow("LF and a section") << QByteArray("250\n[Other]");
        // A CR without LF is refused as well, not only the two usual line ends.
        QTest::newRow("lone CR") << QByteArray("250\r1");
    }
    void setParamRefusesLineBreaks() {
        QFETCH(QByteArray, value);
        try {
            SetParam("[Main]\r\nX_MIN_SPEED=1\r\n", "Main", "X_MIN_SPEED", Std(value));
            QFAIL("stored");
        } catch (const Error& e) {
            QCOMPARE(QByteArray(e.what()),
                     QByteArray("The value of X_MIN_SPEED holds a line break and was not stored"));
        }
    }

    // Whatever the file holds, storing a value makes that value the one read back and leaves
    // every other entry as it read before.
    void setParamChangesOnlyItsOwnEntry() {
        // Besides proper lines there are unclosed and empty headers, a comment, a lone equals sign
        // and bare line breaks, so that the joined texts also hold malformed lines.
        const std::vector<QByteArray> fragments = {
            "[Main]", "[MAIN]",   "[main]",      "[Other]",     "[]",        " [ Main ] ",
            "[Main",  "X_IMP=1",  "x_imp = '2'", "Y_IMP=\"3\"", "X_length=", ";X_IMP=9",
            "junk",   "=",        "\r\n",        "\n",          "\r",        " ",
            "\t",     "\xC0\xE1", "Z=\xEE"};
        const std::vector<QByteArray> sections = {"MAIN", "Other", ""};
        const std::vector<QByteArray> keys = {"X_IMP", "Y_IMP", "X_length", "Z"};
        // No line break is among these bytes, because SetParam would refuse such a value and
        // throw.
        const QByteArray valueBytes = "0123456789,.-+E =;[]\"'\xEE\xE4 ab";
        // The fixed seed makes a run repeatable, so a failing round can be reached again with the
        // same library.
        std::mt19937 random(7);
        // Gives an index from 0 to count - 1, so count must be at least 1. pick(14) thus yields up
        // to 13 fragments, and pick(2) serves as a coin toss.
        const auto pick = [&](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        for (int round = 0; round < 5000; ++round) {
            QByteArray text;
            for (std::size_t n = pick(14); n > 0; --n) {
                text += fragments[pick(fragments.size())];
                // Half of the fragments get no line end and run into the next one, giving lines
                // such as "[Main]X_IMP=1".
                if (pick(2)) text += pick(2) ? "\r\n" : "\n";
            }
            QByteArray key = keys[pick(keys.size())];
            if (pick(2)) key = key.toLower();
            QByteArray value;
            for (std::size_t n = pick(8); n > 0; --n)
                value += valueBytes[qsizetype(pick(valueBytes.size()))];
            // Reading strips blanks around a value and one pair of matching quotes, so a value
            // with either would not come back as stored. Outer blanks are cut here, and a quoted
            // value gets an x at its end: '4' becomes '4'x, which has no closing quote to remove.
            value = value.trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value += 'x';

            const std::string after = SetParam(Std(text), "Main", Std(key), Std(value));
            QCOMPARE(FindParam(after, "MAIN", Std(key)), std::optional<std::string>(Std(value)));
            for (const QByteArray& section : sections) {
                for (const QByteArray& other : keys) {
                    // Only the stored key in the stored section may change, compared without case
                    // because key may be in lower case. The same key in the other sections is
                    // still checked.
                    if (section == "MAIN" && other.compare(key, Qt::CaseInsensitive) == 0) continue;
                    // Comparing the optionals covers absence too: a key that was missing must not
                    // appear, for instance through a header that now takes in other lines.
                    QCOMPARE(FindParam(after, Std(section), Std(other)),
                             FindParam(Std(text), Std(section), Std(other)));
                }
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestParamText)
#include "test_param_text.moc"
