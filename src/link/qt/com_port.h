#pragma once
// ComPort: the console's serial port, with the designed line settings, the write of a whole
// command, "Save" and "Load" of its settings, and the events the window and the lamps rely on
// (after open, closing and after close, received bytes, a write's end, transmit and receive
// activity, a lost device). It holds no rule about commands or replies, and it never makes the
// window's thread wait for the line.
// Its parts live beside it: serial_device.* owns the device (open, settings, modem lines,
// write, close) with the system's own calls, open_diagnosis.* says why an open failed,
// line_reader.* reads the line on a thread of its own into a bounded queue, handed to the
// window's thread here in arrival order, and line_writer.* writes and closes the device on a
// thread of its own.

#include "base/error.h"
#include "link/port_settings.h"
#include "link/qt/line_writer.h"
#include "link/qt/serial_device.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

class LineReader;

class ComPort : public QObject {
    Q_OBJECT
public:
    explicit ComPort(QObject* parent = nullptr);
    ~ComPort() override;

    const PortSettings& Settings() const { return settings_; }
    // Takes new settings. An open port takes new line settings at once and raises
    // LineSettingsChanged; a new port name closes it and opens the new one (which may throw as
    // Open does). When the open device refuses line settings, Settings() becomes what it runs
    // (it may have taken part), LineSettingsChanged comes too, and the refusal is thrown with
    // the detail "The line runs baud N data N parity P stop S flow F; not taken: ...".
    void SetSettings(const PortSettings& settings);

    // "Save": stores the settings in their registry copy (StoreSettingsCopy). Throws
    // Error("Failed to store settings") for any failure; the settings are unchanged.
    void StoreSettings() const;

    // "Load": reads the registry copy (LoadSettingsCopy) into a copy of the settings and takes
    // that with SetSettings also when the reading failed part way, so the values read before
    // the failure are in force: an open port takes them at once and a loaded port name that
    // differs closes the port and opens that one. Throws Error("Failed to load settings") when
    // the reading failed or the port refused the settings or could not be opened on the new
    // name (after a failed open the port is closed); its detail says why, in lines: the file
    // and the reason when the copy failed, then the port's own failure (its text, and for an
    // open the device, the system's reason and the hint, as Open says them).
    void LoadSettings();

    bool Connected() const { return writer_ != nullptr; }

    // Opens the device of the port name with the settings; does nothing when already open.
    // A device still being released by an earlier close is released at once first (what it
    // still held on its way out is dropped). Throws Error("Unable to open com port (win error
    // code: N)") when the device cannot be had: on Windows N is the system's own error;
    // elsewhere the Windows number of the cause (WindowsErrorOfOpen: 2 not found, also for an
    // empty name, a directory or a file that is no terminal; 5 access denied; 32 held by
    // another program), with the device, the system's reason and a hint as its detail
    // (OpenFailureDetail). Throws the setup texts when the device refuses the queue sizes, the
    // line settings or the time-outs (SerialDevice::Open). The port is then closed and released.
    void Open();

    // Raises Closing, closes the port at once, drops the bytes received and not yet handed
    // over, and raises AfterClose; does nothing when already closed. The window's thread does
    // not wait for the line: the device is released on the writer's thread, where the command
    // under way and the bytes the system still holds on their way out may go on for at most
    // kCloseDrainMs; what has not gone out then is dropped and reported by Unsent. A device with
    // nothing on its way out is released before Close returns. The same on every system.
    void Close();
    static constexpr int kCloseDrainMs = 500;
    // Waits until every closed device has been released (at most kCloseDrainMs after its
    // close) and raises what that brings (WriteEnded, Unsent) before it returns: for the end
    // of the program, which must neither leave nor lose them.
    void WaitReleased();

    // Starts writing every byte of text in one transfer and returns at once; WriteEnded comes
    // when the port has taken them all, or the write failed: the port was closed, the write
    // could not start, or the line took no byte for WriteTimeoutMs of the text's size and the
    // settings. One write at a time: the next only after WriteEnded. While a write is under way
    // received bytes wait to be handed over until it has ended, so that what the controller
    // answers to a command comes after it.
    void StartWrite(const std::string& text);
    bool Writing() const { return writing_; }
    // StartWrite, then handles the window's events until WriteEnded; throws Error with the
    // failure when the write did not go out whole.
    void WriteStr(const std::string& text);

    // Why the device was lost (code-page text: the system's reason, or that it hung up); empty
    // when it was not, and once the port has closed.
    std::string LostReason() const;

    // The present state of the modem-status lines. No value while the port is closed or when
    // the device cannot tell (a pseudo-terminal has no modem lines and refuses the request);
    // a refusal is neither an open failure nor a lost device.
    std::optional<ModemLines> ReadModemLines();

Q_SIGNALS:
    void AfterOpen();
    // The port is about to close; it is still open while this is handled.
    void Closing();
    void AfterClose();
    // An open port has taken new line settings, or part of them (Settings() says what it runs).
    void LineSettingsChanged();
    // Bytes read from the line, bytes of value 0 already dropped, in arrival order, at most
    // 4096 bytes a signal.
    void Received(const QByteArray& bytes);
    // The device went away while open (a failed wait or read, or a hang-up; LostReason says
    // which). The port is still open; the receiver decides to close it.
    void DeviceLost();
    // A write has been handed to the port / the port has taken every byte of it.
    void TxStarted();
    void TxEmpty();
    // The write of StartWrite has ended (after TxEmpty when whole). closedSince: the port was
    // closed while it was under way (by Close, not by the write's own failure).
    void WriteEnded(const kavrel::WriteResult& result, bool closedSince);
    // A closed device has been released with bytes that never went out: the rest of a write
    // that the close cut, and what the system still held on their way out.
    void Unsent(qsizetype bytes);
    // Received bytes wait to be handed over / every read that waited has been handled,
    // Received included (the window's thread has emptied the reader's queue).
    // While a write is under way the bytes wait until it has returned.
    void RxWaiting();
    void RxEmpty();

private:
    friend struct ComPortProbe; // tests ask the system about the open device

    // The device's handle while open, else the invalid one: a file descriptor or -1; on
    // Windows a HANDLE or INVALID_HANDLE_VALUE.
    using NativeHandle = SerialDevice::Handle;
    NativeHandle Handle() const {
        return writer_ ? writer_->Device().NativeHandle() : SerialDevice::kNoHandle;
    }
    void ScheduleTake();
    void TakeReceived();
    void ReportLost();
    void TakeWritten(); // the writers' results and releases, raised in order
    bool RaiseWritten(LineWriter& writer, bool closedSince);
    void ReleaseClosedNow();

    PortSettings settings_;
    // The open device's writer, which owns the device; none while closed.
    std::unique_ptr<LineWriter> writer_;
    // Closed devices not yet released, or whose release has not been raised yet.
    std::vector<std::unique_ptr<LineWriter>> closing_;
    bool writing_ = false; // a write has started and its WriteEnded has not come yet
    bool readPending_ = false;
    bool lostReported_ = false;
    // While open the line is read by a thread of its own, so that the line is drained while
    // the window paints; the reads are handed over by TakeReceived.
    std::unique_ptr<LineReader> reader_;
    std::uint64_t session_ = 0; // counts the closes, so a hand-over notices one
    // The reads of a quiet line are taken at most every kTakeIntervalMs (20 ms), so that a
    // trickle of single bytes wakes the window at most fifty times a second, not once a byte.
    QElapsedTimer sinceTake_;
    QTimer takeLater_;
};

} // namespace kavrel
