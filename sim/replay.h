#pragma once
// The controller's side of a line record, played back without any I/O: what the console sends
// goes in with the time, the recorded replies come out when due, and every way the console
// departs from the record is kept as a difference. The simulator's loop drives it; tests drive
// it directly.
//
// The record's entries are taken in order. The sent entries (">") together are the stream of
// bytes the console is expected to send, however the line chunks them. A received entry ("<")
// goes out once every sent byte before it has been passed, as long after the moment the last
// sent entry before it was passed as it came after that entry in the record; received entries
// before the first sent one count from the start of the replay. Nothing is expected of the
// console before its first bytes, however late they come: the console may be started long
// after the simulator. Port events ("*") are skipped.
//
// Both streams are compared command by command. A command runs from a "<" to the next "<" (the
// frame to its ">" and what follows it, such as a CR LF); bytes before the first "<" are one of
// their own. A "<" starts the next command even after a frame that never got its ">": the
// console begins each command with one, so an unterminated command costs only itself (a
// controller would take the two as one packet).
//
// The console's command is matched, once its ">" has come (or the next "<", or the end), with the
// record's next command when it is the start of that one; else with one of the few passed since the
// last match (the console sent a command the record does not have, then the one it had been taken
// for) or of the few after the next (the console left the ones between out: they are passed now,
// their replies with them). A command that matches none of these is taken for the record's next
// one, which is passed and answered as if it had been sent: a wrong command is answered as the
// right one was, and an inserted one gets the answer of the command after it, which is not answered
// again when it comes. The later replies stay with their commands either way. Every match closes a
// stretch of unmatched commands on both sides, which is aligned so as to cost the fewest
// differences (a stretch too long for that is paired in order); so one inserted, missing, wrong or
// unterminated command costs one difference and no other.
//
// A difference is one of: a command of the record's that the console sent otherwise ("at T the
// record has the console send X, it sent Y"), or only the start of ("at T the console did not
// send" the rest); a command of the record's that the console did not send ("at T the console
// did not send X"); a command of the console's that the record does not have ("before T the
// console sent X, which the record does not have", or "after the end of the record the console
// sent X"). T is the time in the record of the entry where the record's command starts.

#include "link/line_record.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::sim {

using Micros = std::chrono::microseconds;

class Replay {
public:
    explicit Replay(std::vector<LineRecordEntry> entries);

    // What the console sent, at `now` since the start of the replay.
    void Receive(std::string_view bytes, Micros now);
    // The recorded replies due by `now`, run together in record order; empty when none is due.
    std::string Due(Micros now);
    // When the next reply is due, or nothing when the replay waits for the console or is done.
    std::optional<Micros> NextDue() const;
    // When the console's next expected bytes are due by the record, or nothing when no sent
    // entry waits or the console has not sent anything yet.
    std::optional<Micros> ExpectedAt() const;
    // Every entry played and every expected byte passed.
    bool Done() const { return next_ == entries_.size(); }

    // Ends the replay: the console's last command is compared, the unmatched commands on both
    // sides are aligned, and each of the record's commands not sent becomes a difference.
    void Finish();
    // The differences found so far, in the record's order; commands still unmatched when the
    // replay stops without Finish are not among them.
    const std::vector<std::string>& Differences() const { return differences_; }
    // How many of the record's sent entries have been passed so far, and how many it has.
    std::size_t Compared() const { return compared_; }
    std::size_t Commands() const { return commands_; }

private:
    // One of the record's commands: its bytes, the entry where it starts (for its time), and
    // where it lies in the stream of sent bytes.
    struct Command {
        std::string bytes;
        std::size_t entry = 0;
        std::size_t begin = 0;
    };

    void Advance(Micros now);
    void Take(char c);
    void Decide();
    void Pair(std::size_t command);
    void Complete();
    void Align(std::size_t end);
    void Wrong(const Command& command, const std::string& sent);
    void Extra(const std::string& sent, std::size_t before);
    void Missing(const Command& command);
    void Pass(std::size_t bytes) { passed_ = std::max(passed_, bytes); }
    static std::string Time(const LineRecordEntry& entry);
    static std::string Quoted(std::string_view bytes);

    std::vector<LineRecordEntry> entries_;
    std::vector<std::size_t> entryEnd_; // per entry, the sent bytes up to its end
    std::vector<Command> recorded_;
    std::size_t next_ = 0;   // the entry to play or pass next
    std::size_t passed_ = 0; // sent bytes of the record passed so far
    std::size_t cursor_ = 0; // the record's next command not yet passed
    // The record's commands up to `synced_` (exclusive) are aligned; the console's commands
    // since then that no match has closed yet wait in `unmatched_`.
    std::size_t synced_ = 0;
    std::vector<std::string> unmatched_;
    std::string current_;                   // the console's command being sent
    bool decided_ = false;                  // its frame has ended and it has been matched
    std::optional<std::size_t> pairedWith_; // the record's command it matched
    // `current_` is so far the start of the record's command `target_`: the record's command
    // still to be passed before it is matched, the one it matched after.
    bool following_ = false;
    std::size_t target_ = 0;
    bool started_ = false; // the console has sent something
    std::size_t compared_ = 0;
    std::size_t commands_ = 0;
    Micros anchorAt_{0};       // when the last sent entry was passed in the replay
    Micros anchorRecorded_{0}; // its time in the record
    std::vector<std::string> differences_;
};

} // namespace kavrel::sim
