/*
 * Feeds bursts of position and input packets to the reply interpreter and compares every part of
 * the outcome with expected text. A table row starts as a Case, AddRow streams it into the
 * columns, and interpret fetches it by column name and runs the burst through InterpretPackets.
 * Small helpers turn the outcome into Qt byte arrays for the comparison. The later tests give axes
 * different scales or drive a ReplyBatch directly, where packets are added one by one and Finish
 * hands out the outcome and empties the batch. The logNextReply flag is passed by reference
 * throughout, and the first packet that finds it set clears it.
 */
#include "link/replies.h"
#include "support/core_probes.h"

#include <QTest>

using namespace kavrel;

namespace {

// One burst of packets and everything it should do. Unless a row says otherwise every axis
// has 4000 pulses per 5 length units (800 per unit), the separator is "." and LogNextReply
// is off. Coordinates are "X=<text>" for each field written, in axis order; inputs are one
// character per input box: "1" ticked, "0" cleared, "-" left alone.
struct Case {
    // Rows name just the fields they need. Designated initializers have to follow the order of
    // declaration, so moving a field here breaks the rows that use it.
    QByteArrayList packets{};
    double pulsesPerRev = 4000;
    double lengthPerRev = 5;
    char separator = '.';
    bool logBefore = false;
    QByteArrayList memo{};
    QByteArrayList memo1{};
    QByteArrayList coordinates{};
    // One character for each of the 16 inputs, the first for input 1. A shorter text could not
    // match, since Inputs writes a character for every box.
    QByteArray inputs = "----------------";
    QByteArrayList failures{};
    // False is also the expectation after a row that starts with the flag set, because one packet
    // uses it up.
    bool logAfter = false;
};

// The order must be that of the addColumn calls in interpret_data. Qt checks the type of each
// value but not its meaning, so swapping memo, memo1 or coordinates, which share a type, would go
// unnoticed here.
void AddRow(const char* name, const Case& c) {
    QTest::newRow(name) << c.packets << c.pulsesPerRev << c.lengthPerRev << c.separator
                        << c.logBefore << c.memo << c.memo1 << c.coordinates << c.inputs
                        << c.failures << c.logAfter;
}

ScaleTable SameScale(double pulsesPerRev, double lengthPerRev) {
    ScaleTable scales;
    scales.fill(AxisScale{pulsesPerRev, lengthPerRev});
    return scales;
}

std::vector<std::string> ToStd(const QByteArrayList& list) {
    std::vector<std::string> out;
    for (const QByteArray& item : list)
        out.push_back(item.toStdString());
    return out;
}

QByteArrayList FromStd(const std::vector<std::string>& list) {
    QByteArrayList out;
    for (const std::string& item : list)
        out << QByteArray::fromStdString(item);
    return out;
}

// The receive log's new lines, and that the outcome counts as many as there are: one line a
// packet, or a report's "In_16", even when a packet holds line breaks of its own.
QByteArray MemoText(const ReplyOutcome& outcome, qsizetype lines) {
    // A wrong count is returned as a text of its own, so the caller's comparison fails and prints
    // the number. The text alone could not show it, because a packet may contain line breaks.
    if (outcome.memoLineCount != static_cast<std::size_t>(lines))
        return "counted " + QByteArray::number(qulonglong(outcome.memoLineCount)) + " lines";
    return QByteArray::fromStdString(outcome.memoText);
}

QByteArrayList Coordinates(const ReplyOutcome& outcome) {
    QByteArrayList out;
    // Walking the axes in fixed order makes the result independent of the order in which packets
    // arrived.
    for (const Axis axis : kAxes) {
        const auto& text = outcome.coordinates[AxisIndex(axis)];
        // A field that was not written is left out, while one written with an empty text appears
        // as "X=". The parentheses build the byte array first, so the letter is joined to that and
        // not to a bare literal.
        if (text) out << AxisLetter(axis) + ("=" + QByteArray::fromStdString(*text));
    }
    return out;
}

QByteArray Inputs(const ReplyOutcome& outcome) {
    QByteArray out;
    // Three states are kept apart: no value means that no report touched the box, which differs
    // from a report that cleared it.
    for (const std::optional<bool>& ticked : outcome.inputs)
        out += !ticked ? '-' : *ticked ? '1' : '0';
    return out;
}

} // namespace

