/*
 * Drives a simulated controller through its text line protocol and compares each answer with the
 * exact packets expected. The helpers at the top build those packets, so a change to the wire
 * format is made there, while the data rows hold commands and outcomes. Time is passed in as a
 * parameter of Receive and Advance instead of being read from a clock, which makes motion
 * repeatable to the millisecond. The first table stays at 0 ms and covers parsing, stored state
 * and refusals; the homing tests then step the time forward. A last test feeds pseudo-random bytes
 * and checks only the framing of what comes back.
 */
#include "base/cp1251.h"
#include "sim/controller.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kavrel;
using namespace kavrel::sim;
using namespace std::chrono_literals;

namespace {

// Byte arrays rather than QString, so that code page bytes are compared as they are, without any
// decoding.
QByteArrayList ToList(const std::vector<std::string>& packets) {
    QByteArrayList list;
    for (const std::string& packet : packets)
        list << QByteArray::fromStdString(packet);
    return list;
}

// One packet for each axis, in the fixed order X, Y, Z, A, B. The lists are compared element by
// element, so the order is part of the expectation.
QByteArrayList Positions(int x, int y, int z, int a, int b) {
    return {"<X_pos=" + QByteArray::number(x) + ";>", "<Y_pos=" + QByteArray::number(y) + ";>",
            "<Z_pos=" + QByteArray::number(z) + ";>", "<A_pos=" + QByteArray::number(a) + ";>",
            "<B_pos=" + QByteArray::number(b) + ";>"};
}

// Gives a single packet with all 16 lines, numbered from 1: Lines("In", {3}) is
// "<In1=0;In2=0;In3=1;" and so on up to "In16=0;>".
QByteArray Lines(const QByteArray& prefix, const QList<int>& on) {
    QByteArray text = "<";
    for (int n = 1; n <= 16; ++n)
        text += prefix + QByteArray::number(n) + "=" + (on.contains(n) ? "1" : "0") + ";";
    return text + ">";
}

QByteArray Inputs(const QList<int>& on = {}) { return Lines("In", on); }

// Always says moving=0, so it describes only an axis at rest.
QByteArray AxisState(char axis, int pos = 0, int home = 0) {
    return "<" + QByteArray(1, axis) + "_STATE pos=" + QByteArray::number(pos) +
           ";home=" + QByteArray::number(home) + ";moving=0;>";
}

// The complete-state report: `axisExtras` holds each axis's packets after its state packet
// (its stored parameters), or replaces the state packet when it begins with a state packet.
QByteArrayList State(const QMap<char, QByteArrayList>& axisExtras = {}, const QList<int>& on = {},
                     bool eStop = false) {
    // The order built here is the order the report must have: emergency stop, axes, outputs,
    // inputs.
    QByteArrayList state = {eStop ? "<E_STOP=ON;>" : "<E_STOP=OFF;>"};
    for (const char axis : {'X', 'Y', 'Z', 'A', 'B'}) {
        const QByteArrayList extras = axisExtras.value(axis);
        // The isEmpty test comes first because first() must not be called on an empty list. With
        // {'A', {AxisState('A', 0, -300), "<A_setZERO=-300;>"}} the default state packet of A is
        // left out and the given one takes its place.
        if (extras.isEmpty() || !extras.first().contains("_STATE")) state << AxisState(axis);
        state << extras;
    }
    // Outputs and inputs get the same set, because the simulated outputs are looped back to the
    // inputs.
    return state << Lines("Out", on) << Inputs(on);
}

// Turns a UTF-8 literal of this source into the Windows-1251 bytes that travel on the line.
QByteArray Cp(const char* utf8) { return QByteArray::fromStdString(cp1251::FromUtf8(utf8)); }

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Each run
// creates its own Controller, so no state passes from one row to the next.
class TestSimController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replies_data() {
        QTest::addColumn<QByteArrayList>("sent"); // batches as the line delivers them
        QTest::addColumn<QByteArrayList>("replies");

