#pragma once
// The controller's side of a line record, played back without any I/O: what the console sends
// goes in with the time, the recorded replies come out when due, and every way the console
// departs from the record is kept as a difference. The simulator's loop drives it; tests drive
// it directly.
//
// The record's entries are taken in order. A run of sent entries (">") is what the console is
// expected to send next: its bytes are compared as one stream, however the line chunks them.
// A received entry ("<") goes out once every sent entry before it has been matched, as long
// after the moment the last of them was matched as it came after that entry in the record;
// received entries before the first sent one count from the start of the replay. Nothing is
// expected of the console before its first bytes, however late they come: the console may be
// started long after the simulator. Port events ("*") are skipped.
//
// A difference is kept when the console's bytes differ from the expected ones (the frame in
// which they part, from "<" to ">", is dropped on both sides, and the replay goes on with the
// bytes after it on both), when the console sends bytes after the record's last sent entry has
// been matched, and, at Finish, for every sent entry not matched.

#include "link/line_record.h"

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
    // Every entry played and every expected byte matched.
    bool Done() const { return next_ == entries_.size(); }

    // Ends the replay: each sent entry not yet matched becomes a difference.
    void Finish();
    const std::vector<std::string>& Differences() const { return differences_; }
    // How many of the record's sent entries have been compared so far, and how many it has.
    std::size_t Compared() const { return compared_; }
    std::size_t Commands() const { return commands_; }

private:
    void SkipEvents();
    void Match(Micros now);
    void Matched(Micros now);
    void Mismatch(Micros now);
    bool SkipWrongFrame(); // true once the console's wrong frame has ended
    static std::string Quoted(std::string_view bytes);
    static std::string At(const LineRecordEntry& entry);

    std::vector<LineRecordEntry> entries_;
    std::size_t next_ = 0;    // the entry to play or match next
    std::size_t matched_ = 0; // bytes of entries_[next_] matched so far, when it is a sent one
    std::string unmatched_;   // what the console sent and the replay has not compared yet
    bool started_ = false;    // the console has sent something
    // The frame in which the console's bytes parted from the record, until the console's
    // frame has ended.
    struct WrongFrame {
        std::string at;       // the entry's time, as a difference says it
        std::string expected; // the recorded frame
        std::string sent;     // the console's frame so far
    };
    std::optional<WrongFrame> wrong_;
    std::size_t compared_ = 0;
    std::size_t commands_ = 0;
    Micros anchorAt_{0};       // when the last sent entry was matched in the replay
    Micros anchorRecorded_{0}; // its time in the record
    std::vector<std::string> differences_;
};

} // namespace kavrel::sim
