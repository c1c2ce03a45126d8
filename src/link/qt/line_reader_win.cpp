// The Windows side of the line reader: the reads of a COM port without WaitCommEvent, which
// Wine cannot serve on a pseudo-terminal.
#include "link/qt/line_reader.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

namespace kavrel {

// A read under COMMTIMEOUTS of all zeros (SerialDevice sets them) waits until it has every
// byte it asked for. So the device waits for the line with a read of one byte, which completes
// with the first byte that arrives, and then reads what the driver holds (ClearCommError's
// count), which completes at once. Both reads are overlapped, as the handle was opened, with
// an event of the reader's own; a stop event ends the wait.
LineDevice::LineDevice(Handle handle) : handle_(handle) {
    readEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready_ = readEvent_ && stopEvent_;
}

LineDevice::~LineDevice() {
    for (HANDLE event : {readEvent_, stopEvent_}) {
        if (event) ::CloseHandle(event);
    }
}

void LineDevice::Stop() { ::SetEvent(stopEvent_); }

namespace {
// The failure of a system call, with the system's number for it.
std::string Failure(const char* call) {
    return std::string(call) + " failed (win error code: " + std::to_string(::GetLastError()) + ")";
}
} // namespace

std::ptrdiff_t LineDevice::Lost(std::string reason) {
    lostReason_ = std::move(reason);
    return kLost;
}

// One overlapped read of size bytes: the count read; kStopped when the stop event ended the
// wait; kLost for every failure, a failed wait and a read that was cancelled by anyone but
// the stop included. A read that completed while the stop came still hands over its bytes.
std::ptrdiff_t LineDevice::ReadOnce(char* data, std::size_t size) {
    OVERLAPPED overlapped{};
    ::ResetEvent(readEvent_);
    overlapped.hEvent = readEvent_;
    DWORD count = 0;
    if (!::ReadFile(handle_, data, static_cast<DWORD>(size), &count, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) return Lost(Failure("ReadFile"));
        const HANDLE events[2] = {readEvent_, stopEvent_};
        const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        const bool stopped = woken == WAIT_OBJECT_0 + 1;
        if (woken != WAIT_OBJECT_0) ::CancelIoEx(handle_, &overlapped);
        // The read is over (done, failed or cancelled) before its buffer and OVERLAPPED go.
        const bool done = ::GetOverlappedResult(handle_, &overlapped, &count, TRUE) != 0;
        if (woken != WAIT_OBJECT_0 && !stopped) return Lost(Failure("WaitForMultipleObjects"));
        if (!done && stopped && ::GetLastError() == ERROR_OPERATION_ABORTED) return kStopped;
        if (!done) return Lost(Failure("ReadFile"));
        if (stopped && count == 0) return kStopped;
    }
    return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t LineDevice::Read(char* data, std::size_t size, bool wait) {
    if (!ready_) return Lost("the reader's events could not be made");
    if (::WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0) return kStopped;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return Lost(Failure("ClearCommError"));
    if (status.cbInQue > 0) return ReadOnce(data, std::min<std::size_t>(size, status.cbInQue));
    if (!wait) return 0;
    return ReadOnce(data, 1);
}

} // namespace kavrel
