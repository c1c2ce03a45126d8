#include "sim/replay.h"

#include <cstdio>

namespace kavrel::sim {

namespace {

// How many of the record's commands a command of the console's is looked for among, behind and
// ahead of the record's next one: as far as a stretch of inserted or left-out commands is
// recognised as one.
constexpr std::size_t kReach = 16;
// A stretch of unmatched commands larger than this (console's times record's) is paired in
// order instead of aligned, so a console that sends something else altogether costs no more
// than linear time and memory.
constexpr std::size_t kMaxAlignCells = 1 << 18;

std::size_t SharedStart(std::string_view a, std::string_view b) {
    const auto parted = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(parted.first - a.begin());
}

} // namespace

Replay::Replay(std::vector<LineRecordEntry> entries) : entries_(std::move(entries)) {
    std::size_t sent = 0;
    entryEnd_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const LineRecordEntry& entry = entries_[i];
        if (entry.direction == LineDirection::Sent) {
            ++commands_;
            for (const char c : entry.bytes) {
                if (c == '<' || recorded_.empty()) recorded_.push_back({{}, i, sent});
                recorded_.back().bytes += c;
                ++sent;
            }
        }
        entryEnd_.push_back(sent);
    }
    Advance(Micros(0));
}

std::string Replay::Quoted(std::string_view bytes) {
    std::string text = "\"";
    AppendEscaped(text, bytes);
    return text + "\"";
}

std::string Replay::Time(const LineRecordEntry& entry) {
    char time[48];
    std::snprintf(time, sizeof time, "%lld.%03lld ms", static_cast<long long>(entry.micros / 1000),
                  static_cast<long long>(entry.micros % 1000));
    return time;
}

void Replay::Advance(Micros now) {
    while (next_ < entries_.size()) {
        const LineRecordEntry& entry = entries_[next_];
        if (entry.direction == LineDirection::Received) return; // goes out when due
        if (entry.direction == LineDirection::Sent) {
            if (passed_ < entryEnd_[next_]) return;
            anchorAt_ = now;
            anchorRecorded_ = Micros(entry.micros);
            ++compared_;
        }
        ++next_;
    }
}

void Replay::Receive(std::string_view bytes, Micros now) {
    if (bytes.empty()) return;
    if (!started_) {
        // The record's times count from the console's first command from here on.
        started_ = true;
        if (!Done() && entries_[next_].direction == LineDirection::Sent) {
            anchorAt_ = now;
            anchorRecorded_ = Micros(entries_[next_].micros);
        }
    }
    for (const char c : bytes)
        Take(c);
    Advance(now);
}

void Replay::Take(char c) {
    if (c == '<' && !current_.empty()) Complete();
    if (current_.empty()) {
        target_ = cursor_;
        following_ = cursor_ < recorded_.size();
    }
    current_ += c;
    if (following_) {
        const Command& command = recorded_[target_];
        following_ =
            current_.size() <= command.bytes.size() && command.bytes[current_.size() - 1] == c;
        if (following_ && target_ == cursor_) {
            Pass(command.begin + current_.size());
            if (decided_ && current_.size() == command.bytes.size()) ++cursor_;
        }
    }
    if (!decided_ && c == '>') Decide();
}

void Replay::Decide() {
    decided_ = true;
    if (following_) return Pair(cursor_);
    // Only a whole frame is looked for elsewhere: a command cut before its ">" is the record's
    // next one or none.
    if (current_.back() == '>') {
        const auto starts = [this](std::size_t i) {
            return std::string_view(recorded_[i].bytes).starts_with(current_);
        };
        // The console sent, after commands the record does not have, the one that a command
        // of them was taken for.
        for (std::size_t i = cursor_; i > synced_ && cursor_ - i < kReach;)
            if (starts(--i)) return Pair(i);
        // The console left the commands out up to this one.
        for (std::size_t i = cursor_ + 1; i < recorded_.size() && i - cursor_ <= kReach; ++i)
            if (starts(i)) return Pair(i);
    }
    // Taken for the record's next command, which is passed as if it had been sent.
    following_ = false;
    if (cursor_ < recorded_.size()) {
        Pass(recorded_[cursor_].begin + recorded_[cursor_].bytes.size());
        ++cursor_;
    }
}

void Replay::Pair(std::size_t command) {
    Align(command);
    synced_ = command + 1;
    pairedWith_ = command;
    target_ = command;
    following_ = command >= cursor_;
    if (!following_) return; // passed already, its replies gone out
    cursor_ = command;
    Pass(recorded_[command].begin + current_.size());
    if (current_.size() == recorded_[command].bytes.size()) ++cursor_;
}

void Replay::Complete() {
    if (!decided_) Decide();
    if (pairedWith_) {
        const Command& command = recorded_[*pairedWith_];
        if (current_ != command.bytes) Wrong(command, current_);
        // Its end never came (a frame cut short, a CR LF left out): it is passed now.
        if (*pairedWith_ == cursor_) {
            Pass(command.begin + command.bytes.size());
            ++cursor_;
        }
    } else {
        unmatched_.push_back(current_);
    }
    current_.clear();
    decided_ = false;
    pairedWith_.reset();
    following_ = false;
}

