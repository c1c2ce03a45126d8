#pragma once
// The commands of the operator's clicks on their way to the line. Every command waits a pause
// before it goes out, and clicks handled during a pause run nested in it and may end their own
// pause first; the queue keeps the line in the order of the clicks all the same: a command whose
// pause ends makes every command before it due as well, and due commands go on the line one at a
// time, oldest first. Engaging the emergency stop overtakes them: every command not yet on the
// line is dropped, the one on the line goes out whole (a controller that got half a frame and
// then another frame might read neither), and the stop's own command is the next.
//
// The queue decides the order only; the window pauses, writes and waits (console/form_link.cpp).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class CommandQueue {
public:
    enum class Outcome {
        Written, // the line took it whole
        Failed,  // its write failed
        Warned,  // the port was closed at the click: the operator was told, nothing written
        Dropped, // the emergency stop overtook it before it reached the line
    };

    struct Command {
        std::uint64_t ticket = 0;
        std::string text;       // the command's bytes, code page 1251
        bool connected = false; // whether the port was open at the click
        // Puts back what the click changed before it sent (an output box's tick), run when the
        // command is dropped.
        std::function<void()> undo;
    };

    // A command whose pause begins: its ticket, larger than every earlier one.
    std::uint64_t Add(std::string text, bool connected, std::function<void()> undo = {});

    // The pause of ticket has ended: it and every command before it that still pauses become
    // due. Nothing for a ticket that is due already, on the line, ended or dropped.
    void Release(std::uint64_t ticket);

    // The oldest due command, now on the line, when none is on it; no value when a command is
    // on the line or none is due.
    const Command* StartNext();
    // The command on the line, if any.
    const Command* OnLine() const;
    // The command on the line has ended with outcome (not Dropped); nothing when none is on it.
    void Finish(Outcome outcome);

    // The emergency stop: every command not on the line, pausing or due, is dropped (its outcome
    // Dropped), and is returned, oldest first, for its undo and the logs.
    std::vector<Command> DropWaiting();

    // The outcome of ticket once it has one, handed out once; no value before, and after.
    std::optional<Outcome> TakeOutcome(std::uint64_t ticket);

private:
    struct Entry {
        Command command;
        bool due = false;
    };
    std::deque<Entry> waiting_;   // pausing and due, in ticket order; the due ones lead
    std::optional<Entry> onLine_; // the command on the line
    std::map<std::uint64_t, Outcome> outcomes_;
    std::uint64_t lastTicket_ = 0;
};

} // namespace kavrel
