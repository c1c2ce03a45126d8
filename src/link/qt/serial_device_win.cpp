// The serial device on Windows: a COM port opened by CreateFileW for the console alone and for
// overlapped transfers, set up with SetupComm, the DCB and COMMTIMEOUTS, its modem lines
// switched with EscapeCommFunction and read with GetCommModemStatus, written with overlapped
// WriteFile.
#include "link/qt/serial_device.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "link/qt/open_diagnosis.h"

#include <QDeadlineTimer>
#include <QString>

#include <windows.h>

#include <algorithm>
#include <string>

namespace kavrel {

namespace {

// The designed driver queues, each way.
constexpr DWORD kQueueSize = 1024;
// The most bytes one WriteFile of a command carries (the output queue's size); fewer at a rate
// so slow that a piece would not go out within a quarter of the stall bound.
constexpr std::size_t kMostWritePiece = kQueueSize;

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

// The bytes a second the line carries at the settings' rate, each byte counted as its whole
// frame (1.5 stop bits as 2); 0 when the rate is 0 or negative.
double BytesPerSecond(const PortSettings& settings) {
    const int frameBits = 1 + settings.dataBits + (settings.parity == Parity::None ? 0 : 1) +
                          (settings.stopBits == StopBits::One ? 1 : 2);
    return std::max(0, settings.EffectiveBaudRate()) / static_cast<double>(frameBits);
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
    bytesPerSecond_ = BytesPerSecond(settings);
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
            bytesPerSecond_ = BytesPerSecond(settings);
            return;
        }
    }
    throw SetupFailure("SetCommState function failed", static_cast<int>(::GetLastError()));
}

PortSettings SerialDevice::Running(const PortSettings& asked) const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!IsOpen() || !::GetCommState(handle_, &dcb)) return asked;
    PortSettings running = WithBaudRate(asked, static_cast<int>(dcb.BaudRate));
    running.dataBits = dcb.ByteSize;
    switch (dcb.Parity) {
    case ODDPARITY:
        running.parity = Parity::Odd;
        break;
    case EVENPARITY:
        running.parity = Parity::Even;
        break;
    case MARKPARITY:
        running.parity = Parity::Mark;
        break;
    case SPACEPARITY:
        running.parity = Parity::Space;
        break;
    default:
        running.parity = Parity::None;
    }
    running.stopBits = dcb.StopBits == ONESTOPBIT     ? StopBits::One
                       : dcb.StopBits == ONE5STOPBITS ? StopBits::OnePointFive
                                                      : StopBits::Two;
    return running;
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

// The text goes out in overlapped writes of at most a piece each, one after the other; the
// line counts as moving while a write completes bytes or the driver's output queue shrinks.
// Some drivers report no output queue (always 0), so the completed bytes are what counts; a
// piece is small enough to complete well within the bound at the line's rate. A write in
// progress is looked at every kWriteStepMs: when cut() says so it is cancelled, and what the
// driver completed of it counts as taken.
std::size_t SerialDevice::Write(std::string_view text, std::int64_t stallMs,
                                const std::function<bool()>& cut) {
    if (!IsOpen()) throw Error("WriteFile function failed: the port is closed");
    const Event event;
    if (!event.handle) throw Error(WriteFailure(::GetLastError()));
    const std::size_t size = text.size();
    const double pieceBytes = bytesPerSecond_.load() * static_cast<double>(stallMs) / 4000.0;
    const std::size_t most = pieceBytes >= kMostWritePiece
                                 ? kMostWritePiece
                                 : std::max<std::size_t>(1, static_cast<std::size_t>(pieceBytes));
    QDeadlineTimer stalled(stallMs); // runs out when the line has not moved for stallMs
    bool wasCut = false;
    while (!text.empty() && !wasCut) {
        const std::size_t piece = std::min(text.size(), most);
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.handle;
        DWORD count = 0;
        if (!::WriteFile(handle_, text.data(), static_cast<DWORD>(piece), &count, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) throw Error(WriteFailure(::GetLastError()));
            DWORD queued = static_cast<DWORD>(OutputQueued());
            bool gaveUp = false;
            while (::WaitForSingleObject(event.handle, kWriteStepMs) == WAIT_TIMEOUT) {
                const DWORD now = static_cast<DWORD>(OutputQueued());
                if (now < queued) stalled.setRemainingTime(stallMs);
                queued = now;
                wasCut = cut();
                if (wasCut || stalled.hasExpired()) {
                    gaveUp = !wasCut;
                    ::CancelIoEx(handle_, &overlapped);
                    break;
                }
            }
            const bool done = ::GetOverlappedResult(handle_, &overlapped, &count, TRUE) != 0;
            if (!done && !gaveUp && !wasCut) throw Error(WriteFailure(::GetLastError()));
            if (gaveUp && count == 0) throw Error("WriteFile function failed: the write timed out");
        }
        if (count > 0) stalled.setRemainingTime(stallMs); // the line takes bytes: it works
        text.remove_prefix(count);
    }
    return size - text.size();
}

std::size_t SerialDevice::OutputQueued() const {
    DWORD errors = 0;
    COMSTAT status{};
    if (!IsOpen() || !::ClearCommError(handle_, &errors, &status)) return 0;
    return status.cbOutQue;
}

void SerialDevice::Discard(bool output) {
    if (!IsOpen()) return;
    DWORD what = PURGE_RXCLEAR | PURGE_RXABORT;
    if (output) what |= PURGE_TXABORT | PURGE_TXCLEAR;
    ::PurgeComm(handle_, what);
}

void SerialDevice::Close() {
    if (!IsOpen()) return;
    ::CloseHandle(handle_);
    handle_ = kNoHandle;
}

} // namespace kavrel
