#include "link/receive_log_store.h"

#include <algorithm>
#include <cstring>

namespace kavrel {

ReceiveLogStore::ReceiveLogStore() { index_.push_back(0); }

// A text without CR, as the window's joined lines are, is stored as it stands with one LF
// after it, its lines then counted by their LFs: a flood's thousands of short lines cost a
// copy of their bytes and a memchr each, not a copy and a search byte by byte each.
void ReceiveLogStore::Append(std::string_view text) {
    if (!text.empty() && std::memchr(text.data(), '\r', text.size()))
        AppendSplit(text);
    else
        AppendWhole(text);
    DropOldLines();
}

void ReceiveLogStore::AppendWhole(std::string_view text) {
    const std::int64_t start = bytesEnd_;
    Store(text);
    std::size_t begin = 0;
    while (begin < text.size()) {
        const void* found = std::memchr(text.data() + begin, '\n', text.size() - begin);
        if (!found) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        begin = at + 1;
        if (++endLine_ % kIndexStep == 0)
            index_.push_back(start + static_cast<std::int64_t>(begin));
    }
    lastBegin_ = start + static_cast<std::int64_t>(begin);
    EndNewestLine();
}

void ReceiveLogStore::AppendSplit(std::string_view text) {
    std::size_t begin = 0;
    for (;;) {
        // One pass over the bytes: find_first_of would search its set once for every byte.
        const std::size_t end = static_cast<std::size_t>(
            std::find_if(text.begin() + static_cast<std::ptrdiff_t>(begin), text.end(),
                         [](char c) { return c == '\r' || c == '\n'; }) -
            text.begin());
        lastBegin_ = bytesEnd_;
        Store(text.substr(begin, end - begin));
        EndNewestLine();
        if (end == text.size()) break;
        begin = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

void ReceiveLogStore::Clear() {
    std::deque<std::unique_ptr<char[]>>().swap(blocks_);
    firstBlock_ = bytesEnd_ = firstByte_ = lastBegin_ = 0;
    firstLine_ = endLine_ = 0;
    index_.assign(1, 0);
    indexBase_ = 0;
}

void ReceiveLogStore::SetBudget(std::int64_t bytes) {
    budget_ = std::max<std::int64_t>(0, bytes);
    DropOldLines();
}

std::string ReceiveLogStore::Text() const {
    return LineCount() == 0 ? std::string() : Bytes(firstByte_, bytesEnd_ - 1);
}

// Appends bytes to the newest line, filling the last block and starting new ones.
void ReceiveLogStore::Store(std::string_view bytes) {
    while (!bytes.empty()) {
        if (bytesEnd_ == (firstBlock_ + static_cast<std::int64_t>(blocks_.size())) * kBlockSize)
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        const std::int64_t offset = bytesEnd_ % kBlockSize;
        const std::size_t count =
            std::min(bytes.size(), static_cast<std::size_t>(kBlockSize - offset));
        std::memcpy(blocks_.back().get() + offset, bytes.data(), count);
        bytesEnd_ += static_cast<std::int64_t>(count);
        bytes.remove_prefix(count);
    }
}

void ReceiveLogStore::EndNewestLine() {
    Store("\n");
    if (++endLine_ % kIndexStep == 0) index_.push_back(bytesEnd_);
}

std::int64_t ReceiveLogStore::FindBreak(std::int64_t from) const {
    while (from < bytesEnd_) {
        const char* block =
            blocks_[static_cast<std::size_t>(from / kBlockSize - firstBlock_)].get();
        const std::int64_t offset = from % kBlockSize;
        const std::int64_t length = std::min(kBlockSize, bytesEnd_ - (from - offset)) - offset;
        if (const void* found = std::memchr(block + offset, '\n', static_cast<std::size_t>(length)))
            return from + (static_cast<const char*>(found) - (block + offset));
        from += length;
    }
    return bytesEnd_;
}

std::string ReceiveLogStore::Bytes(std::int64_t begin, std::int64_t end) const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, end - begin)));
    while (begin < end) {
        const char* block =
            blocks_[static_cast<std::size_t>(begin / kBlockSize - firstBlock_)].get();
        const std::int64_t offset = begin % kBlockSize;
        const std::int64_t length = std::min(kBlockSize - offset, end - begin);
        bytes.append(block + offset, static_cast<std::size_t>(length));
        begin += length;
    }
    return bytes;
}

std::int64_t ReceiveLogStore::CountBreaks(std::int64_t begin, std::int64_t end) const {
    std::int64_t count = 0;
    for (std::int64_t at = FindBreak(begin); at < end; at = FindBreak(at + 1))
        ++count;
    return count;
}

// From the nearest entry of the index at or before the line, at most kIndexStep - 1 lines on.
ReceiveLogStore::Span ReceiveLogStore::LineSpan(std::int64_t line) const {
    if (line == endLine_ - 1) return Span{lastBegin_, bytesEnd_ - 1};
    std::int64_t at = line / kIndexStep * kIndexStep;
    std::int64_t begin = 0;
    if (at <= firstLine_) {
        at = firstLine_;
        begin = firstByte_;
    } else {
        begin = index_[static_cast<std::size_t>(line / kIndexStep - indexBase_)];
    }
    for (; at < line; ++at)
        begin = FindBreak(begin) + 1;
    return Span{begin, FindBreak(begin)};
}

// Frees the oldest blocks while the lines kept take more than the budget; the lines that begin
// in a freed block are dropped whole, and the rest of a line that began there is dropped with
// it. The block where the newest line begins is never freed.
void ReceiveLogStore::DropOldLines() {
    while (StoredSize() > budget_ && blocks_.size() > 1) {
        const std::int64_t next = (firstBlock_ + 1) * kBlockSize; // where the second block begins
        if (lastBegin_ < next) break;
        if (firstByte_ < next) {
            const std::int64_t first = FindBreak(next - 1) + 1;
            firstLine_ += CountBreaks(firstByte_, first);
            firstByte_ = first;
        }
        blocks_.pop_front();
        ++firstBlock_;
    }
    while (indexBase_ < firstLine_ / kIndexStep) {
        index_.pop_front();
        ++indexBase_;
    }
}

} // namespace kavrel
