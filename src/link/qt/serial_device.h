#pragma once
// The serial device itself, opened, set, switched, written and closed with the system's own
// calls: open, termios and ioctl on Unix (serial_device_unix.cpp), CreateFileW, the DCB and
// overlapped I/O on Windows (serial_device_win.cpp). It is the one owner of the device: no
// other library holds it or reads it, so no bytes go astray. The reads themselves belong to
// the line reader (line_reader.h), which reads the handle given here on a thread of its own.
// Every failure says what the console says on every system (open_diagnosis.h).

#include "link/port_settings.h"

#ifndef _WIN32
#include "link/port_lock.h"

struct termios;
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kavrel {

// The modem-status lines: each is true while the line is on.
struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool rlsd = false; // carrier detect
    bool ring = false;
    bool operator==(const ModemLines&) const = default;
};

class SerialDevice {
public:
#ifdef _WIN32
    using Handle = void*; // a HANDLE opened for overlapped I/O
    static inline Handle const kNoHandle = reinterpret_cast<Handle>(-1);
#else
    using Handle = int; // a file descriptor
    static constexpr Handle kNoHandle = -1;
#endif

    SerialDevice();
    // Closes the device when it is open.
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device of settings.port for the console alone and sets it up: the queue sizes
    // (Windows), the line settings and the time-outs (Windows), in this order, then DTR and RTS
    // as the settings say. Does nothing when already open. Throws Error("Unable to open com
    // port (win error code: N)") when the device cannot be had, with the device and the
    // system's reason as its detail: on Windows N is CreateFileW's own error; on Unix the
    // Windows number of the cause (OpenFailure). Throws the setup failure when the device
    // refuses a setting: "SetupComm function failed", "SetCommState function failed" or
    // "SetCommTimeouts failed", each with " (win error code: N)". After a failure the device
    // is closed and released.
    void Open(const PortSettings& settings);
    bool IsOpen() const { return handle_ != kNoHandle; }
    // The open device's handle, kNoHandle while closed.
    Handle NativeHandle() const { return handle_; }

    // Gives the open device the line settings (baud rate, data bits, stop bits, parity, flow
    // control). Throws "SetCommState function failed (win error code: N)" when the device
    // refuses one or takes another value than asked (a pseudo-terminal keeps 8 data bits
    // without parity); what it did take stays. Does nothing while closed.
    void ApplyLineSettings(const PortSettings& settings);
    // What the open device runs now of asked (after ApplyLineSettings, which may have taken
    // part of it): asked with the baud rate, data bits, parity and stop bits the device
    // reports; asked itself while closed or when the device cannot tell. 1.5 stop bits stand
    // for the 2 a device reports where 1.5 were asked.
    PortSettings Running(const PortSettings& asked) const;
    // DTR on unless disabled and RTS as the flow control says, RTS left to the driver under
    // handshake. A device without modem lines (a pseudo-terminal) refuses; that is neither an
    // open failure nor a lost device, so a refusal is dropped. Does nothing while closed.
    void ApplyModemControl(const FlowControl& flow);
    // The present state of the modem-status lines; no value while closed or when the device
    // cannot tell.
    std::optional<ModemLines> ReadModemLines() const;

    // Writes text and returns the count of its bytes the device has taken: all of them, or fewer
    // when cut() said true (it is asked at least every kWriteStepMs while the line holds the
    // write back; a line that takes bytes is never cut in between). Throws
    // Error("WriteFile function failed: ...") when the device is closed or refuses the write,
    // or when the line has taken no byte for stallMs (progress is counted by the bytes the
    // writes complete, so a driver that reports no output queue does not make a moving write
    // count as stalled). Blocks: it is called on the port's writer thread (line_writer.h).
    std::size_t Write(std::string_view text, std::int64_t stallMs,
                      const std::function<bool()>& cut);
    static constexpr int kWriteStepMs = 20;
    // The bytes the system holds on their way out, 0 when closed or when the device cannot
    // tell (a pseudo-terminal always says 0: its peer holds what it has not read).
    std::size_t OutputQueued() const;
    // Drops the bytes the system holds on their way in, and with output those on their way
    // out too. Does nothing while closed.
    void Discard(bool output);
    // Releases the device (and on Unix its lock, after giving the terminal back the settings
    // it had before the open); does nothing while closed. Never fails.
    void Close();

private:
    Handle handle_ = kNoHandle;
#ifdef _WIN32
    // At the line settings in force: the size of a write's pieces. Set on the window's thread,
    // read by a write on the writer's.
    std::atomic<double> bytesPerSecond_ = 0;
#else
    // The port's lock file in /run/lock, the convention every serial program of the system
    // honours (QSerialPort's own among them), held while the port is open.
    PortLock lock_;
    std::unique_ptr<termios> before_; // the terminal's settings before the open
#endif
};

} // namespace kavrel
