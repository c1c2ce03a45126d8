#pragma once
// The line read on a thread of its own, the same on every system: LineReader reads the
// device into a bounded queue of pieces and hands them to the window's thread in arrival
// order; LineDevice is the system's part, the reads themselves and the wait for the line
// (line_reader_unix.cpp, line_reader_win.cpp). The device is SerialDevice's, which opened it.

#include "link/qt/serial_device.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kavrel {

// The reads of one open device, for one thread; Stop may come from any other. A failure of
// the wait or of a read is a lost device, never a stop.
class LineDevice {
public:
    using Handle = SerialDevice::Handle;
    static constexpr std::ptrdiff_t kStopped = -1;
    static constexpr std::ptrdiff_t kLost = -2;
#ifdef _WIN32
    // Windows sleeps in steps of its timer tick (15.6 ms unless a program asks for finer), too
    // coarse for a pause within the window's 50 ms to show a packet: no gathering there.
    static constexpr std::chrono::milliseconds kGather{0};
#else
    // How long the reader lets a quiet line gather bytes before it reads again (LineReader).
    static constexpr std::chrono::milliseconds kGather{4};
#endif

    explicit LineDevice(Handle handle);
    ~LineDevice();
    LineDevice(const LineDevice&) = delete;
    LineDevice& operator=(const LineDevice&) = delete;

    // Reads at most size bytes of what the line holds into data and returns their count, 0
    // when it holds none; with wait, first waits for at least one byte. kStopped once Stop has
    // been called; kLost when the device failed or hung up and holds nothing more.
    std::ptrdiff_t Read(char* data, std::size_t size, bool wait);
    // Ends a waiting Read, and every later one, with kStopped.
    void Stop();
    // Why the last Read that answered kLost did (code-page text): the system's reason, or that
    // the device hung up.
    const std::string& LostReason() const { return lostReason_; }

private:
    std::ptrdiff_t Lost(std::string reason);
    std::string lostReason_;
#ifdef _WIN32
    std::ptrdiff_t ReadOnce(char* data, std::size_t size);
    Handle handle_;
    void* readEvent_ = nullptr;
    void* stopEvent_ = nullptr;
    bool ready_ = false;
#else
    // Without a wake-up pipe (the system had no descriptors left) a wait looks this often
    // whether it is to stop.
    static constexpr int kStopPollMs = 50;
    // A duplicate of the port's descriptor, so the port's close never pulls it from under us.
    // It shares the port's file status flags: it reads non-blocking because the device is
    // opened so, and the reader sets O_NONBLOCK on both when it is handed one opened otherwise.
    int fd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stopped_ = false;
    bool hungUp_ = false;
#endif
};

// Reads the line on a thread of its own into a queue of pieces, so the line is drained while the
// window's thread paints, and hands them over in arrival order (Take), bytes of value 0 dropped.
// The queue's memory is bounded: at maxHeldMemory bytes of pieces (what they take on the heap, not
// only the bytes they hold) the thread stops reading until some are taken, and the line's own flow
// control holds the sender back. A line in ordinary use hands its bytes over a few at a time, and
// each read costs a wake of the thread: after a pass that read fewer than kGatherBelow bytes the
// thread lets the line gather for `gather` before it reads again. The first bytes after a quiet
// spell still go at once, the ones behind them wait at most that long; a line that brings
// kGatherBelow bytes meanwhile is read without a pause, so no rate is held back. A flood fills
// whole pieces that join the queue without a copy and leave it in the slices Take asks for,
// each byte copied once there; the few bytes of a quiet line join the newest piece that waits,
// so a trickle costs memory in proportion to its bytes. When reads wait and no
// wake is due, the reading thread calls wake, which must make the window's thread take them.
class LineReader {
public:
    static constexpr qsizetype kReadSize = 64 * 1024;
    static constexpr std::size_t kMaxHeldMemory = 16 * 1024 * 1024;
    // What a piece costs besides its bytes: the array's header and the allocator's own.
    static constexpr std::size_t kPieceOverhead = 64;
    static constexpr qsizetype kGatherBelow = 4096;

    // maxHeldMemory is the queue's bound; tests make it small to reach it in milliseconds, and
    // the gather 0 where a day of pieces must pass in seconds.
    LineReader(LineDevice::Handle handle, std::function<void()> wake,
               std::size_t maxHeldMemory = kMaxHeldMemory,
               std::chrono::milliseconds gather = LineDevice::kGather);
    // Stops the thread and joins it; what it read and was not taken is dropped.
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Takes up to maxBytes of the oldest bytes that wait into bytes and returns true; returns
    // false when none wait, and the next read then calls wake again.
    bool Take(QByteArray& bytes, qsizetype maxBytes);
    bool Waiting();
    // Whether the device went away (read error or hang-up) after the reads that wait, and why
    // (LineDevice::LostReason; empty while it has not).
    bool Lost();
    std::string LostReason();

private:
    static std::size_t Cost(const QByteArray& piece);
    void Run();
    void Hand(QByteArray& piece, qsizetype& used, bool lost);

    LineDevice device_;
    std::function<void()> wake_;
    const std::size_t maxHeldMemory_;
    const std::chrono::milliseconds gather_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::deque<QByteArray> reads_;
    qsizetype frontTaken_ = 0; // bytes of reads_.front() already taken
    std::size_t held_ = 0;
    bool stop_ = false;
    bool lost_ = false;
    std::string lostReason_;
    bool wakeDue_ = false;
    std::thread thread_;
};

} // namespace kavrel
