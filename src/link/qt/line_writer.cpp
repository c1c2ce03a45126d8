#include "link/qt/line_writer.h"

#include "base/error.h"

#include <utility>

namespace kavrel {

namespace {
// How often the close looks whether the system's output queue has run empty.
constexpr std::chrono::milliseconds kDrainStep{5};
} // namespace

LineWriter::LineWriter(std::unique_ptr<SerialDevice> device, std::function<void()> wake)
    : device_(std::move(device)), wake_(std::move(wake)), thread_([this] { Run(); }) {}

LineWriter::~LineWriter() {
    Close(Clock::now());
    thread_.join();
}

void LineWriter::Write(std::string text, std::int64_t stallMs) {
    {
        const std::lock_guard lock(mutex_);
        if (closeBy_) return;
        text_ = std::move(text);
        stallMs_ = stallMs;
        result_.reset();
    }
    changed_.notify_all();
}

std::optional<WriteResult> LineWriter::TakeResult() {
    const std::lock_guard lock(mutex_);
    return std::exchange(result_, std::nullopt);
}

void LineWriter::Close(Clock::time_point deadline) {
    {
        const std::lock_guard lock(mutex_);
        if (!closeBy_ || deadline < *closeBy_) closeBy_ = deadline;
    }
    changed_.notify_all();
}

bool LineWriter::Released() {
    const std::lock_guard lock(mutex_);
    return released_;
}

std::size_t LineWriter::Unsent() {
    const std::lock_guard lock(mutex_);
    return unsent_;
}

void LineWriter::WaitReleased() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
}

bool LineWriter::WaitReleased(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, most, [this] { return released_; });
}

// Asked by a write that the line holds back.
bool LineWriter::Cut() {
    const std::lock_guard lock(mutex_);
    return closeBy_ && Clock::now() >= *closeBy_;
}

// Writes what is asked until the close; then lets the system's queue go out until the close's
// deadline, drops what is left and releases the device. A pseudo-terminal's queue always reads
// empty: what its peer has not read stays with the peer, so nothing is dropped there.
void LineWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return text_ || closeBy_; });
        if (!text_) break;
        const std::string text = std::move(*text_);
        text_.reset();
        const std::int64_t stallMs = stallMs_;
        lock.unlock();
        WriteResult result{text.size(), 0, {}};
        std::size_t cutRest = 0;
        try {
            result.taken = device_->Write(text, stallMs, [this] { return Cut(); });
            cutRest = text.size() - result.taken;
            if (cutRest > 0) result.failure = "the port closed during the write";
        } catch (const Error& failure) {
            result.failure = failure.what();
        }
        lock.lock();
        result_ = std::move(result);
        unsent_ = cutRest;
        lock.unlock();
        wake_();
        lock.lock();
    }
    lock.unlock();
    // The deadline is asked afresh at each step: a reopen brings it to now.
    std::size_t queued = device_->OutputQueued();
    while (queued > 0 && !Cut()) {
        std::this_thread::sleep_for(kDrainStep);
        queued = device_->OutputQueued();
    }
    device_->Discard(queued > 0);
    device_->Close();
    lock.lock();
    unsent_ += queued; // after the rest of a write that the close cut, if any
    released_ = true;
    lock.unlock();
    changed_.notify_all();
    wake_();
}

} // namespace kavrel
