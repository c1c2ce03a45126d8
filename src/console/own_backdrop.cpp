/*
 * Paints behind a control the matching piece of its parent's picture. Paint asks Picture for the
 * cached pixmap, which sibling controls share through a named child object of the parent, and
 * copies out the control's rectangle. Fits tells beforehand whether that copy would land on whole
 * device pixels.
 */
#include "console/own_backdrop.h"

#include <QPixmap>

#include <cmath>

namespace kavrel {

namespace {

// The picture of a parent without its children, kept as a child object of that parent, so it
// goes with it; found among the parent's children by its name.
class ParentPicture : public QObject {
public:
    static constexpr char kName[] = "kavrel-backdrop";

    explicit ParentPicture(QWidget& parent) : QObject(&parent), parent_(parent) {
        setObjectName(QLatin1String(kName));
    }

    const QPixmap& Picture() {
        const QPalette& palette = parent_.palette();
        const Key key{parent_.size(), palette.cacheKey(), palette.currentColorGroup(),
                      parent_.devicePixelRatioF()};
        // A parent of empty size yields a null pixmap, which is never taken as cached.
        if (key == key_ && !picture_.isNull()) return picture_;
        key_ = key;
        picture_ = QPixmap(key.size * key.ratio);
        picture_.setDevicePixelRatio(key.ratio);
        // Without the DrawChildren flag the controls stay out of the picture, and their own
        // painting is not entered again from here.
        parent_.render(&picture_, QPoint(), QRegion(parent_.rect()), QWidget::DrawWindowBackground);
        return picture_;
    }

private:
    struct Key {
        QSize size;
        qint64 palette = 0;
        QPalette::ColorGroup group = QPalette::Active;
        qreal ratio = 0;
        bool operator==(const Key&) const = default;
    };
    QWidget& parent_;
    Key key_;
    QPixmap picture_;
};

// At ratio 1.25, x = 8 lands on 10 and passes, while x = 10 lands on 12.5 and fails.
bool AtWholePixels(QPoint point, qreal ratio) {
    const QPointF onScreen = QPointF(point) * ratio;
    return onScreen.x() == std::floor(onScreen.x()) && onScreen.y() == std::floor(onScreen.y());
}

} // namespace

bool Backdrop::Fits(const QWidget& control) {
    const QWidget* window = control.window();
    const qreal ratio = control.devicePixelRatioF();
    return AtWholePixels(control.mapTo(window, QPoint()), ratio) &&
           AtWholePixels(control.parentWidget()->mapTo(window, QPoint()), ratio);
}

const QPixmap& Backdrop::Picture(const QWidget& control) {
    QWidget* const parent = control.parentWidget();
    auto* picture = static_cast<ParentPicture*>(picture_.data());
    // The pointer is null before the first use and after the old parent is destroyed; a differing
    // parent means the control was moved to another one.
    if (!picture || picture->parent() != parent) {
        // The cast below relies on the name alone, so no other direct child may bear it.
        QObject* found = parent->findChild<QObject*>(QLatin1String(ParentPicture::kName),
                                                     Qt::FindDirectChildrenOnly);
        picture = found ? static_cast<ParentPicture*>(found) : new ParentPicture(*parent);
        picture_ = picture;
    }
    return picture->Picture();
}

void Backdrop::Paint(QPainter& painter, const QWidget& control) {
    const QPixmap& whole = Picture(control);
    const qreal ratio = whole.devicePixelRatio();
    // The source rectangle counts in the pixmap's device pixels, the target in logical ones: at
    // ratio 2, a control at (10, 5) reads from (20, 10).
    painter.drawPixmap(QRectF(QPointF(0, 0), control.size()), whole,
                       QRectF(QPointF(control.pos()) * ratio, QSizeF(control.size()) * ratio));
}

} // namespace kavrel
