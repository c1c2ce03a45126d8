#pragma once
// ComPort: the console's serial port over QSerialPort, with the designed line settings, the
// blocking write of a whole command, and the events the window relies on (after open, after
// close, received bytes, a lost device). It holds no rule about commands or replies.

#include "link/port_settings.h"

#include <QObject>
#include <QSerialPort>

#include <string>

namespace kavrel {

class ComPort : public QObject {
    Q_OBJECT
public:
    explicit ComPort(QObject* parent = nullptr);
    ~ComPort() override;

    const PortSettings& Settings() const { return settings_; }
    // Takes new settings. An open port takes new line settings at once; a new port name
    // closes it and opens the new one (which may throw as Open does).
    void SetSettings(const PortSettings& settings);

    bool Connected() const { return port_.isOpen(); }

    // Opens the device of the port name with the settings; does nothing when already open.
    // Throws Error("Unable to open com port (win error code: N)") when the device cannot be
    // had (2 not found, 5 access denied, 32 in use, else the system's number), or the setup
    // texts when the line settings are refused; the port is then closed and released.
    void Open();

    // Closes the port at once and raises AfterClose; does nothing when already closed.
    void Close();

    // Writes every byte of text in one transfer and returns when the port has taken them all.
    // Throws Error when the port is closed, the write cannot start, or it does not complete
    // within 1000 ms plus 100 ms per byte.
    void WriteStr(const std::string& text);

    // The device's file descriptor while open (for the lamps' modem-line reading), else -1.
    qintptr Handle() const;

Q_SIGNALS:
    void AfterOpen();
    void AfterClose();
    // Bytes read from the line, bytes of value 0 already dropped; one signal per arrival.
    void Received(const QByteArray& bytes);
    // The device went away while open (read error or hang-up). The port is still open; the
    // receiver decides to close it.
    void DeviceLost();
    // A write has been handed to the port / the port's output queue has run empty.
    void TxStarted();
    void TxEmpty();

private:
    void ReadAvailable();
    void OnError(QSerialPort::SerialPortError error);
    void ApplyLineSettings();
    void ApplyModemLines();

    QSerialPort port_;
    PortSettings settings_;
    bool writing_ = false;       // inside WriteStr: reads are deferred until it returns
    bool readPending_ = false;
    bool settingLines_ = false;  // inside our own DTR/RTS calls, whose failure is no loss
    bool lostReported_ = false;
};

} // namespace kavrel