class TestReplies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void interpret_data() {
        QTest::addColumn<QByteArrayList>("packets");
        QTest::addColumn<double>("pulsesPerRev");
        QTest::addColumn<double>("lengthPerRev");
        QTest::addColumn<char>("separator");
        QTest::addColumn<bool>("logBefore");
        QTest::addColumn<QByteArrayList>("memo");
        QTest::addColumn<QByteArrayList>("memo1");
        QTest::addColumn<QByteArrayList>("coordinates");
        QTest::addColumn<QByteArray>("inputs");
        QTest::addColumn<QByteArrayList>("failures");
        QTest::addColumn<bool>("logAfter");

        // 400 pulses at 4000 per revolution are a tenth of a revolution, and a tenth of 5 units is
        // 0.5. The log keeps the packet as received.
        AddRow("position in length units",
               {.packets = {"X_pos=400;"}, .memo = {"X_pos=400;"}, .coordinates = {"X=0.5"}});
        AddRow("position with a decimal comma", {.packets = {"X_pos=400;"},
                                                 .separator = ',',
                                                 .memo = {"X_pos=400;"},
                                                 .coordinates = {"X=0,5"}});
        AddRow("negative position",
               {.packets = {"X_pos=-400;"}, .memo = {"X_pos=-400;"}, .coordinates = {"X=-0.5"}});
        // With 80 pulses per revolution and 1 unit per revolution, 400 pulses give 5.
        AddRow("80 pulses per unit", {.packets = {"X_pos=400;", "Y_pos=-400;"},
                                      .pulsesPerRev = 80,
                                      .lengthPerRev = 1,
                                      .memo = {"X_pos=400;", "Y_pos=-400;"},
                                      .coordinates = {"X=5", "Y=-5"}});
        // The packets come in reverse axis order. The log keeps that order, while the fields are
        // listed from X on: 800 / 800 = 1 up to 4000 / 800 = 5.
        AddRow(
            "each axis to its own field",
            {.packets = {"B_pos=4000;", "A_pos=3200;", "Z_pos=2400;", "Y_pos=1600;", "X_pos=800;"},
             .memo = {"B_pos=4000;", "A_pos=3200;", "Z_pos=2400;", "Y_pos=1600;", "X_pos=800;"},
             .coordinates = {"X=1", "Y=2", "Z=3", "A=4", "B=5"}});
        AddRow("lower-case prefix only logged", {.packets = {"x_pos=5;"}, .memo = {"x_pos=5;"}});
        // The log gets the packet without its outer blanks but with those around the value. The
        // value itself is trimmed before conversion: 12 / 800 = 0.015.
        AddRow("prefix tested on the trimmed text, value text trimmed",
               {.packets = {"  X_pos= 12 ;"}, .memo = {"X_pos= 12 ;"}, .coordinates = {"X=0.015"}});
        // Without its semicolons the value reads 123, and 123 / 800 = 0.15375.
        AddRow(
            "every semicolon removed before the value is cut",
            {.packets = {"X_pos=1;2;3;"}, .memo = {"X_pos=1;2;3;"}, .coordinates = {"X=0.15375"}});
        // Once the semicolons are gone, everything after the X prefix is one value, so the Y
        // position is never seen as such.
        AddRow("two positions in one packet fail",
               {.packets = {"X_pos=1;Y_pos=2;"},
                .memo = {"X_pos=1;Y_pos=2;"},
                .coordinates = {"X=1Y_pos=2"},
                .failures = {"'1Y_pos=2' is not a valid integer value"}});
        // The value text goes into the field before it is converted. A failed conversion therefore
        // leaves that text showing, here an empty one.
        AddRow("empty value fails", {.packets = {"X_pos=;"},
                                     .memo = {"X_pos=;"},
                                     .coordinates = {"X="},
                                     .failures = {"'' is not a valid integer value"}});
        AddRow("fraction fails", {.packets = {"Z_pos=1.5;"},
                                  .memo = {"Z_pos=1.5;"},
                                  .coordinates = {"Z=1.5"},
                                  .failures = {"'1.5' is not a valid integer value"}});
        AddRow("further start in the value fails",
               {.packets = {"X_pos=<1;"},
                .memo = {"X_pos=<1;"},
                .coordinates = {"X=<1"},
                .failures = {"'<1' is not a valid integer value"}});
        // Of the 17 digits the first 15 are kept, which end in 12, so the result is 12 / 800 =
        // 0.015 and not the position for 1234.
        AddRow("value cut at 15 characters loses trailing digits",
               {.packets = {"X_pos=00000000000001234;"},
                .memo = {"X_pos=00000000000001234;"},
                .coordinates = {"X=0.015"}});
        // The 15 digits left after the cut are still far too large for a 32-bit integer. The
        // failure quotes the cut text, not the full one.
        AddRow("long digit string cut at 15 characters is out of range",
               {.packets = {"X_pos=12345678901234567;"},
                .memo = {"X_pos=12345678901234567;"},
                .coordinates = {"X=123456789012345"},
                .failures = {"'123456789012345' is not a valid integer value"}});
        // With both factors zero the conversion comes to zero divided by zero, which has its own
        // message. The pulses stay in the field unconverted.
        AddRow("zero scale factors fail the conversion",
               {.packets = {"X_pos=400;"},
                .pulsesPerRev = 0,
                .lengthPerRev = 0,
                .memo = {"X_pos=400;"},
                .coordinates = {"X=400"},
                .failures = {"Invalid floating point operation"}});
        // Here only the divisor is zero, so the message is the one for a division by zero.
        AddRow("zero pulses per revolution fail the conversion",
               {.packets = {"A_pos=400;"},
                .pulsesPerRev = 0,
                .memo = {"A_pos=400;"},
                .coordinates = {"A=400"},
                .failures = {"Floating point division by zero"}});
        AddRow("failure ends only its own packet",
               {.packets = {"X_pos=abc;", "Y_pos=800;"},
                .memo = {"X_pos=abc;", "Y_pos=800;"},
                .coordinates = {"X=abc", "Y=1"},
                .failures = {"'abc' is not a valid integer value"}});
        AddRow("later position of an axis wins", {.packets = {"X_pos=400;", "X_pos=800;"},
                                                  .memo = {"X_pos=400;", "X_pos=800;"},
                                                  .coordinates = {"X=1"}});
        // The good 0.5 of the first packet is overwritten before the second one fails, so it is
        // lost.
        AddRow("later failed position leaves its value text",
               {.packets = {"X_pos=400;", "X_pos=zz;"},
                .memo = {"X_pos=400;", "X_pos=zz;"},
                .coordinates = {"X=zz"},
                .failures = {"'zz' is not a valid integer value"}});
        // The field recovers, but the failure already recorded stays in the list.
        AddRow("later position replaces a failed one",
               {.packets = {"X_pos=zz;", "X_pos=400;"},
                .memo = {"X_pos=zz;", "X_pos=400;"},
                .coordinates = {"X=0.5"},
                .failures = {"'zz' is not a valid integer value"}});
        // Joined, one empty line looks like no line at all; only the line count of 1 tells them
        // apart.
        AddRow("empty packet adds an empty line", {.packets = {""}, .memo = {""}});
        // An item for input 16 adds the line "In_16" after the packet's own line. Inputs that the
        // report does not mention stay untouched.
        AddRow("input report", {.packets = {"In1=1;In2=0;In16=1;"},
                                .memo = {"In1=1;In2=0;In16=1;", "In_16"},
                                .inputs = "10-------------1"});
        // A packet counts as a report only when it begins with input 1; otherwise none of its
        // items is applied.
        AddRow("report not led by input 1 only logged",
               {.packets = {"In2=1;In1=1;"}, .memo = {"In2=1;In1=1;"}});
        AddRow("only the first value character counts",
               {.packets = {"In1=10;"}, .memo = {"In1=10;"}, .inputs = "1---------------"});
        // A missing value clears the box instead of leaving it alone.
        AddRow("item without a value clears",
               {.packets = {"In1=;"}, .memo = {"In1=;"}, .inputs = "0---------------"});
        AddRow("input 17 skipped", {.packets = {"In1=1;In17=1;"},
                                    .memo = {"In1=1;In17=1;"},
                                    .inputs = "1---------------"});
        // The whole number is compared, so "In10" is not taken for input 1 followed by a zero.
        AddRow("input 10 is not input 1", {.packets = {"In1=0;In10=1;"},
                                           .memo = {"In1=0;In10=1;"},
                                           .inputs = "0--------1------"});
        AddRow(
            "later item of an input wins",
            {.packets = {"In1=1;In1=0;"}, .memo = {"In1=1;In1=0;"}, .inputs = "0---------------"});
        // Each of the two items adds its line, although only the last one decides the box.
        AddRow("every item of input 16 logged", {.packets = {"In1=1;In16=1;In16=0;"},
                                                 .memo = {"In1=1;In16=1;In16=0;", "In_16", "In_16"},
                                                 .inputs = "1--------------0"});
        // CR, LF and their pair separate items just as a semicolon does. Input 5 is cleared
        // because "x" is not "1", and "In6 " with its blank names no input. The log still counts
        // the packet as one line.
        AddRow("items split at line breaks and trimmed",
               {.packets = {" In1=1\r\n In3=1 \rIn4=1\nIn5=x;In6 =1;"},
                .memo = {"In1=1\r\n In3=1 \rIn4=1\nIn5=x;In6 =1;"},
                .inputs = "1-110-----------"});
        // Reports of a burst are merged per input: input 1 stays ticked and input 5 takes the
        // later value.
        AddRow("later report of a burst wins per input",
               {.packets = {"In1=1;In5=1;", "In1=1;In5=0;"},
                .memo = {"In1=1;In5=1;", "In1=1;In5=0;"},
                .inputs = "1---0-----------"});
        // The bracketed copy in memo1 keeps the blanks that the main log trims. The flag is used
        // up by the first packet, so the second gets no brackets.
        AddRow("next packet bracketed untrimmed, the one after not",
               {.packets = {" X_pos=400; ", "Y_pos=800;"},
                .logBefore = true,
                .memo = {"X_pos=400;", "Y_pos=800;"},
                .memo1 = {"---Beg----", " X_pos=400; ", "----End----"},
                .coordinates = {"X=0.5", "Y=1"}});
        // The closing line is written even though the conversion fails in between.
        AddRow("failed packet still bracketed", {.packets = {"X_pos=;"},
                                                 .logBefore = true,
                                                 .memo = {"X_pos=;"},
                                                 .memo1 = {"---Beg----", "X_pos=;", "----End----"},
                                                 .coordinates = {"X="},
                                                 .failures = {"'' is not a valid integer value"}});
        // A burst without packets must not use up the flag, or the reply asked for would go
        // unlogged.
        AddRow("flag waits for a packet", {.logBefore = true, .logAfter = true});
    }
    void interpret() {
        QFETCH(QByteArrayList, packets);
        QFETCH(double, pulsesPerRev);
        QFETCH(double, lengthPerRev);
        QFETCH(char, separator);
        QFETCH(bool, logBefore);

        // The interpreter changes the flag through a reference, so a variable of its own is passed
        // and its final value is compared below.
        bool logNextReply = logBefore;
        const ReplyOutcome outcome = InterpretPackets(
            ToStd(packets), SameScale(pulsesPerRev, lengthPerRev), separator, logNextReply);

        QFETCH(QByteArrayList, memo);
        // Lines are joined without a break after the last one. The expected count comes from the
        // list, not from the breaks in the text.
        QCOMPARE(MemoText(outcome, memo.size()), memo.join('\n'));
        QTEST(FromStd(outcome.memo1Lines), "memo1");
        QTEST(Coordinates(outcome), "coordinates");
        QTEST(Inputs(outcome), "inputs");
        QTEST(FromStd(outcome.failures), "failures");
        QTEST(logNextReply, "logAfter");
    }

    void eachAxisConvertsWithItsOwnScale() {
        ScaleTable scales = SameScale(4000, 5);
        scales[AxisIndex(Axis::Y)] = AxisScale{80, 1};
        // Z fails between axes that work: its field keeps 400, and A after it still converts with
        // its own scale. Y gives 400 / 80 = 5.
        scales[AxisIndex(Axis::Z)] = AxisScale{0, 0};
        bool logNextReply = false;
        const ReplyOutcome outcome = InterpretPackets(
            {"X_pos=400;", "Y_pos=400;", "Z_pos=400;", "A_pos=400;"}, scales, '.', logNextReply);
        QCOMPARE(Coordinates(outcome), (QByteArrayList{"X=0.5", "Y=5", "Z=400", "A=0.5"}));
        QCOMPARE(FromStd(outcome.failures), QByteArrayList{"Invalid floating point operation"});
    }

    void finishStartsAfresh() {
        const ScaleTable scales = SameScale(4000, 5);
        ReplyBatch batch;
        bool logNextReply = false;
        // The first batch leaves a log line, a failure, a coordinate and a ticked input, so each
        // kind of leftover would show up in the second one.
        batch.Add("X_pos=zz;", scales, logNextReply);
        batch.Add("In1=1;", scales, logNextReply);
        batch.Finish('.');
        // The outcome of the first batch is dropped on purpose; finishing alone has to empty the
        // batch.
        QVERIFY(batch.Empty());

        batch.Add("Y_pos=800;", scales, logNextReply);
        QVERIFY(!batch.Empty());
        const ReplyOutcome outcome = batch.Finish('.');
        QCOMPARE(MemoText(outcome, 1), QByteArray("Y_pos=800;"));
        QCOMPARE(Coordinates(outcome), QByteArrayList{"Y=1"});
        QCOMPARE(Inputs(outcome), QByteArray("----------------"));
        QVERIFY(outcome.failures.empty());
    }

    // The lists of an outcome finished into go back to the batch and come out again with a
    // later batch: a flood reuses their memory instead of allocating and freeing it per batch.
    void finishIntoReusesTheLists() {
        const ScaleTable scales = SameScale(4000, 5);
        ReplyBatch batch;
        // Only the first of the many packets is bracketed, which is why memo1 has three lines
        // below and not three per packet.
        bool logNextReply = true;
        // Each of these packets adds a log line and a failure. With the input report that makes
        // 1001 lines and 1000 failures.
        for (int i = 0; i < 1000; ++i)
            batch.Add("X_pos=zz;", scales, logNextReply);
        batch.Add("In1=1;", scales, logNextReply);
        ReplyOutcome shown;
        batch.Finish('.', shown);
        QCOMPARE(shown.memoLineCount, std::size_t{1001});
        QCOMPARE(shown.memo1Lines.size(), std::size_t{3});
        QCOMPARE(shown.failures.size(), std::size_t{1000});
        // The address is kept only to be compared later, never read through. The text is about
        // 10,000 characters, far too long for a string's built-in short buffer, so the address is
        // that of an allocated block.
        const char* const text = shown.memoText.data();
        const std::size_t textSize = shown.memoText.size();

        batch.Add("Y_pos=800;", scales, logNextReply);
        batch.Finish('.', shown); // the 1,001 lines' text goes back to the batch, emptied
        QCOMPARE(MemoText(shown, 1), QByteArray("Y_pos=800;"));
        // The flag was cleared in the first batch, so these lines could only be leftovers of the
        // previous outcome.
        QVERIFY(shown.memo1Lines.empty());
        QCOMPARE(Coordinates(shown), QByteArrayList{"Y=1"});
        QCOMPARE(Inputs(shown), QByteArray("----------------"));
        QVERIFY(shown.failures.empty());

        // The third batch is filled into the buffer that the second Finish handed back, and the
        // next Finish brings it out again.
        batch.Add("Z_pos=1600;", scales, logNextReply);
        batch.Finish('.', shown);
        QCOMPARE(MemoText(shown, 1), QByteArray("Z_pos=1600;"));
        QCOMPARE(Coordinates(shown), QByteArrayList{"Z=2"});
        QVERIFY(shown.failures.empty());
        // The same address proves that the first buffer made the round trip, and the capacity
        // check that it was not shrunk on the way. Reuse alone would not be enough, so the
        // contents are checked first.
        QCOMPARE(shown.memoText.data(), text);
        QVERIFY(shown.memoText.capacity() >= textSize);
    }
};

QTEST_APPLESS_MAIN(TestReplies)
#include "test_replies.moc"
