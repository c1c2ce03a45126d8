#pragma once
// A line lamp: a round light in one colour that shows one signal of the serial line, lit or
// dark, repainted at once when its state changes, or, for a held lamp, lit for each change to
// lit and kept lit on the screen for a while after the signal went dark.

#include <QColor>
#include <QWidget>

class QTimer;

namespace kavrel {

class ComLed : public QWidget {
    Q_OBJECT
public:
    enum class Colour { Purple, Yellow, Red };

    explicit ComLed(QWidget* parent = nullptr);

    void SetColour(Colour colour);
    void SetLit(bool lit);
    // For a signal that changes many times a second (the receive lamp, twice per hand-over of
    // received bytes): the lamp shows lit from a change to lit until holdMs after the signal
    // last went dark, painted with the window's next paint rather than at once. A busy line
    // thus keeps it lit instead of repainting it twice per hand-over, each time with a round
    // trip to the window system, and a short burst still shows for holdMs. 0, as at the
    // start: every change is painted at once.
    void SetHold(int holdMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct LineLampsProbe; // tests read whether a lamp is lit

    void ShowHeldDark();

    Colour colour_ = Colour::Red;
    bool lit_ = false;       // the signal
    bool shown_ = false;     // what the lamp shows; differs from lit_ only while held
    QTimer* hold_ = nullptr; // runs from the signal going dark until a held lamp shows it
};

} // namespace kavrel
