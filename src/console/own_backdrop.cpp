#include "console/own_backdrop.h"

namespace kavrel {

// The parent paints its background and itself, without its children, into the picture, at
// the control's place and the screen's pixel ratio.
const QPixmap& Backdrop::Of(const QWidget& control) {
    const QWidget& parent = *control.parentWidget();
    const QPalette palette = parent.palette();
    const Key key{control.geometry(), parent.size(), palette.cacheKey(),
                  palette.currentColorGroup(), control.devicePixelRatioF()};
    if (key == key_ && !picture_.isNull()) return picture_;
    key_ = key;
    picture_ = QPixmap(control.size() * key.ratio);
    picture_.setDevicePixelRatio(key.ratio);
    const_cast<QWidget&>(parent).render(&picture_, QPoint(), QRegion(key.place),
                                        QWidget::DrawWindowBackground);
    return picture_;
}

} // namespace kavrel
