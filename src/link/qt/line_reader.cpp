#include "link/qt/line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace kavrel {

LineReader::LineReader(LineDevice::Handle handle, std::function<void()> wake,
                       std::size_t maxHeldMemory, std::chrono::milliseconds gather)
    : device_(handle), wake_(std::move(wake)), maxHeldMemory_(maxHeldMemory), gather_(gather) {
    thread_ = std::thread([this] { Run(); });
}

LineReader::~LineReader() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    device_.Stop();
    thread_.join();
}

bool LineReader::Take(QByteArray& bytes, qsizetype maxBytes) {
    {
        const std::lock_guard lock(mutex_);
        if (reads_.empty()) {
            wakeDue_ = false;
            return false;
        }
        QByteArray& front = reads_.front();
        if (front.size() - frontTaken_ > maxBytes) {
            bytes = front.mid(frontTaken_, maxBytes);
            frontTaken_ += maxBytes;
            return true;
        }
        // Counted off before the piece is moved out: a moved-from array has no capacity, and
        // the account would keep what the piece cost until the reader waited for good.
        held_ -= Cost(front);
        bytes = frontTaken_ == 0 ? std::move(front) : front.mid(frontTaken_);
        reads_.pop_front();
        frontTaken_ = 0;
        assert(!reads_.empty() || held_ == 0);
    }
    room_.notify_one();
    return true;
}

bool LineReader::Waiting() {
    const std::lock_guard lock(mutex_);
    return !reads_.empty();
}

bool LineReader::Lost() {
    const std::lock_guard lock(mutex_);
    return lost_;
}

std::string LineReader::LostReason() {
    const std::lock_guard lock(mutex_);
    return lostReason_;
}

std::size_t LineReader::Cost(const QByteArray& piece) {
    return static_cast<std::size_t>(piece.capacity()) + kPieceOverhead;
}

// Reads straight into a piece of kReadSize bytes until the piece is full or the line has
// nothing more, and only then hands the piece over and, on an empty line, waits for it: a
// flood costs one call per read and one hand-over per piece, a quiet line one pass per gather.
void LineReader::Run() {
    QByteArray piece;
    qsizetype used = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [this] { return stop_ || held_ < maxHeldMemory_; });
            if (stop_) return;
        }
        if (piece.size() != kReadSize) piece.resize(kReadSize);
        const std::ptrdiff_t n = device_.Read(
            piece.data() + used, static_cast<std::size_t>(piece.size() - used), used == 0);
        if (n > 0) {
            // Bytes of value 0 are rare: memchr tells that a read holds none in a fraction of
            // the time that std::remove takes to find it out.
            char* const begin = piece.data() + used;
            if (std::memchr(begin, '\0', static_cast<std::size_t>(n)))
                used = std::remove(begin, begin + n, '\0') - piece.data();
            else
                used += n;
            if (used == piece.size()) Hand(piece, used, false);
        } else if (n == 0) {
            const bool few = used < kGatherBelow;
            Hand(piece, used, false);
            if (few && gather_.count() > 0) {
                std::unique_lock lock(mutex_);
                if (room_.wait_for(lock, gather_, [this] { return stop_; })) return;
            }
        } else if (n == LineDevice::kLost) {
            return Hand(piece, used, true);
        } else {
            return;
        }
    }
}

// Queues the first `used` bytes of piece, if any, and the loss of the device, if lost, and
// calls wake unless one is due; used is 0 afterwards. A full piece changes hands as it is; the
// bytes of a partly filled one join the newest piece that waits while that has room, else go
// as a piece of their own size, and piece is kept for the next read.
void LineReader::Hand(QByteArray& piece, qsizetype& used, bool lost) {
    const std::lock_guard lock(mutex_);
    if (used == piece.size()) {
        held_ += Cost(piece);
        reads_.push_back(std::exchange(piece, QByteArray()));
    } else if (used > 0) {
        if (!reads_.empty() && reads_.back().size() + used <= kReadSize) {
            QByteArray& last = reads_.back();
            held_ -= Cost(last);
            last.append(piece.constData(), used);
            held_ += Cost(last);
        } else {
            reads_.emplace_back(piece.constData(), used);
            held_ += Cost(reads_.back());
        }
    }
    used = 0;
    if (lost && !lost_) lostReason_ = device_.LostReason();
    lost_ = lost_ || lost;
    if (wakeDue_ || (reads_.empty() && !lost_)) return;
    wakeDue_ = true;
    wake_();
}

} // namespace kavrel