        QTest::newRow("position request at power-on")
            << QByteArrayList{"<getPos;>"} << Positions(0, 0, 0, 0, 0);
        QTest::newRow("setPos, then a position request")
            << QByteArrayList{"<X_setPos1200;><getPos;>"} << Positions(1200, 0, 0, 0, 0);
        QTest::newRow("negative setPos")
            << QByteArrayList{"<B_setPos-5;><getPos;>"} << Positions(0, 0, 0, 0, -5);
        // These are the largest and smallest 32-bit values; the row after this one goes one above
        // the largest.
        QTest::newRow("setPos at both 32-bit limits")
            << QByteArrayList{"<Y_setPos2147483647;><Z_setPos-2147483648;><getPos;>"}
            << Positions(0, 2147483647, -2147483648, 0, 0);
        // The position reply after the error shows that the refused value left the axis at 0 and
        // was neither clipped nor wrapped.
        QTest::newRow("setPos beyond 32 bits refused")
            << QByteArrayList{"<X_setPos2147483648;><getPos;>"}
            << (QByteArrayList{"<ERR bad value: X_setPos2147483648;>"} + Positions(0, 0, 0, 0, 0));
        QTest::newRow("setPos with a fraction refused")
            << QByteArrayList{"<X_setPos1,5;>"} << QByteArrayList{"<ERR bad value: X_setPos1,5;>"};
        QTest::newRow("setPos with an empty value refused")
            << QByteArrayList{"<A_setPos;>"} << QByteArrayList{"<ERR bad value: A_setPos;>"};
        QTest::newRow("setPos with blanks refused")
            << QByteArrayList{"<A_setPos 5;>"} << QByteArrayList{"<ERR bad value: A_setPos 5;>"};

        QTest::newRow("parameter stored and reported")
            << QByteArrayList{"<X_MIN_SPEED250;><GET_ALL;>"}
            << State({{'X', {"<X_MIN_SPEED=250;>"}}});
        // DIRECTION is sent first but reported last, so the report follows a fixed order and not
        // the order of arrival.
        QTest::newRow("batch of axis B, reported in table order")
            << QByteArrayList{"<B_DIRECTION0;B_MIN_SPEED100;B_setSpeed200;B_minAccel10;"
                              "B_setAccel20;B_setZERO0;B_EndstT1;><GET_ALL;>"}
            << State(
                   {{'B',
                     {"<B_MIN_SPEED=100;>", "<B_setSpeed=200;>", "<B_minAccel=10;>",
                      "<B_setAccel=20;>", "<B_setZERO=0;>", "<B_EndstT=1;>", "<B_DIRECTION=0;>"}}});
        // The value shows up twice: as home in the state packet and as a stored parameter. The
        // position stays 0, since setting home does not move the axis.
        QTest::newRow("setZERO sets the home position")
            << QByteArrayList{"<A_setZERO-300;><GET_ALL;>"}
            << State({{'A', {AxisState('A', 0, -300), "<A_setZERO=-300;>"}}});
        // The plain State() after the error shows that neither the home position nor the stored
        // parameter was changed.
        QTest::newRow("setZERO that is no pulse count refused")
            << QByteArrayList{"<A_setZERO1.5;><GET_ALL;>"}
            << (QByteArrayList{"<ERR bad value: A_setZERO1.5;>"} + State());
        // An empty value counts as set: the parameter is listed with nothing after "=", whereas
        // one that was never sent is not listed at all.
        QTest::newRow("empty value stored empty")
            << QByteArrayList{"<X_EncDis;><GET_ALL;>"} << State({{'X', {"<X_EncDis=;>"}}});
        // The value is everything between the name and the ";", so the leading blank and even a
        // "<" are kept.
        QTest::newRow("value kept as sent")
            << QByteArrayList{"<Z_EndstT a<b;><GET_ALL;>"} << State({{'Z', {"<Z_EndstT= a<b;>"}}});
        // The two values come in separate batches, so the parameter has to survive from one
        // Receive call to the next.
        QTest::newRow("later value replaces earlier")
            << QByteArrayList{"<Y_setAccel1;>", "<Y_setAccel2;><GET_ALL;>"}
            << State({{'Y', {"<Y_setAccel=2;>"}}});
        QTest::newRow("scale rows are stored too")
            << QByteArrayList{"<X_IMP400;X_length5;><GET_ALL;>"}
            << State({{'X', {"<X_IMP=400;>", "<X_length=5;>"}}});
        // Items of one packet stand alone: the unknown one costs an error packet, and those before
        // and after it still take effect.
        QTest::newRow("bad batch item, the others applied")
            << QByteArrayList{"<X_MIN_SPEED1;X_bogus2;X_setSpeed3;><GET_ALL;>"}
            << (QByteArrayList{"<ERR unknown command: X_bogus2;>"} +
                State({{'X', {"<X_MIN_SPEED=1;>", "<X_setSpeed=3;>"}}}));
        QTest::newRow("axis B has no jitter")
            << QByteArrayList{"<B_setjitter5;>"}
            << QByteArrayList{"<ERR unknown command: B_setjitter5;>"};
        QTest::newRow("names are case-sensitive")
            << QByteArrayList{"<x_MIN_SPEED5;><GETPOS;>"}
            << QByteArrayList{"<ERR unknown command: x_MIN_SPEED5;>",
                              "<ERR unknown command: GETPOS;>"};

