#include "link/qt/line_reader.h"

#include <algorithm>
#include <utility>

namespace kavrel {

LineReader::LineReader(LineDevice::Handle handle, std::function<void()> wake)
    : device_(handle), wake_(std::move(wake)) {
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

bool LineReader::Take(QByteArray& bytes) {
    {
        const std::lock_guard lock(mutex_);
        if (reads_.empty()) {
            wakeDue_ = false;
            return false;
        }
        bytes = std::move(reads_.front());
        reads_.pop_front();
        held_ -= static_cast<std::size_t>(bytes.size());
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

// Reads straight into a piece of kReadSize bytes until the piece is full or the line has
// nothing more, and only then hands the piece over and, on an empty line, waits for it: a
// flood costs one call per read and one hand-over per piece.
void LineReader::Run() {
    QByteArray piece;
    qsizetype used = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [this] { return stop_ || held_ < kMaxHeld; });
            if (stop_) return;
        }
        if (piece.isEmpty()) piece.resize(static_cast<qsizetype>(kReadSize));
        const std::ptrdiff_t n = device_.Read(
            piece.data() + used, static_cast<std::size_t>(piece.size() - used), used == 0);
        if (n > 0) {
            char* const begin = piece.data() + used;
            used = std::remove(begin, begin + n, '\0') - piece.data();
            if (used == piece.size()) Hand(piece, used, false);
        } else if (n == 0) {
            Hand(piece, used, false);
        } else if (n == LineDevice::kLost) {
            return Hand(piece, used, true);
        } else {
            return;
        }
    }
}

// Queues the first `used` bytes of piece, if any, and the loss of the device, if lost, and
// calls wake unless one is due; piece is handed over and used is 0 afterwards.
void LineReader::Hand(QByteArray& piece, qsizetype& used, bool lost) {
    const std::lock_guard lock(mutex_);
    if (used > 0) {
        piece.truncate(used);
        held_ += static_cast<std::size_t>(used);
        reads_.push_back(std::exchange(piece, QByteArray()));
        used = 0;
    }
    lost_ = lost_ || lost;
    if (wakeDue_ || (reads_.empty() && !lost_)) return;
    wakeDue_ = true;
    wake_();
}

} // namespace kavrel
