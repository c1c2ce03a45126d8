#pragma once
// Kept looks: what a control that paints its own backdrop (console/own_backdrop.h) draws over
// the whole of itself first, from its state alone, kept as pictures by that state. The window's
// position fields and input boxes change many times a second on a line in use, and their frames
// and boxes cost more to draw than the values in them: a field's frame and an input box whole
// are drawn once for each state they take and copied afterwards.
//
// A field draws its frame from inside its own paint, so the looks are kept by a style that
// stands between such controls and the application's style. It is used only under the Fusion
// style, which draws the same pixels from the same state; a style that animates its controls
// between states does not.

#include <QPixmap>
#include <QPoint>
#include <QProxyStyle>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

namespace kavrel {

class Backdrop;

// A control's looks, the most recently drawn first.
class KeptLooks {
public:
    // Everything the look is drawn from: the style's option, the control's font and place, and
    // the backdrop's picture.
    struct State {
        int element = -1; // which of the style's elements, see KeptLookStyle
        int state = 0;
        QSize size;
        qint64 palette = 0;
        int direction = 0;
        QString text;      // a button's caption
        qint64 icon = 0;   // a button's icon
        QSize iconSize;    // and its size
        int frame[4] = {}; // a frame's line widths, features and shape; a button's features
        QString font;
        QPoint at; // the control's place in its parent
        qint64 backdrop = 0;
        qreal ratio = 1;
        bool operator==(const State&) const = default;
    };

    // Paints the whole control: its backdrop and over it what draw paints, drawn for a state not
    // kept, copied for one that is.
    void Paint(QPainter& painter, const QWidget& control, Backdrop& backdrop, State state,
               const std::function<void(QPainter&)>& draw);

private:
    struct Look {
        State state;
        QPixmap picture;
    };
    std::array<Look, 4> looks_; // a box checked and cleared, each with and without focus
};

class KeptLookStyle : public QProxyStyle {
public:
    // The style for controls that keep their looks, shared by them; null unless the
    // application's style is Fusion.
    static KeptLookStyle* Shared();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;
};

} // namespace kavrel
