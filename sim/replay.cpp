#include "sim/replay.h"

#include <algorithm>
#include <cstdio>

namespace kavrel::sim {

Replay::Replay(std::vector<LineRecordEntry> entries) : entries_(std::move(entries)) {
    SkipEvents();
}

void Replay::SkipEvents() {
    while (next_ < entries_.size() && entries_[next_].direction == LineDirection::Event)
        ++next_;
}

std::string Replay::Quoted(std::string_view bytes) {
    std::string text = "\"";
    AppendEscaped(text, bytes);
    return text + "\"";
}

std::string Replay::At(const LineRecordEntry& entry) {
    char time[48];
    std::snprintf(time, sizeof time, "%lld.%03lld ms", static_cast<long long>(entry.micros / 1000),
                  static_cast<long long>(entry.micros % 1000));
    return std::string("at ") + time;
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
    unmatched_.append(bytes);
    Match(now);
}

void Replay::Matched(Micros now) {
    anchorAt_ = now;
    anchorRecorded_ = Micros(entries_[next_].micros);
    ++next_;
    matched_ = 0;
    SkipEvents();
}

void Replay::Match(Micros now) {
    while (!unmatched_.empty()) {
        if (Done()) {
            differences_.push_back("after the end of the record the console sent " +
                                   Quoted(unmatched_));
            unmatched_.clear();
            return;
        }
        const LineRecordEntry& entry = entries_[next_];
        if (entry.direction != LineDirection::Sent) return; // a reply is still to go out
        const std::string_view expected = std::string_view(entry.bytes).substr(matched_);
        const std::size_t n = std::min(expected.size(), unmatched_.size());
        if (unmatched_.compare(0, n, expected, 0, n) != 0) {
            differences_.push_back(At(entry) + " the record has the console send " +
                                   Quoted(expected) + ", it sent " + Quoted(unmatched_));
            unmatched_.clear();
            Matched(now);
            return;
        }
        unmatched_.erase(0, n);
        matched_ += n;
        if (matched_ == entry.bytes.size()) Matched(now);
    }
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
        SkipEvents();
        // Bytes the console sent before this reply went out are compared now.
        if (!unmatched_.empty()) Match(now);
    }
    return out;
}

void Replay::Finish() {
    for (; next_ < entries_.size(); ++next_) {
        const LineRecordEntry& entry = entries_[next_];
        if (entry.direction != LineDirection::Sent) continue;
        const std::string_view missing = std::string_view(entry.bytes).substr(matched_);
        std::string text = At(entry) + " the console did not send " + Quoted(missing);
        if (!unmatched_.empty()) text += ", it sent " + Quoted(unmatched_);
        differences_.push_back(text);
        unmatched_.clear();
        matched_ = 0;
    }
    if (!unmatched_.empty())
        differences_.push_back("after the end of the record the console sent " +
                               Quoted(unmatched_));
    unmatched_.clear();
}

} // namespace kavrel::sim
