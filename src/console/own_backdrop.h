#pragma once
// OwnBackdrop<Control>: a control that paints, itself, what the window shows behind it, and so
// counts as opaque. The window's position fields and input boxes change many times a second on
// a line in use; a control that is not opaque has the window's background and its group box
// painted again under it each time (the group box loads its frame picture for each paint),
// which cost more than the control itself. The control keeps that backdrop as a picture, made
// by its parent, so the pixels are the same: a control sits directly on a group box or on the
// window's plain background.

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace kavrel {

// What the parent of a control paints in the control's place: the window's background and the
// parent's own painting, kept until the place, the parent's size, its palette or its colour
// group changes.
class Backdrop {
public:
    const QPixmap& Of(const QWidget& control);

private:
    struct Key {
        QRect place;
        QSize parentSize;
        qint64 palette = 0;
        QPalette::ColorGroup group = QPalette::Active;
        qreal ratio = 0;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    QPixmap picture_;
};

template <class Control> class OwnBackdrop : public Control {
public:
    using Control::Control;

protected:
    // Set once the style has polished the control: a style may set the attribute as it sees
    // fit for the kind of control (Fusion clears it on check boxes).
    bool event(QEvent* event) override {
        const bool handled = Control::event(event);
        if (event->type() == QEvent::Polish) this->setAttribute(Qt::WA_OpaquePaintEvent);
        return handled;
    }

    // Painted only while the control counts as opaque: cleared, the window paints it.
    void paintEvent(QPaintEvent* event) override {
        if (this->testAttribute(Qt::WA_OpaquePaintEvent))
            QPainter(this).drawPixmap(0, 0, backdrop_.Of(*this));
        Control::paintEvent(event);
    }

private:
    Backdrop backdrop_;
};

} // namespace kavrel
