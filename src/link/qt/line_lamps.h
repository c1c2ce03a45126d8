#pragma once
// The six line lamps of the window: CTS, DSR, RLSD and ring show the modem-status lines,
// transmit and receive show the port's traffic. A lamp changes only while the port is open.
//
// The port reports no change of the modem-status lines, so they are read when the port opens
// and then every 20 ms while it stays open. They are read through a LineStateSource:
// the port itself, or one that a test sets, since a pseudo-terminal has no modem lines.

#include "link/qt/com_port.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

namespace kavrel {

class ComLed;

class LineStateSource {
public:
    virtual ~LineStateSource() = default;
    // The present state of the lines; no value when they cannot be read.
    virtual std::optional<ModemLines> Read() = 0;
};

class LineLamps : public QObject {
    Q_OBJECT
public:
    enum class Lamp { Cts, Dsr, Rlsd, Ring, Tx, Rx };
    static constexpr int kPollMs = 20;
    static constexpr int kRingMs = 1000;
    // How long the receive lamp stays lit on the screen after the window's thread has taken
    // the last bytes: longer than the pause between two hand-overs of a quiet line (20 ms), so
    // a line in use keeps it lit rather than flashing it twice per hand-over.
    static constexpr int kRxHoldMs = 50;

    // Drives the lamps, given in the order of Lamp, from the port and its modem lines.
    LineLamps(ComPort& port, const std::array<ComLed*, 6>& lamps, QObject* parent);
    ~LineLamps() override;

private:
    // Tests stand in for the modem lines, which a pseudo-terminal lacks, through this accessor.
    friend struct LineLampsProbe;

    // The modem lines are read from source from now on; from the port again when it is null.
    void SetSource(std::unique_ptr<LineStateSource> source);
    void PortOpened();
    void PortClosing();
    void Poll();
    void Show(const ModemLines& lines);
    void Light(Lamp lamp, bool lit);

    ComPort& port_;
    std::array<ComLed*, 6> lamps_;
    std::unique_ptr<LineStateSource> source_;
    QTimer poll_;
    QTimer ring_;
    bool ringLine_ = false; // the ring line as last read: a ring indication is its turning on
};

} // namespace kavrel
