// The fault script's reading, and the controller's parts that the script drives: inputs that
// switch by themselves and homing timed by the speed sent.

#include "sim/script.h"

#include <QTest>

#include <stdexcept>

using namespace kavrel::sim;

// Lets Script be stored in a QVariant, which addColumn<Script> and QFETCH rely on. The macro has
// to stand at global scope, outside any namespace, and before the first use as a column type.
Q_DECLARE_METATYPE(kavrel::sim::Script)

namespace {

// A timed event sets the first member and leaves the command empty; After() does the reverse with
// nullopt. Both take milliseconds, while the script text is in seconds.
ScriptEvent At(int ms, ScriptAction action) { return {SimTime(ms), {}, SimTime(0), action}; }
ScriptEvent After(std::string command, int ms, ScriptAction action) {
    return {std::nullopt, std::move(command), SimTime(ms), action};
}
// The last member is the hang-up's duration. An input has none, so it is zero here, just as
// Hangup() fills in input 0 and false; statements() compares events by ==, so unused members need
// agreed values.
ScriptAction Input(int n, bool on) { return {ScriptAction::Kind::Input, n, on, SimTime(0)}; }
// The ten reports of a one-second homing from 1000 to 0.
QByteArrayList OneSecondFrom1000() {
    QByteArrayList reports;
    // Each entry is "due time:position": k = 1 gives "100:900" and k = 10 gives "1000:0".
    for (int k = 1; k <= 10; ++k)
        reports << QByteArray::number(k * 100) + ":" + QByteArray::number(1000 - k * 100);
    return reports;
}

ScriptAction Hangup(int ms) { return {ScriptAction::Kind::Hangup, 0, false, SimTime(ms)}; }

} // namespace

