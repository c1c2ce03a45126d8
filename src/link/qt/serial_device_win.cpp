// The serial device on Windows: a COM port opened by CreateFileW for the console alone and for
// overlapped transfers, set up with SetupComm, the DCB and COMMTIMEOUTS, its modem lines
// switched with EscapeCommFunction and read with GetCommModemStatus, written with overlapped
// WriteFile.
#include "link/qt/serial_device.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/qt/open_diagnosis.h"

#include <QString>

#include <windows.h>

#include <algorithm>
#include <string>

namespace kavrel {

namespace {

// The designed driver queues, each way.
constexpr DWORD kQueueSize = 1024;

std::string WriteFailure(DWORD code) {
    return "WriteFile function failed (win error code: " + std::to_string(code) + ")";
}

BYTE StopBitsOf(StopBits bits) {
    switch (bits) {
    case StopBits::One:
        return ONESTOPBIT;
    case StopBits::OnePointFive:
        return ONE5STOPBITS;
    case StopBits::Two:
        return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

BYTE ParityOf(Parity parity) {
    switch (parity) {
    case Parity::None:
        return NOPARITY;
    case Parity::Odd:
        return ODDPARITY;
    case Parity::Even:
        return EVENPARITY;
    case Parity::Mark:
        return MARKPARITY;
    case Parity::Space:
        return SPACEPARITY;
    }
    return NOPARITY;
}

DWORD DtrControlOf(DtrControl dtr) {
    switch (dtr) {
    case DtrControl::Disable:
        return DTR_CONTROL_DISABLE;
    case DtrControl::Enable:
        return DTR_CONTROL_ENABLE;
    case DtrControl::Handshake:
        return DTR_CONTROL_HANDSHAKE;
    }
    return DTR_CONTROL_ENABLE;
}

DWORD RtsControlOf(RtsControl rts) {
    switch (rts) {
    case RtsControl::Disable:
        return RTS_CONTROL_DISABLE;
    case RtsControl::Enable:
        return RTS_CONTROL_ENABLE;
    case RtsControl::Handshake:
        return RTS_CONTROL_HANDSHAKE;
    case RtsControl::Toggle:
        return RTS_CONTROL_TOGGLE;
    }
    return RTS_CONTROL_DISABLE;
}

// The settings in a DCB: binary transfers, parity sent but not checked and no byte replaced,
// bytes of value 0 dropped by the driver, the flow control as set, XON and XOFF 17 and 19
// with limits of a quarter of the input queue each.
void SetDcb(DCB& dcb, const PortSettings& settings) {
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(settings.EffectiveBaudRate());
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.StopBits = StopBitsOf(settings.stopBits);
    dcb.Parity = ParityOf(settings.parity);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.ErrorChar = 0;
    dcb.fNull = TRUE;
    dcb.fAbortOnError = FALSE;
    dcb.fOutxCtsFlow = settings.flow.outCts;
    dcb.fOutxDsrFlow = settings.flow.outDsr;
    dcb.fDtrControl = DtrControlOf(settings.flow.dtr);
    dcb.fRtsControl = RtsControlOf(settings.flow.rts);
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = settings.flow.xonXoffOut;
    dcb.fInX = settings.flow.xonXoffIn;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    dcb.XonLim = kQueueSize / 4;
    dcb.XoffLim = kQueueSize / 4;
    dcb.EvtChar = 0;
}

// Closes its event when it goes.
struct Event {
    HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
        if (handle) ::CloseHandle(handle);
    }
};

} // namespace

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() { Close(); }

// Exclusive by the share mode 0: another program that has the port gives ERROR_ACCESS_DENIED
// (or the sharing violation), which is the number shown.
void SerialDevice::Open(const PortSettings& settings) {
    if (IsOpen()) return;
    const std::string path = DevicePath(settings.port);
    const std::wstring name = FromCp1251(path).toStdWString();
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw OpenFailure(path, static_cast<int>(::GetLastError()));
    handle_ = handle;
    const auto fail = [this](const char* text) {
        const int code = static_cast<int>(::GetLastError());
        Close();
        throw SetupFailure(text, code);
    };
    if (!::SetupComm(handle, kQueueSize, kQueueSize)) fail("SetupComm function failed");
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle, &dcb)) fail("SetCommState function failed");
    SetDcb(dcb, settings);
    if (!::SetCommState(handle, &dcb)) fail("SetCommState function failed");
    // All zeros: a read waits for every byte it asks for, which the line reader relies on, and
    // a write has no bound of the driver's: Write keeps its own, by the line's progress.
    COMMTIMEOUTS timeouts{};
    if (!::SetCommTimeouts(handle, &timeouts)) fail("SetCommTimeouts failed");
}

