/*
 * Checks the text form of a line record in both directions. Entries of a time in microseconds, a
 * direction and raw bytes are turned into text by AppendRecordLine and read back by
 * ParseRecordLine, while ParseRecord reads a whole text of such lines. Data tables feed the round
 * trip, the lenient reading and the refusals, the last compared by their exact messages. The tests
 * share no state and need no port, so they can run in any order.
 */
#include "link/line_record.h"

#include <QTest>

#include <stdexcept>

using namespace kavrel;

// Lets a LineDirection be a column of a test's data table and be fetched from it. The macro has to
// stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(kavrel::LineDirection)

namespace {

// AppendRecordLine adds to the string it is given, so an empty one yields just the one line, its
// LF included. The bytes pass as counted strings, so a NUL among them does not cut them short.
QByteArray Line(std::int64_t micros, LineDirection direction, const QByteArray& bytes) {
    std::string out;
    AppendRecordLine(out, micros, direction, bytes.toStdString());
    return QByteArray::fromStdString(out);
}

} // namespace

class TestLineRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row writes one entry, compares the line with the expected text, and reads the line
    // back to the same entry.
    void lineRoundTrip_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<LineDirection>("direction");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("line");

        const auto sent = LineDirection::Sent;
        const auto received = LineDirection::Received;
        // The time is given in microseconds and written in milliseconds with three decimals:
        // 1524031 becomes 1524.031, and 7005 becomes 7.005 rather than 7.5.
        QTest::newRow("a command at the start")
            << qint64(0) << sent << QByteArray("<getPos;>") << QByteArray("0.000 > <getPos;>\n");
        QTest::newRow("a reply with microseconds")
            << qint64(1524031) << received << QByteArray("<X_pos=1200;><Y_pos=0;>")
            << QByteArray("1524.031 < <X_pos=1200;><Y_pos=0;>\n");
        QTest::newRow("fractions below ten and a hundred keep their zeros")
            << qint64(7005) << received << QByteArray("a") << QByteArray("7.005 < a\n");
        // The explicit length of 6 keeps the NUL; without it the array would end before that byte
        // and the row would not test its escape.
        QTest::newRow("CR LF and NUL escaped") << qint64(1000) << sent << QByteArray("X1;\r\n\0", 6)
                                               << QByteArray("1.000 > X1;\\x0D\\x0A\\x00\n");
        QTest::newRow("a backslash doubled")
            << qint64(1) << received << QByteArray("a\\b") << QByteArray("0.001 < a\\\\b\n");
        // One code-page byte may become two in the line: CE is written as D0 9E. Reading has to
        // turn them back into the single byte.
        QTest::newRow("code-page letters as UTF-8")
            << qint64(2) << received << QByteArray("\xCE\xEA \xB8")
            << QByteArray("0.002 < \xD0\x9E\xD0\xBA \xD1\x91\n");
        QTest::newRow("DEL and the code page's unassigned 0x98 escaped")
            << qint64(3) << received << QByteArray("\x7F\x98")
            << QByteArray("0.003 < \\x7F\\x98\n");
        // Two spaces follow the "<": the first separates the direction from the bytes, the second
        // is the first of the bytes. A reader that trimmed the text would lose it.
        QTest::newRow("leading and trailing spaces kept")
            << qint64(4) << received << QByteArray(" x ") << QByteArray("0.004 <  x \n");
        QTest::newRow("a port event") << qint64(90001500) << LineDirection::Event
                                      << QByteArray("open /dev/ttyUSB0 115200 8N1")
                                      << QByteArray("90001.500 * open /dev/ttyUSB0 115200 8N1\n");
        // The separating space is written even when nothing follows it.
        QTest::newRow("no bytes") << qint64(5) << LineDirection::Event << QByteArray()
                                  << QByteArray("0.005 * \n");
    }
    void lineRoundTrip() {
        QFETCH(qint64, micros);
        QFETCH(LineDirection, direction);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, line);
        QCOMPARE(Line(micros, direction, bytes), line);
        // The parser gets the line without its LF, which ends the line and is no part of the
        // entry.
        const auto entry = ParseRecordLine(line.chopped(1).toStdString());
        QVERIFY(entry.has_value());
        QCOMPARE(entry->micros, micros);
        QCOMPARE(entry->direction, direction);
        QCOMPARE(QByteArray::fromStdString(entry->bytes), bytes);
    }

    // Covers the byte values the table above leaves out, all 256 in one entry, so an escape that
    // reads back as another byte shows here.
    void everyByteRoundTrips() {
        std::string all;
        for (int byte = 0; byte < 256; ++byte)
            all += static_cast<char>(byte);
        std::string out;
        AppendRecordLine(out, 42, LineDirection::Received, all);
        // The first LF found is also the last character, so the LF among the bytes (value 10) was
        // escaped and did not split the line.
        QCOMPARE(out.find('\n'), out.size() - 1); // one line, whatever the bytes
        const auto entry = ParseRecordLine(std::string_view(out).substr(0, out.size() - 1));
        QVERIFY(entry.has_value());
        QCOMPARE(entry->bytes, all);
    }

    void negativeTimeCountsAsZero() {
        QCOMPARE(Line(-5, LineDirection::Sent, "a"), QByteArray("0.000 > a\n"));
    }

    // Lines a person may have edited: what is read from them, or nothing for a comment.
    void readLenient_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isEntry");
        QTest::addColumn<QByteArray>("bytes");

        // A comment and an empty line give no entry but do not throw; an exception is kept for
        // malformed lines.
        QTest::newRow("comment") << QByteArray("# Kavrel line record 1") << false << QByteArray();
        QTest::newRow("empty line") << QByteArray() << false << QByteArray();
        // A CR at the end is taken as part of the line ending. No received CR is lost by this,
        // since the writer puts it as \x0D.
        QTest::newRow("CR before the LF") << QByteArray("1.000 < ab\r") << true << QByteArray("ab");
        // The writer would leave a space after the ">", but an editor may strip it; the line still
        // counts as an entry with no bytes.
        QTest::newRow("the space before empty bytes cut")
            << QByteArray("1.000 >") << true << QByteArray();
        QTest::newRow("lower-case hex")
            << QByteArray("1.000 < \\x0d\\x0a") << true << QByteArray("\r\n");
        QTest::newRow("a tab as it is") << QByteArray("1.000 < a\tb") << true << QByteArray("a\tb");
    }
    void readLenient() {
        QFETCH(QByteArray, line);
        QFETCH(bool, isEntry);
        QFETCH(QByteArray, bytes);
        const auto entry = ParseRecordLine(line.toStdString());
        QCOMPARE(entry.has_value(), isEntry);
        if (entry) QCOMPARE(QByteArray::fromStdString(entry->bytes), bytes);
    }

    // The reasons are compared whole, so a change in the parser's wording has to be made here too.
    void malformed_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reason");

        QTest::newRow("no space") << QByteArray("1.000") << "no space after the time";
        QTest::newRow("time without decimals")
            << QByteArray("12 > a") << "not a time in milliseconds with three decimals: \"12\"";
        QTest::newRow("time with two decimals")
            << QByteArray("1.00 > a") << "not a time in milliseconds with three decimals: \"1.00\"";
        QTest::newRow("negative time")
            << QByteArray("-1.000 > a")
            << "not a time in milliseconds with three decimals: \"-1.000\"";
        QTest::newRow("unknown direction") << QByteArray("1.000 ? a") << "not a direction: \"?\"";
        // The time ends at the first space, so a second space stands where the direction should
        // be. This gets another reason than an unknown character such as "?".
        QTest::newRow("two spaces before the direction")
            << QByteArray("1.000  > a")
            << "no direction \">\", \"<\" or \"*\" between single spaces after the time";
        // The C++ literal holds a backslash and the letter n, not an LF; the format has no such
        // short escape.
        QTest::newRow("backslash before another letter")
            << QByteArray("1.000 > a\\n")
            << "a \"\\\" that is neither \"\\\\\" nor \"\\x\" with two hex digits";
        QTest::newRow("backslash x with one digit")
            << QByteArray("1.000 > \\x4")
            << "a \"\\\" that is neither \"\\\\\" nor \"\\x\" with two hex digits";
        QTest::newRow("backslash at the end")
            << QByteArray("1.000 > a\\")
            << "a \"\\\" that is neither \"\\\\\" nor \"\\x\" with two hex digits";
        // The same two bytes are good input for the writer, but in a record they must already be
        // UTF-8: CE opens a two-byte character and EA cannot continue it.
        QTest::newRow("not UTF-8") << QByteArray("1.000 < \xCE\xEA") << "text that is not UTF-8";
        // Well-formed UTF-8, two characters of three bytes each, so the line passes the decoding
        // and is refused only when turned into code-page bytes.
        QTest::newRow("a character the code page lacks")
            << QByteArray("1.000 < \xE2\x82\xAC\xE4\xB8\xAD") << "a character the code page lacks";
    }
    // Only std::invalid_argument is caught, so an exception of another type fails the test as
    // well.
    void malformed() {
        QFETCH(QByteArray, line);
        QFETCH(QString, reason);
        try {
            ParseRecordLine(line.toStdString());
            QFAIL("no exception");
        } catch (const std::invalid_argument& failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), reason);
        }
    }

    // With baudRate at kCustomBaudRate the text carries the number from customBaudRate, here
    // 250000. The flow control is left unset, so "flow None" also pins the default of
    // PortSettings.
    void openEventNamesTheSettings() {
        PortSettings settings;
        settings.port = "/dev/ttyUSB0";
        settings.baudRate = kCustomBaudRate;
        settings.customBaudRate = 250000;
        settings.parity = Parity::Even;
        settings.stopBits = StopBits::OnePointFive;
        settings.dataBits = 7;
        QCOMPARE(
            OpenEventText(settings),
            std::string("open /dev/ttyUSB0 baud 250000 data 7 parity Even stop 1.5 flow None"));
    }

    // Puts together what an edited file may hold: a byte order mark before the header, an empty
    // line, a CR LF ending and a last line without LF. Three entries come out, since the header
    // reads as a comment.
    void wholeRecord() {
        const std::string text = "\xEF\xBB\xBF" + LineRecordHeader("2026-12-16 12:40:03") +
                                 "0.000 * open ttyS0 115200 8N1\n"
                                 "\n"
                                 "1.500 > <getPos;>\r\n"
                                 "2.000 < <X_pos=1;>";
        QCOMPARE(LineRecordHeader("2026-12-16 12:40:03"),
                 std::string("# Kavrel line record 1; started 2026-12-16 12:40:03\n"));
        const std::vector<LineRecordEntry> expected{
            {0, LineDirection::Event, "open ttyS0 115200 8N1"},
            {1500, LineDirection::Sent, "<getPos;>"},
            {2000, LineDirection::Received, "<X_pos=1;>"},
        };
        QVERIFY(ParseRecord(text) == expected);
    }

    void wholeRecordNamesTheBadLine() {
        try {
            ParseRecord("# header\n1.000 > a\n2.000 x b\n");
            QFAIL("no exception");
        } catch (const std::invalid_argument& failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), "line 3: not a direction: \"x\"");
        }
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestLineRecord)
#include "test_line_record.moc"