        QTest::newRow("output on loops back to its input")
            << QByteArrayList{"<setOut3;>"} << QByteArrayList{Inputs({3})};
        // Input reports are sent on a change only, so the second, identical command gives no
        // reply.
        QTest::newRow("output on twice reports once")
            << QByteArrayList{"<setOut16;><setOut16;>"} << QByteArrayList{Inputs({16})};
        QTest::newRow("output off that was off reports nothing")
            << QByteArrayList{"<resetOut1;>"} << QByteArrayList{};
        // Outputs 1 and 10 share a first digit, so this also checks that the number is matched as
        // a whole: resetOut1 must leave 10 on.
        QTest::newRow("output on, then off")
            << QByteArrayList{"<setOut1;><setOut10;><resetOut1;>"}
            << QByteArrayList{Inputs({1}), Inputs({1, 10}), Inputs({10})};
        QTest::newRow("outputs in the state report")
            << QByteArrayList{"<setOut2;><setOut15;><GET_ALL;>"}
            << (QByteArrayList{Inputs({2}), Inputs({2, 15})} + State({}, {2, 15}));
        QTest::newRow("no output 17")
            << QByteArrayList{"<setOut17;>"} << QByteArrayList{"<ERR unknown command: setOut17;>"};
        QTest::newRow("no output 0") << QByteArrayList{"<resetOut0;>"}
                                     << QByteArrayList{"<ERR unknown command: resetOut0;>"};
        QTest::newRow("no leading zero")
            << QByteArrayList{"<setOut01;>"} << QByteArrayList{"<ERR unknown command: setOut01;>"};

        QTest::newRow("e-stop refuses homing")
            << QByteArrayList{"<E_STOP_ON;><X_goHOME;>"}
            << QByteArrayList{"<ERR emergency stop: X_goHOME refused;>"};
        QTest::newRow("e-stop refuses setPos")
            << QByteArrayList{"<E_STOP_ON;><Y_setPos5;><getPos;>"}
            << (QByteArrayList{"<ERR emergency stop: Y_setPos5 refused;>"} +
                Positions(0, 0, 0, 0, 0));
        QTest::newRow("e-stop off allows motion again")
            << QByteArrayList{"<E_STOP_ON;><E_STOP_OFF;><Y_setPos5;><getPos;>"}
            << Positions(0, 5, 0, 0, 0);
        // Only motion is refused under an emergency stop. The new home position 7 appears in the
        // state report, and the report itself shows E_STOP=ON.
        QTest::newRow("e-stop lets outputs and parameters through")
            << QByteArrayList{"<E_STOP_ON;><setOut2;><X_setZERO7;><GET_ALL;>"}
            << (QByteArrayList{Inputs({2})} +
                State({{'X', {AxisState('X', 0, 7), "<X_setZERO=7;>"}}}, {2}, true));
        // The first report comes from setOut4 and the second from RESET switching that output off.
        // State() then shows position, parameter and emergency stop back at their defaults.
        QTest::newRow("reset returns to the power-on state")
            << QByteArrayList{"<X_setPos5;><X_MIN_SPEED1;><setOut4;><E_STOP_ON;><RESET;><GET_ALL;>"}
            << (QByteArrayList{Inputs({4}), Inputs()} + State());
        QTest::newRow("reset with outputs off reports nothing")
            << QByteArrayList{"<RESET;>"} << QByteArrayList{};
        // No time passes in this table, so an axis still homing would report 900, its starting
        // point, instead of 5.
        QTest::newRow("setPos while homing ends the homing")
            << QByteArrayList{"<X_setPos900;><X_goHOME;><X_setPos5;><getPos;>"}
            << Positions(5, 0, 0, 0, 0);
        QTest::newRow("several commands in one packet")
            << QByteArrayList{"<getPos;setOut1;>"} << (Positions(0, 0, 0, 0, 0) << Inputs({1}));

