#pragma once
// OwnBackdrop<Control>: a control that paints, itself, what the window shows behind it, and so
// counts as opaque. The window's position fields and input boxes change many times a second on
// a line in use; a control that is not opaque has the window's background and its group box
// painted again under it each time (the group box loads its frame picture for each paint),
// which cost more than the control itself. The control draws that backdrop from a picture made
// by its parent, so the pixels are the same: a control sits directly on a group box or on the
// window's plain background. Such a control also keeps the looks it draws from its state alone
// (console/kept_look.h).

#include "console/kept_look.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace kavrel {

// What the parent of a control paints behind it: the window's background and the parent's own
// painting, without its children. The picture of the whole parent is made once and shared by
// the controls on it (a window opening paints a hundred of them), and made again when the
// parent's size, palette, colour group or pixel ratio changes.
class Backdrop {
public:
    // The picture of the control's parent.
    const QPixmap& Picture(const QWidget& control);
    // Draws the part of the parent's picture at the control's place over the control.
    void Paint(QPainter& painter, const QWidget& control);
    // Whether that part lands on the screen's pixels as the parent's own painting does: the
    // control and its parent stand at whole pixels of the screen (always at 100 % and 200 %;
    // at 125 % a picture drawn at a quarter pixel differs in the antialiased edges).
    static bool Fits(const QWidget& control);

private:
    QPointer<QObject> picture_; // the parent's, a child object of it
};

// What a control that paints its own backdrop keeps for its paints: found by the style that
// keeps its looks. Mutable: the style draws through a control it may not change.
struct OwnBackdropParts {
    virtual ~OwnBackdropParts() = default;
    mutable Backdrop backdrop;
    mutable KeptLooks looks;
};

template <class Control> class OwnBackdrop : public Control, public OwnBackdropParts {
public:
    template <class... Args>
    explicit OwnBackdrop(Args&&... args) : Control(std::forward<Args>(args)...) {
        if (KeptLookStyle* style = KeptLookStyle::Shared()) this->setStyle(style);
    }

protected:
    // Opaque from its second paint on: the window's first paint paints the parents under the
    // controls anyway, so the parents' pictures are made only when a control changes, not while
    // the window opens. Set again after a later paint because a style's polish may clear it
    // (Fusion's does on check boxes); cleared where the picture would not fit the screen.
    bool event(QEvent* event) override {
        const bool handled = Control::event(event);
        if (event->type() == QEvent::Paint)
            this->setAttribute(Qt::WA_OpaquePaintEvent, Backdrop::Fits(*this));
        return handled;
    }

    // Painted only while the control counts as opaque: cleared, the window paints it. A style
    // that keeps looks paints it with the control's first look.
    void paintEvent(QPaintEvent* event) override {
        if (this->testAttribute(Qt::WA_OpaquePaintEvent) &&
            !dynamic_cast<const KeptLookStyle*>(this->style())) {
            QPainter painter(this);
            backdrop.Paint(painter, *this);
        }
        Control::paintEvent(event);
    }
};

} // namespace kavrel
