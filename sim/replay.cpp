#include "sim/replay.h"

#include <algorithm>
#include <cstdio>

namespace kavrel::sim {

Replay::Replay(std::vector<LineRecordEntry> entries) : entries_(std::move(entries)) {
    commands_ = static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const LineRecordEntry& entry) {
            return entry.direction == LineDirection::Sent;
        }));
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
    ++compared_;
    matched_ = 0;
    SkipEvents();
}

bool Replay::SkipWrongFrame() {
    const std::size_t end = unmatched_.find('>');
    wrong_->sent.append(unmatched_, 0, end == std::string::npos ? unmatched_.size() : end + 1);
    unmatched_.erase(0, end == std::string::npos ? unmatched_.size() : end + 1);
    if (end == std::string::npos) return false;
    differences_.push_back(wrong_->at + " the record has the console send " +
                           Quoted(wrong_->expected) + ", it sent " + Quoted(wrong_->sent));
    wrong_.reset();
    return true;
}

void Replay::Mismatch(Micros now) {
    const LineRecordEntry& entry = entries_[next_];
    const std::string_view bytes = entry.bytes;
    // The frame in which the bytes part: from its "<" (or the entry's start) to its ">" (or the
    // entry's end), on both sides; the bytes before the mismatch are the same on both.
    const std::size_t open = bytes.substr(0, matched_).rfind('<');
    const std::size_t frame = open == std::string_view::npos ? 0 : open;
    const std::size_t close = bytes.find('>', matched_);
    const std::size_t end = close == std::string_view::npos ? bytes.size() : close + 1;
    wrong_ = WrongFrame{At(entry), std::string(bytes.substr(frame, end - frame)),
                        std::string(bytes.substr(frame, matched_ - frame))};
    matched_ = end;
    if (matched_ == bytes.size()) Matched(now);
}

void Replay::Match(Micros now) {
    while (!unmatched_.empty()) {
        if (wrong_ && !SkipWrongFrame()) return;
        if (unmatched_.empty()) return;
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
        std::size_t same = 0;
        while (same < n && unmatched_[same] == expected[same])
            ++same;
        unmatched_.erase(0, same);
        matched_ += same;
        if (same < n) {
            Mismatch(now);
        } else if (matched_ == entry.bytes.size()) {
            Matched(now);
        }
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
    if (wrong_) {
        differences_.push_back(wrong_->at + " the record has the console send " +
                               Quoted(wrong_->expected) + ", it sent " +
                               Quoted(wrong_->sent + unmatched_));
        wrong_.reset();
        unmatched_.clear();
    }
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