void Replay::Wrong(const Command& command, const std::string& sent) {
    const std::string at = "at " + Time(entries_[command.entry]);
    if (std::string_view(command.bytes).starts_with(sent)) {
        differences_.push_back(at + " the console did not send " +
                               Quoted(std::string_view(command.bytes).substr(sent.size())));
    } else {
        differences_.push_back(at + " the record has the console send " + Quoted(command.bytes) +
                               ", it sent " + Quoted(sent));
    }
}

void Replay::Extra(const std::string& sent, std::size_t before) {
    if (before == recorded_.size()) {
        differences_.push_back("after the end of the record the console sent " + Quoted(sent));
    } else {
        differences_.push_back("before " + Time(entries_[recorded_[before].entry]) +
                               " the console sent " + Quoted(sent) +
                               ", which the record does not have");
    }
}

void Replay::Missing(const Command& command) {
    differences_.push_back("at " + Time(entries_[command.entry]) + " the console did not send " +
                           Quoted(command.bytes));
}

void Replay::Align(std::size_t end) {
    const std::size_t sent = unmatched_.size();
    const std::size_t recorded = end - synced_;
    const auto record = [this](std::size_t j) -> const Command& { return recorded_[synced_ + j]; };
    if ((sent + 1) * (recorded + 1) > kMaxAlignCells) {
        const std::size_t paired = std::min(sent, recorded);
        for (std::size_t k = 0; k < paired; ++k)
            if (unmatched_[k] != record(k).bytes) Wrong(record(k), unmatched_[k]);
        for (std::size_t k = paired; k < recorded; ++k)
            Missing(record(k));
        for (std::size_t k = paired; k < sent; ++k)
            Extra(unmatched_[k], end);
        unmatched_.clear();
        return;
    }
    // The fewest differences for aligning the console's commands from i on with the record's
    // from j on; among equals, the most bytes shared by the commands paired, so that a wrong
    // command is paired with the one it resembles.
    struct Cost {
        std::size_t differences = 0;
        std::size_t shared = 0;
        bool operator<(const Cost& other) const {
            return differences != other.differences ? differences < other.differences
                                                    : shared > other.shared;
        }
    };
    const std::size_t width = recorded + 1;
    std::vector<Cost> cost((sent + 1) * width);
    const auto at = [&](std::size_t i, std::size_t j) -> Cost& { return cost[i * width + j]; };
    const auto paired = [&](std::size_t i, std::size_t j) {
        const Cost& rest = at(i + 1, j + 1);
        return Cost{rest.differences + (unmatched_[i] == record(j).bytes ? 0 : 1),
                    rest.shared + SharedStart(unmatched_[i], record(j).bytes)};
    };
    const auto skipped = [](const Cost& rest) { return Cost{rest.differences + 1, rest.shared}; };
    for (std::size_t i = sent + 1; i-- > 0;) {
        for (std::size_t j = width; j-- > 0;) {
            if (i == sent && j == recorded) continue;
            Cost best = i < sent ? skipped(at(i + 1, j)) : skipped(at(i, j + 1));
            if (i < sent && j < recorded)
                best = std::min({best, skipped(at(i, j + 1)), paired(i, j)});
            at(i, j) = best;
        }
    }
    for (std::size_t i = 0, j = 0; i < sent || j < recorded;) {
        const Cost& here = at(i, j);
        const auto same = [&here](const Cost& c) { return !(c < here) && !(here < c); };
        if (i < sent && j < recorded && same(paired(i, j))) {
            if (unmatched_[i] != record(j).bytes) Wrong(record(j), unmatched_[i]);
            ++i;
            ++j;
        } else if (j < recorded && same(skipped(at(i, j + 1)))) {
            Missing(record(j++));
        } else {
            Extra(unmatched_[i++], synced_ + j);
        }
    }
    unmatched_.clear();
}

std::optional<Micros> Replay::NextDue() const {
    if (Done() || entries_[next_].direction != LineDirection::Received) return std::nullopt;
    return anchorAt_ + (Micros(entries_[next_].micros) - anchorRecorded_);
}

std::optional<Micros> Replay::ExpectedAt() const {
    if (!started_ || Done() || entries_[next_].direction != LineDirection::Sent)
        return std::nullopt;
    return anchorAt_ + (Micros(entries_[next_].micros) - anchorRecorded_);
}

std::string Replay::Due(Micros now) {
    std::string out;
    for (std::optional<Micros> due; (due = NextDue()) && *due <= now;) {
        out += entries_[next_].bytes;
        ++next_;
        // Sent entries the console has passed already are passed now, in the record's order.
        Advance(now);
    }
    return out;
}

void Replay::Finish() {
    if (!current_.empty()) Complete();
    Align(recorded_.size());
    synced_ = recorded_.size();
    next_ = entries_.size();
}

} // namespace kavrel::sim