class TestSimScript : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected Script lists its members in the order events, reply rules, homing speed
    // parameter.
    void statements_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Script>("script");
        QTest::newRow("empty, comments and blanks")
            << QByteArray("# nothing\n\n   \t\n") << Script{};
        // Fractions of a second become milliseconds: 2.5 is expected as 2500.
        QTest::newRow("timed input")
            << QByteArray("at 2.5 input 3 on\n") << Script{{At(2500, Input(3, true))}, {}, {}};
        QTest::newRow("triggered input with a comment")
            << QByteArray("after X_goHOME 0.25 input 16 off  # end stop\n")
            << Script{{After("X_goHOME", 250, Input(16, false))}, {}, {}};
        // The line ends in CRLF, and the carriage return must not spoil the number before it.
        QTest::newRow("timed hang-up")
            << QByteArray("at 10 hangup 3\r\n") << Script{{At(10000, Hangup(3000))}, {}, {}};
        // The text has no line end at all, so the last line must be read without one; a delay of 0
        // is valid.
        QTest::newRow("triggered hang-up") << QByteArray("after setOut1 0 hangup 0.5")
                                           << Script{{After("setOut1", 0, Hangup(500))}, {}, {}};
        // Only "late" carries a time, 1.5 s as 1500 ms; the other faults leave it at zero. The
        // rules are expected in the order written, which matters because RuleFor() takes the first
        // that fits.
        QTest::newRow("reply rules")
            << QByteArray("reply getPos late 1.5\nreply GET_ALL missing\nreply setOut error\n"
                          "reply X_setPos garbage\n")
            << Script{{},
                      {{"getPos", ReplyFault::Late, SimTime(1500)},
                       {"GET_ALL", ReplyFault::Missing, SimTime(0)},
                       {"setOut", ReplyFault::Error, SimTime(0)},
                       {"X_setPos", ReplyFault::Garbage, SimTime(0)}},
                      {}};
        // The parameter is optional in the statement, and leaving it out yields MIN_SPEED, not an
        // unset homingSpeed. Unset is what scripts without the statement give.
        QTest::newRow("homing speed, default parameter")
            << QByteArray("homing speed\n") << Script{{}, {}, std::string("MIN_SPEED")};
        // The literal is split after the mark because a hex escape takes every hex digit that
        // follows: in one piece, the "a" of "at" would become part of \xBF.
        QTest::newRow("a byte-order mark in front") << QByteArray("\xEF\xBB\xBF"
                                                                  "at 2.5 input 3 on\n")
                                                    << Script{{At(2500, Input(3, true))}, {}, {}};
        QTest::newRow("homing speed, named parameter")
            << QByteArray("homing speed setSpeed\n") << Script{{}, {}, std::string("setSpeed")};
    }
    void statements() {
        QFETCH(QByteArray, text);
        QFETCH(Script, script);
        const Script read = ParseScript(text.toStdString());
        QVERIFY(read.events == script.events);
        QVERIFY(read.replies == script.replies);
        QCOMPARE(read.homingSpeed, script.homingSpeed);
    }

    // The reason is the whole exception text, line number included, so rewording a message in the
    // parser means changing its row here.
    void malformed_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown statement")
            << QByteArray("when 1 input 1 on") << "line 1: not a statement: \"when\"";
        QTest::newRow("time in words")
            << QByteArray("\nat soon input 1 on") << "line 2: not a number of seconds: \"soon\"";
        QTest::newRow("negative time")
            << QByteArray("at -1 input 1 on") << "line 1: not a number of seconds: \"-1\"";
        QTest::newRow("no action") << QByteArray("at 1") << "line 1: no action";
        QTest::newRow("unknown action")
            << QByteArray("at 1 explode") << "line 1: not an action: \"explode\"";
        QTest::newRow("input out of range")
            << QByteArray("at 1 input 0 on") << "line 1: not an input from 1 to 16: \"0\"";
        QTest::newRow("input state unknown")
            << QByteArray("at 1 input 2 high") << "line 1: not \"on\" or \"off\": \"high\"";
        QTest::newRow("input without state")
            << QByteArray("at 1 input 2")
            << "line 1: \"input\" takes an input and \"on\" or \"off\"";
        QTest::newRow("hang-up without time")
            << QByteArray("at 1 hangup")
            << "line 1: \"hangup\" takes the seconds until the line is back";
        // The word after the command is always read as the delay, so a forgotten time is reported
        // through the word that took its place.
        QTest::newRow("after without time")
            << QByteArray("after getPos input") << "line 1: not a number of seconds: \"input\"";
        QTest::newRow("unknown fault")
            << QByteArray("reply getPos slow")
            << "line 1: not a fault (late, missing, error, garbage): \"slow\"";
        QTest::newRow("late without delay")
            << QByteArray("reply getPos late") << "line 1: \"late\" takes the seconds of the delay";
        QTest::newRow("words after a fault")
            << QByteArray("reply getPos missing twice") << "line 1: nothing may follow \"missing\"";
        QTest::newRow("homing without speed")
            << QByteArray("homing fast")
            << "line 1: \"homing\" takes \"speed\" and at most a parameter";
    }
    void malformed() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        try {
            ParseScript(text.toStdString());
            // Reached only when ParseScript accepted the text. An exception of another type is not
            // caught below.
            QFAIL("no exception");
        } catch (const std::invalid_argument& failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), reason);
        }
    }

    // A rule names a command: the item itself, or the command followed by its value; the first
    // rule that names the item's command applies.
    void replyRuleForItem_data() {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("fault"); // -1: no rule
        // The narrower rule comes first. In the reverse order "setOut" would also fit setOut1,
        // reading the 1 as its value, and the first row would get "missing".
        const QByteArray outputs = "reply setOut1 error\nreply setOut missing\n";
        const int error = int(ReplyFault::Error);
        const int missing = int(ReplyFault::Missing);
        QTest::newRow("the output named") << outputs << QByteArray("setOut1") << error;
        QTest::newRow("output 12 is not output 1") << outputs << QByteArray("setOut12") << missing;
        // A rule name ending in a digit must not match when more digits follow. Without the
        // broader "setOut" rule to fall back on, the item has no rule at all.
        QTest::newRow("output 10 is not output 1")
            << QByteArray("reply setOut1 error\n") << QByteArray("setOut10") << -1;
        QTest::newRow("every output") << outputs << QByteArray("setOut2") << missing;
        QTest::newRow("another command") << outputs << QByteArray("getPos") << -1;
        // What follows the command must be a value; "ition" is not one, so getPosition counts as a
        // different command.
        QTest::newRow("a longer name")
            << QByteArray("reply getPos error\n") << QByteArray("getPosition") << -1;
        QTest::newRow("a parameter with its value")
            << QByteArray("reply X_setPos garbage\n") << QByteArray("X_setPos1200")
            << int(ReplyFault::Garbage);
        QTest::newRow("a negative value") << QByteArray("reply X_setPos garbage\n")
                                          << QByteArray("X_setPos-5") << int(ReplyFault::Garbage);
        // The rest, "_SPEED250", ends in a number but does not start as one, so X_MIN does not
        // fit.
        QTest::newRow("part of a name")
            << QByteArray("reply X_MIN error\n") << QByteArray("X_MIN_SPEED250") << -1;
    }
    void replyRuleForItem() {
        QFETCH(QByteArray, rules);
        QFETCH(QByteArray, item);
        QFETCH(int, fault);
        const Script script = ParseScript(rules.toStdString());
        // RuleFor() returns null when nothing fits, which is turned into the -1 of the table.
        const ReplyRule* rule = script.RuleFor(item.toStdString());
        QCOMPARE(rule ? int(rule->fault) : -1, fault);
    }

    // A forced input holds against its output until forced otherwise; a change reports once.
    void forcedInputs() {
        Controller controller;
        // The change is reported because input 1 starts out off; forcing the same state again
        // returns nothing.
        QVERIFY(controller.ForceInput(1, true, SimTime(0)).has_value());
        QVERIFY(!controller.ForceInput(1, true, SimTime(0)).has_value()); // no change
        // Switching the output off and on produces no report, since the forced input does not
        // move. It leaves the output on, which the last check needs to show that forcing the input
        // off does not touch the output.
        QVERIFY(controller.Receive("<resetOut1;><setOut1;>", SimTime(0)).empty());
        QVERIFY(controller.Input(1));
        QVERIFY(controller.ForceInput(1, false, SimTime(0)).has_value());
        QVERIFY(!controller.Input(1));
        QVERIFY(controller.Output(1));
    }

    // Each row: the speed stored, the start position, the homing's reports.
    void homingFromSpeed_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArrayList>("reports"); // X_pos values with their due times
        // 1000 units at 4000 per second take 250 ms. Reports come every 100 ms, 400 units apart,
        // giving 600 and 200; the last step lasts 50 ms and covers the remaining 200.
        QTest::newRow("250 ms: two full steps and a short last one")
            << QByteArray("<X_MIN_SPEED4000;X_setPos1000;>")
            << QByteArrayList{"100:600", "200:200", "250:0"};
        QTest::newRow("no speed sent: one second")
            << QByteArray("<X_setPos1000;>") << OneSecondFrom1000();
        // A stored zero gives no usable duration, so the result must equal that of a speed never
        // sent.
        QTest::newRow("speed 0: one second")
            << QByteArray("<X_MIN_SPEED0;X_setPos1000;>") << OneSecondFrom1000();
    }
    void homingFromSpeed() {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArrayList, reports);
        Controller controller;
        // The name is given without the axis, while the message carries it as X_MIN_SPEED.
        controller.SetHomingSpeedParam("MIN_SPEED");
        controller.Receive(setup.toStdString(), SimTime(0));
        controller.Receive("<X_goHOME;>", SimTime(0));
        for (const QByteArray& report : reports) {
            const QList<QByteArray> parts = report.split(':');
            const SimTime due(parts[0].toInt());
            // NextDue() is asked before Advance() moves the time on, so that a report due earlier
            // or later than expected shows up. Homing starts at time 0, so due times are also the
            // time elapsed.
            QCOMPARE(controller.NextDue(), std::optional<SimTime>(due));
            // Exactly one message may come per step; a second one at the same moment fails the
            // comparison.
            QCOMPARE(controller.Advance(due),
                     std::vector<std::string>{"<X_pos=" + parts[1].toStdString() + ";>"});
        }
        QVERIFY(!controller.Moving(kavrel::Axis::X));
    }
};

// No application object is created: the tests pass every time in as an argument and need no event
// loop.
QTEST_APPLESS_MAIN(TestSimScript)
#include "test_sim_script.moc"
