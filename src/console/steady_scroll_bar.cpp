#include "console/steady_scroll_bar.h"

#include <QStyleOptionSlider>

namespace kavrel {

SteadyScrollBar::Look SteadyScrollBar::CurrentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A style may draw an arrow as disabled at its end of the range.
    look.atMinimum = option.sliderPosition == option.minimum;
    look.atMaximum = option.sliderPosition == option.maximum;
    look.state = option.state;
    look.active = option.activeSubControls;
    look.rect = option.rect;
    look.palette = option.palette.cacheKey();
    return look;
}

void SteadyScrollBar::UpdateIfChanged() {
    if (CurrentLook() != painted_) update();
}

// A change of range, steps or value asks for a paint only when it changes the look; any other
// cause of a paint (a resize, the mouse over an arrow) brings its own. A plain bar's reaction
// to such a change is that paint and nothing else.
void SteadyScrollBar::sliderChange(SliderChange) {
    if (moving_ == 0) UpdateIfChanged();
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = CurrentLook();
    QScrollBar::paintEvent(event);
}

} // namespace kavrel