        QTest::newRow("unframed command")
            << QByteArrayList{"<hello>"} << QByteArrayList{"<ERR unknown command: hello;>"};
        // The frame ends at the first ">", which leaves "<getPos;" as the unknown command; the
        // second ">" lies outside any frame and is dropped.
        QTest::newRow("command framed twice")
            << QByteArrayList{"<<getPos;>>"} << QByteArrayList{"<ERR unknown command: <getPos;>"};
        // The error text closes the item with a ";" even though none was sent.
        QTest::newRow("item without its ';'")
            << QByteArrayList{"<getPos>"} << QByteArrayList{"<ERR unknown command: getPos;>"};
        QTest::newRow("empty packet")
            << QByteArrayList{"<>"} << QByteArrayList{"<ERR unknown command: ;>"};
        QTest::newRow("empty item")
            << QByteArrayList{"<;>"} << QByteArrayList{"<ERR unknown command: ;>"};
        // The complete item is carried out before the leftover "x" is refused, so the replies come
        // in the order of the items.
        QTest::newRow("text after the last item")
            << QByteArrayList{"<getPos;x>"}
            << (Positions(0, 0, 0, 0, 0) << "<ERR unknown command: x;>");
        QTest::newRow("position reply sent back")
            << QByteArrayList{"<X_pos=5;>"} << QByteArrayList{"<ERR unknown command: X_pos=5;>"};
        QTest::newRow("CR LF after the frame ignored")
            << QByteArrayList{"<getPos;>\r\n", "<getPos;>\r\n"}
            << Positions(0, 0, 0, 0, 0) + Positions(0, 0, 0, 0, 0);
        QTest::newRow("bytes outside frames ignored")
            << QByteArrayList{"abc<getPos;>def"} << Positions(0, 0, 0, 0, 0);
        // An unfinished frame is kept between Receive calls until its ">" arrives.
        QTest::newRow("packet split across batches")
            << QByteArrayList{"<get", "Pos", ";>"} << Positions(0, 0, 0, 0, 0);
        // The length 9 is given explicitly because the text holds a NUL, at which the constructor
        // would otherwise stop. Byte 0x98 has no character in Windows-1251 and is escaped like the
        // control bytes.
        QTest::newRow("control bytes made printable")
            << QByteArrayList{QByteArray("<a\x01\x7F\x98\x00z;>", 9)}
            << QByteArrayList{"<ERR unknown command: a\\x01\\x7F\\x98\\x00z;>"};
        // Counterpart of the row above: bytes over 0x7F that are letters in the code page come
        // back unescaped.
        QTest::newRow("Cyrillic text kept")
            << QByteArrayList{Cp("<Привет;>")}
            << QByteArrayList{"<ERR unknown command: " + Cp("Привет") + ";>"};
        // Of the 100 letters the first 64 are echoed, then "..." marks the cut.
        QTest::newRow("long command cut")
            << QByteArrayList{"<" + QByteArray(100, 'a') + ";>"}
            << QByteArrayList{"<ERR unknown command: " + QByteArray(64, 'a') + "...;>"};
    }
    void replies() {
        QFETCH(QByteArrayList, sent);
        QFETCH(QByteArrayList, replies);
        Controller controller;
        QByteArrayList got;
        // Each batch is one Receive call, all at 0 ms, so no homing report can fall due among the
        // replies.
        for (const QByteArray& batch : sent)
            got += ToList(controller.Receive(batch.toStdString(), 0ms));
        // Comparing the complete list also catches surplus packets and a wrong order.
        QCOMPARE(got, replies);
    }

