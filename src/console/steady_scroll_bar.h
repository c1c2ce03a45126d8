#pragma once
// SteadyScrollBar: a scroll bar that is repainted only when what it shows changes. The receive
// log sets its bar's range and value with every append, many times a second on a line in use,
// and a plain scroll bar repaints at each of them; once the log holds more lines than the bar
// has pixels, the handle stays where it is, at its least length, and those repaints showed
// nothing new.

#include <QScrollBar>
#include <QStyle>

namespace kavrel {

class SteadyScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // While a Moves lives, the bar's range, steps and value may pass through states it never
    // shows (a longer range with the old value, before the value follows the end); the bar is
    // repainted when the last Moves ends, if its look changed.
    class Moves {
    public:
        explicit Moves(SteadyScrollBar& bar) : bar_(bar) { ++bar_.moving_; }
        ~Moves() {
            if (--bar_.moving_ == 0) bar_.UpdateIfChanged();
        }
        Moves(const Moves&) = delete;
        Moves& operator=(const Moves&) = delete;

    private:
        SteadyScrollBar& bar_;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws the bar from, less the numbers that only place the handle.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        QStyle::State state;
        QStyle::SubControls active;
        QRect rect;
        qint64 palette = 0;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    void UpdateIfChanged();

    Look painted_;   // as the last paint drew it
    int moving_ = 0; // Moves alive
};

} // namespace kavrel
