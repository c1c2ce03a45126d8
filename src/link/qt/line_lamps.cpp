/*
 * Turns the port's signals and regular reads of its modem lines into lamp changes. Traffic signals
 * switch the transmit and receive lamps directly, while PortOpened and Poll pass each reading to
 * Show. Every switch goes through Light, which drops it unless the port is connected. The poll
 * timer runs only between PortOpened and PortClosing.
 */
#include "link/qt/line_lamps.h"

#include "link/qt/com_led.h"

namespace kavrel {

namespace {

// Keeps only a reference, so the port must outlive this source.
class PortLines : public LineStateSource {
public:
    explicit PortLines(ComPort& port) : port_(port) {}
    std::optional<ModemLines> Read() override { return port_.ReadModemLines(); }

private:
    ComPort& port_;
};

} // namespace

LineLamps::LineLamps(ComPort& port, const std::array<ComLed*, 6>& lamps, QObject* parent)
    : QObject(parent), port_(port), lamps_(lamps), source_(std::make_unique<PortLines>(port)) {
    setObjectName("LineLamps");
    poll_.setInterval(kPollMs);
    poll_.setTimerType(Qt::PreciseTimer);
    ring_.setInterval(kRingMs);
    ring_.setTimerType(Qt::PreciseTimer);
    ring_.setSingleShot(true);
    lamps_[static_cast<std::size_t>(Lamp::Rx)]->SetHold(kRxHoldMs);
    connect(&poll_, &QTimer::timeout, this, &LineLamps::Poll);
    connect(&ring_, &QTimer::timeout, this, [this] { Light(Lamp::Ring, false); });
    connect(&port_, &ComPort::AfterOpen, this, &LineLamps::PortOpened);
    connect(&port_, &ComPort::Closing, this, &LineLamps::PortClosing);
    connect(&port_, &ComPort::TxStarted, this, [this] { Light(Lamp::Tx, true); });
    connect(&port_, &ComPort::TxEmpty, this, [this] { Light(Lamp::Tx, false); });
    connect(&port_, &ComPort::RxWaiting, this, [this] { Light(Lamp::Rx, true); });
    connect(&port_, &ComPort::RxEmpty, this, [this] { Light(Lamp::Rx, false); });
}

LineLamps::~LineLamps() = default;

void LineLamps::SetSource(std::unique_ptr<LineStateSource> source) {
    // Takes effect at the next read; the lamps are not refreshed here.
    source_ = source ? std::move(source) : std::make_unique<PortLines>(port_);
}

void LineLamps::PortOpened() {
    if (const std::optional<ModemLines> lines = source_->Read()) {
        ringLine_ = lines->ring; // a ring line already on at the open is no ring indication
        Show(*lines);
    }
    poll_.start();
}

// Closing discards both queues and the port reports nothing more, so every lamp goes dark
// here, while the port is still open: none would otherwise ever go dark again.
void LineLamps::PortClosing() {
    poll_.stop();
    ring_.stop();
    for (Lamp lamp : {Lamp::Cts, Lamp::Dsr, Lamp::Rlsd, Lamp::Ring, Lamp::Tx, Lamp::Rx})
        Light(lamp, false);
}

void LineLamps::Poll() {
    const std::optional<ModemLines> lines = source_->Read();
    // A failed read leaves the lamps and ringLine_ as they were, so the next good one is compared
    // with the last known state.
    if (!lines) return;
    // Readings off, on, on, off, on light the lamp at the second and the fifth. Starting a running
    // timer restarts it: with a second ring 600 ms after the first, the lamp goes dark at 1600 ms,
    // not 1000.
    if (lines->ring && !ringLine_) {
        Light(Lamp::Ring, true);
        ring_.start();
    }
    ringLine_ = lines->ring;
    Show(*lines);
}

// Ring is left out because its lamp follows the line's turning on and the timer, not its level.
void LineLamps::Show(const ModemLines& lines) {
    Light(Lamp::Cts, lines.cts);
    Light(Lamp::Dsr, lines.dsr);
    Light(Lamp::Rlsd, lines.rlsd);
}

void LineLamps::Light(Lamp lamp, bool lit) {
    if (!port_.Connected()) return;
    lamps_[static_cast<std::size_t>(lamp)]->SetLit(lit);
}

} // namespace kavrel
