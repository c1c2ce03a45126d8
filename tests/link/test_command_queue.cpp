// The order in which the commands of clicks reach the line: click order whatever order their
// pauses end in, one at a time, and the emergency stop's overtaking, which drops what is not
// on the line yet and never what is.

#include "link/command_queue.h"

#include <QTest>

using kavrel::CommandQueue;
using Outcome = CommandQueue::Outcome;

namespace {

// The texts of the commands that go on the line until none is due, each written whole.
QStringList Drain(CommandQueue& queue) {
    QStringList line;
    while (const CommandQueue::Command* next = queue.StartNext()) {
        line << QString::fromStdString(next->text);
        queue.Finish(Outcome::Written);
    }
    return line;
}

} // namespace

class TestCommandQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A click handled in the pause of another ends its own pause first: both go, oldest first;
    // a command still pausing holds back the ones behind it that were not released with it.
    void pausesEndingOutOfOrderKeepClickOrder() {
        CommandQueue queue;
        const auto a = queue.Add("a", true);
        const auto b = queue.Add("b", true);
        const auto c = queue.Add("c", true);
        queue.Release(b);
        QCOMPARE(Drain(queue), (QStringList{"a", "b"}));
        QCOMPARE(queue.TakeOutcome(a), Outcome::Written);
        QCOMPARE(queue.TakeOutcome(a), std::nullopt); // handed out once
        QCOMPARE(queue.TakeOutcome(c), std::nullopt); // still pausing
        queue.Release(c);
        QCOMPARE(Drain(queue), QStringList{"c"});
    }

    // The line carries one command at a time: the next only after the one on it has ended.
    void oneCommandOnTheLineAtATime() {
        CommandQueue queue;
        queue.Add("a", true);
        const auto b = queue.Add("b", false);
        queue.Release(b);
        QCOMPARE(queue.StartNext()->text, std::string("a"));
        QVERIFY(queue.StartNext() == nullptr);
        queue.Finish(Outcome::Failed);
        const CommandQueue::Command* next = queue.StartNext();
        QCOMPARE(next->text, std::string("b"));
        QVERIFY(!next->connected); // the window warns of the closed port in its turn
        queue.Finish(Outcome::Warned);
        QCOMPARE(queue.TakeOutcome(b), Outcome::Warned);
    }

    // The stop drops every command not on the line, pausing or due, oldest first, with what
    // their clicks changed to put back; the one on the line goes out whole, and the stop's
    // own command is the next. A pause that ends after the stop releases nothing that was
    // dropped, and nothing newer.
    void stopDropsWhatIsNotOnTheLine() {
        CommandQueue queue;
        QStringList undone;
        const auto a = queue.Add("a", true);
        const auto b = queue.Add("b", true, [&undone] { undone << "b"; });
        const auto c = queue.Add("c", true, [&undone] { undone << "c"; });
        queue.Release(b);
        QCOMPARE(queue.StartNext()->text, std::string("a"));
        const std::vector<CommandQueue::Command> dropped = queue.DropWaiting();
        QCOMPARE(dropped.size(), std::size_t(2));
        QCOMPARE(dropped[0].text, std::string("b"));
        QCOMPARE(dropped[1].text, std::string("c"));
        for (const CommandQueue::Command& command : dropped)
            command.undo();
        QCOMPARE(undone, (QStringList{"b", "c"}));
        QCOMPARE(queue.TakeOutcome(b), Outcome::Dropped);
        QCOMPARE(queue.TakeOutcome(c), Outcome::Dropped);
        const auto stop = queue.Add("stop", true);
        const auto later = queue.Add("later", true);
        queue.Release(c); // the dropped command's pause ends
        QVERIFY(queue.StartNext() == nullptr);
        queue.Release(stop);
        queue.Finish(Outcome::Written);
        QCOMPARE(queue.TakeOutcome(a), Outcome::Written);
        QCOMPARE(Drain(queue), QStringList{"stop"});
        QCOMPARE(queue.TakeOutcome(later), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestCommandQueue)
#include "test_command_queue.moc"