void SerialDevice::ApplyLineSettings(const PortSettings& settings) {
    if (!IsOpen()) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(handle_, &dcb)) {
        SetDcb(dcb, settings);
        if (::SetCommState(handle_, &dcb)) {
            return;
        }
    }
    throw SetupFailure("SetCommState function failed", static_cast<int>(::GetLastError()));
}

// The DCB, which ApplyLineSettings and Open have set, holds DTR and RTS already; the lines are
// switched once more for a device that took the DCB but not its lines.
void SerialDevice::ApplyModemControl(const FlowControl& flow) {
    if (!IsOpen()) return;
    if (flow.dtr != DtrControl::Handshake)
        ::EscapeCommFunction(handle_, flow.dtr == DtrControl::Enable ? SETDTR : CLRDTR);
    if (flow.rts == RtsControl::Enable || flow.rts == RtsControl::Disable)
        ::EscapeCommFunction(handle_, flow.rts == RtsControl::Enable ? SETRTS : CLRRTS);
}

std::optional<ModemLines> SerialDevice::ReadModemLines() const {
    DWORD lines = 0;
    if (!IsOpen() || !::GetCommModemStatus(handle_, &lines)) return std::nullopt;
    return ModemLines{(lines & MS_CTS_ON) != 0, (lines & MS_DSR_ON) != 0, (lines & MS_RLSD_ON) != 0,
                      (lines & MS_RING_ON) != 0};
}

// One overlapped write of the whole text, waited for in steps of stallMs: a step after which
// the driver's output queue has not moved gives up, so a slow line that keeps taking bytes
// never counts as a failed port.
void SerialDevice::Write(std::string_view text, std::int64_t stallMs) {
    if (!IsOpen()) throw Error("WriteFile function failed: the port is closed");
    const Event event;
    if (!event.handle) throw Error(WriteFailure(::GetLastError()));
    while (!text.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.handle;
        DWORD count = 0;
        if (!::WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &count,
                         &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) throw Error(WriteFailure(::GetLastError()));
            const auto outQueue = [this]() -> DWORD {
                DWORD errors = 0;
                COMSTAT status{};
                return ::ClearCommError(handle_, &errors, &status) ? status.cbOutQue : MAXDWORD;
            };
            DWORD queued = outQueue();
            bool stalled = false;
            while (::WaitForSingleObject(event.handle, static_cast<DWORD>(stallMs)) ==
                   WAIT_TIMEOUT) {
                const DWORD now = outQueue();
                if (now == MAXDWORD || now == queued) {
                    stalled = true;
                    ::CancelIoEx(handle_, &overlapped);
                    break;
                }
                queued = now;
            }
            if (!::GetOverlappedResult(handle_, &overlapped, &count, TRUE) && !stalled)
                throw Error(WriteFailure(::GetLastError()));
            if (stalled) throw Error("WriteFile function failed: the write timed out");
        }
        text.remove_prefix(count);
    }
}

void SerialDevice::Discard() {
    if (IsOpen())
        ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT | PURGE_TXABORT | PURGE_TXCLEAR);
}

void SerialDevice::Close() {
    if (!IsOpen()) return;
    ::CloseHandle(handle_);
    handle_ = kNoHandle;
}

} // namespace kavrel