    void homing_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QList<int>>("reports"); // at 100, 200, ..., 1000 ms
        QTest::newRow("from a set position to home 0")
            << QByteArray("<Y_setPos1000;>")
            << QList<int>{900, 800, 700, 600, 500, 400, 300, 200, 100, 0};
        // Each report is the covered part of the way, cut to a whole number: 999 * 1 / 10 gives 99
        // and 999 * 2 / 10 gives 199. The tenth is exactly 999, so no rounding error is left at
        // the end.
        QTest::newRow("uneven distance ends exactly home")
            << QByteArray("<Y_setZERO999;>")
            << QList<int>{99, 199, 299, 399, 499, 599, 699, 799, 899, 999};
        // The cut is towards zero here too: -99.9 is reported as -99, not -100.
        QTest::newRow("to a negative home")
            << QByteArray("<Y_setZERO-999;>")
            << QList<int>{-99, -199, -299, -399, -499, -599, -699, -799, -899, -999};
        // Homing over no distance still takes the full second and sends its ten reports.
        QTest::newRow("already home") << QByteArray() << QList<int>(10, 0);
        // The distance is 4294967295, which does not fit in 32 bits, so the interpolation needs a
        // wider type. The first step covers 429496729 of it: -2147483648 + 429496729 =
        // -1717986919.
        QTest::newRow("across the whole 32-bit range")
            << QByteArray("<Y_setPos-2147483648;Y_setZERO2147483647;>")
            << QList<int>{-1717986919, -1288490189, -858993460, -429496730, -1,
                          429496729,   858993458,   1288490188, 1717986917, 2147483647};
    }
    void homing() {
        QFETCH(QByteArray, setup);
        QFETCH(QList<int>, reports);
        Controller controller;
        // Neither the setup commands nor the start of homing is answered; the first packet is the
        // report at 100 ms.
        QVERIFY(controller.Receive((setup + "<Y_goHOME;>").toStdString(), 0ms).empty());
        QVERIFY(controller.Moving(Axis::Y));
        for (int k = 1; k <= 10; ++k) {
            const SimTime due = 100ms * k;
            QCOMPARE(controller.NextDue(), std::optional<SimTime>(due));
            // One millisecond early nothing may go out, which pins each report to its exact time.
            QVERIFY(controller.Advance(due - 1ms).empty());
            QCOMPARE(ToList(controller.Advance(due)),
                     QByteArrayList{"<Y_pos=" + QByteArray::number(reports[k - 1]) + ";>"});
        }
        // After the tenth report nothing more is scheduled, and the axis no longer counts as
        // moving.
        QCOMPARE(controller.NextDue(), std::nullopt);
        QVERIFY(!controller.Moving(Axis::Y));
        QCOMPARE(controller.Position(Axis::Y), reports.last());
    }

    // Two axes home with starts 50 ms apart, so their reports interleave: X at 100, 200, ... and B
    // at 150, 250, ... ms.
    void overdueReportsInTimeOrder() {
        Controller controller;
        controller.Receive("<X_setPos200;><X_goHOME;>", 0ms);
        controller.Receive("<B_setZERO200;><B_goHOME;>", 50ms);
        // By 160 ms one report of each axis is due: X has gone a tenth of the way from 200 to 0, B
        // a tenth from 0 to 200.
        QCOMPARE(ToList(controller.Advance(160ms)),
                 (QByteArrayList{"<X_pos=180;>", "<B_pos=20;>"}));
        // Receive first sends what fell due before its time and only then handles the command.
        // Nine reports remain for each axis, which makes 18, followed by the five position
        // packets.
        const QByteArrayList rest = ToList(controller.Receive("<getPos;>", 2000ms));
        QCOMPARE(rest.size(), 18 + 5);
        QCOMPARE(rest.mid(0, 3), (QByteArrayList{"<X_pos=160;>", "<B_pos=40;>", "<X_pos=140;>"}));
        QCOMPARE(rest.mid(16, 2), (QByteArrayList{"<X_pos=0;>", "<B_pos=200;>"}));
        QCOMPARE(rest.mid(18), Positions(0, 0, 0, 0, 200));
    }

    void interruptedHoming_data() {
        QTest::addColumn<QByteArray>("command"); // at 350 ms, homing X from 1000 to 0
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<int>("finalPosition");
        // At 350 ms the axis has covered 35 % of 1000, so it stands at 650. The reply gives this
        // current position, not the 700 last reported, and the homing then runs on to 0.
        QTest::newRow("position request reports the axis on its way")
            << QByteArray("<getPos;>") << Positions(650, 0, 0, 0, 0) << 0;
        // The stop sends one unrequested position packet, so the console learns where the axis
        // came to rest.
        QTest::newRow("e-stop stops the axis where it is")
            << QByteArray("<E_STOP_ON;>") << QByteArrayList{"<X_pos=650;>"} << 650;
        QTest::newRow("e-stop, then homing refused")
            << QByteArray("<E_STOP_ON;><X_goHOME;>")
            << QByteArrayList{"<X_pos=650;>", "<ERR emergency stop: X_goHOME refused;>"} << 650;
        QTest::newRow("setPos takes over the coordinate")
            << QByteArray("<X_setPos5;>") << QByteArrayList{} << 5;
        QTest::newRow("reset stops and zeroes") << QByteArray("<RESET;>") << QByteArrayList{} << 0;
    }
    void interruptedHoming() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArrayList, replies);
        QFETCH(int, finalPosition);
        Controller controller;
        controller.Receive("<X_setPos1000;><X_goHOME;>", 0ms);
        QCOMPARE(ToList(controller.Advance(300ms)),
                 (QByteArrayList{"<X_pos=900;>", "<X_pos=800;>", "<X_pos=700;>"}));
        QCOMPARE(ToList(controller.Receive(command.toStdString(), 350ms)), replies);
        // Long after homing would have ended: an axis that had not really stopped would have
        // reached 0 by now.
        controller.Advance(10s);
        QCOMPARE(controller.Position(Axis::X), finalPosition);
        QVERIFY(!controller.Moving(Axis::X));
    }

    // Whatever arrives on the line, the controller answers with whole packets and goes on.
    void arbitraryBytesGiveWellFormedPackets() {
        // Repeated characters are drawn more often, so frame marks and separators are frequent
        // enough to form many complete packets.
        static const char kAlphabet[] =
            "<<>>;;;=_-0159XYZABgetPosGET_ALLsetOutresetOutMIN_SPEEDgoHOME \r\n\x01\x98";
        // The fixed seed makes a failure repeatable.
        QRandomGenerator random(20240611);
        Controller controller;
        SimTime now{0};
        qint64 packets = 0;
        for (int batch = 0; batch < 4000; ++batch) {
            std::string bytes(static_cast<std::size_t>(random.bounded(1, 600)), '\0');
            for (char& c : bytes) {
                const int pick = random.bounded(0, 10);
                // About one byte in ten is any value from 0 to 255. The upper bound of bounded()
                // is exclusive, so the other branch never picks the terminating NUL of the
                // alphabet.
                c = pick == 0 ? static_cast<char>(random.bounded(0, 256))
                              : kAlphabet[random.bounded(0, int(sizeof kAlphabet) - 1)];
            }
            // Time moves on by 0 to 39 ms and never backwards.
            now += SimTime(random.bounded(0, 40));
            for (const std::string& packet : controller.Receive(bytes, now)) {
                QVERIFY(packet.size() >= 2);
                QCOMPARE(packet.front(), '<');
                QCOMPARE(packet.back(), '>');
                // The only ">" must be the last byte, or a receiver would end the packet early. A
                // "<" inside is allowed, as error replies echo it.
                QCOMPARE(packet.find('>'), packet.size() - 1);
                ++packets;
            }
        }
        // Without these two minimums the test would also pass if the input never formed a packet
        // and nothing was checked.
        QVERIFY(controller.PacketsHandled() > 1000);
        QVERIFY(packets > 1000);
    }
};

QTEST_GUILESS_MAIN(TestSimController)
#include "test_sim_controller.moc"
