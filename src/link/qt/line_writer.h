#pragma once
// The writes and the close of one open device, on a thread of their own, so that a line that
// takes its bytes slowly (a controller with a full buffer, flow control holding the line, a slow
// adapter) never holds the window's thread. The window hands over one command at a time and
// is woken when it has gone out; the close lets what is under way go out for a bounded time,
// drops the rest and counts it, and releases the device.

#include "link/qt/serial_device.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kavrel {

// How a write ended: taken whole, cut by the close, or failed with the device's reason.
struct WriteResult {
    std::size_t size = 0;  // the command's bytes
    std::size_t taken = 0; // of them, those the device took
    std::string failure;   // why the write failed or was cut (code-page text); empty when whole
    bool Whole() const { return failure.empty(); }
};

class LineWriter {
public:
    using Clock = std::chrono::steady_clock;

    // Takes the open device; wake is called on the writer's thread whenever a write has ended
    // or the device has been released, and must make the window's thread look (TakeResult,
    // Released).
    LineWriter(std::unique_ptr<SerialDevice> device, std::function<void()> wake);
    // Closes at once (Close with the present time) and waits for the release.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // The device, for what the window's thread does with it while open (line settings, modem
    // lines). Not to be written to but through Write.
    SerialDevice& Device() const { return *device_; }

    // Starts writing text; returns at once. One write at a time: the next only after the
    // result of this one has come. Nothing after Close.
    void Write(std::string text, std::int64_t stallMs);
    // The result of the write that has ended, once; no value while it runs or when none ran.
    std::optional<WriteResult> TakeResult();

    // Closes: the write under way may go on until deadline, and so may the bytes that the
    // system still holds on their way out; whatever has not gone out then is dropped (counted
    // by Unsent), the bytes on their way in too, and the device is released. Returns at once;
    // a later call can only bring the deadline nearer.
    void Close(Clock::time_point deadline);
    // Whether the device has been released since Close; then Unsent is final.
    bool Released();
    // The bytes dropped at the close: the rest of a cut write and what the system held.
    std::size_t Unsent();
    // Waits until the device has been released (at most until the close's deadline and the
    // few milliseconds a release takes).
    void WaitReleased();
    // The same for at most `most`; whether it has been released.
    bool WaitReleased(std::chrono::milliseconds most);

private:
    void Run();
    bool Cut();

    std::unique_ptr<SerialDevice> device_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> text_; // the write asked for, not yet begun
    std::int64_t stallMs_ = 0;
    std::optional<WriteResult> result_;
    std::optional<Clock::time_point> closeBy_;
    bool released_ = false;
    std::size_t unsent_ = 0;
    std::thread thread_;
};

} // namespace kavrel
