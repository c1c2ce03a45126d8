// The Windows side of the line reader: the reads of a COM port without WaitCommEvent, the
// write beside them, and the discard of what is still on its way.
#include "base/error.h"
#include "link/qt/line_reader.h"

#include <QObject>
#include <QSerialPort>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kavrel {

namespace {

// An event whose lowest bit is set keeps the completion of the I/O it signals out of the
// completion port that QSerialPort has bound the handle to.
HANDLE Unqueued(HANDLE event) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(event) | 1);
}

std::string WriteFailure(DWORD code) {
    return "WriteFile function failed (win error code: " + std::to_string(code) + ")";
}

} // namespace

// A read under COMMTIMEOUTS of all zeros waits until it has every byte it asked for. So the
// device waits for the line with a read of one byte, which completes with the first byte
// that arrives, and then reads what the driver holds (ClearCommError's count), which
// completes at once. Both reads are overlapped, as the handle was opened, each with an event
// of its own; a stop event ends the wait.
LineDevice::LineDevice(Handle handle) : handle_(handle) {
    COMMTIMEOUTS timeouts{};
    ready_ = ::SetCommTimeouts(handle_, &timeouts) != 0;
    readEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready_ = ready_ && readEvent_ && stopEvent_;
}

LineDevice::~LineDevice() {
    for (HANDLE event : {readEvent_, stopEvent_}) {
        if (event) ::CloseHandle(event);
    }
}

void LineDevice::Stop() { ::SetEvent(stopEvent_); }

// One overlapped read of size bytes: the count read, or kStopped, or kLost.
std::ptrdiff_t LineDevice::ReadOnce(char* data, std::size_t size) {
    OVERLAPPED overlapped{};
    ::ResetEvent(readEvent_);
    overlapped.hEvent = Unqueued(readEvent_);
    DWORD count = 0;
    if (!::ReadFile(handle_, data, static_cast<DWORD>(size), &count, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) return kLost;
        const HANDLE events[2] = {readEvent_, stopEvent_};
        const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0) ::CancelIoEx(handle_, &overlapped);
        if (!::GetOverlappedResult(handle_, &overlapped, &count, TRUE)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_OPERATION_ABORTED && woken != WAIT_OBJECT_0 ? kStopped : kLost;
        }
        if (woken != WAIT_OBJECT_0) return kStopped;
    }
    return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t LineDevice::Read(char* data, std::size_t size, bool wait) {
    if (!ready_) return kLost;
    if (::WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0) return kStopped;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return kLost;
    if (status.cbInQue > 0) return ReadOnce(data, std::min<std::size_t>(size, status.cbInQue));
    if (!wait) return 0;
    return ReadOnce(data, 1);
}

// One overlapped write of the whole text, waited for in steps of stallMs: a step after which
// the driver's output queue has not moved gives up, so a slow line that keeps taking bytes
// never counts as a failed port.
void WriteToLine(LineDevice::Handle handle, std::string_view text, std::int64_t stallMs) {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) throw Error(WriteFailure(::GetLastError()));
    struct Release {
        HANDLE event;
        ~Release() { ::CloseHandle(event); }
    } release{event};
    while (!text.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = Unqueued(event);
        DWORD count = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &count,
                         &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) throw Error(WriteFailure(::GetLastError()));
            const auto outQueue = [handle]() -> DWORD {
                DWORD errors = 0;
                COMSTAT status{};
                return ::ClearCommError(handle, &errors, &status) ? status.cbOutQue : MAXDWORD;
            };
            DWORD queued = outQueue();
            bool stalled = false;
            while (::WaitForSingleObject(event, static_cast<DWORD>(stallMs)) == WAIT_TIMEOUT) {
                const DWORD now = outQueue();
                if (now == MAXDWORD || now == queued) {
                    stalled = true;
                    ::CancelIoEx(handle, &overlapped);
                    break;
                }
                queued = now;
            }
            if (!::GetOverlappedResult(handle, &overlapped, &count, TRUE) && !stalled)
                throw Error(WriteFailure(::GetLastError()));
            if (stalled) throw Error("WriteFile function failed: the write timed out");
        }
        text.remove_prefix(count);
    }
}

void DiscardQueues(LineDevice::Handle handle) {
    ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

// QSerialPort on Windows reads when its completion-port notifier reports a received byte;
// with the notifier's signals blocked it never reads, and the reader has the line alone.
void QuietPortReads(QSerialPort& port) {
    for (QObject* child : port.findChildren<QObject*>()) {
        if (std::strcmp(child->metaObject()->className(), "QWinOverlappedIoNotifier") == 0)
            child->blockSignals(true);
    }
}

} // namespace kavrel
