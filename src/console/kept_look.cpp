/*
 * Draws a control's backdrop and first element into a picture once and copies that picture for as
 * long as the state it was drawn from comes back. The style passes line edit panels and check
 * boxes to PaintFirst, which gathers a State and hands it to the control's own KeptLooks; what
 * PaintFirst refuses, and every other element, goes to the base style. KeptLooks adds the
 * backdrop's key to the state before it looks for a match.
 */
#include "console/kept_look.h"

#include "console/own_backdrop.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleOption>

#include <algorithm>

namespace kavrel {

namespace {

// The elements kept, each the first thing its control draws, over the whole of it.
enum KeptElement { kFieldFrame, kCheckBoxWhole };

// Whatever the drawing depends on has to be in the state, or a picture of another look would be
// copied. Palette and icon are compared by cache key, so equal content under another key only
// costs one more drawing.
KeptLooks::State StateOf(KeptElement element, const QStyleOption& option, const QWidget& control) {
    KeptLooks::State state;
    state.element = element;
    state.state = static_cast<int>(option.state);
    state.size = option.rect.size();
    state.palette = option.palette.cacheKey();
    state.direction = option.direction;
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option)) {
        state.text = button->text;
        state.icon = button->icon.cacheKey();
        state.iconSize = button->iconSize;
        state.frame[0] = static_cast<int>(button->features);
    }
    // An option has one type, so at most one of the two casts succeeds and frame[0] is not written
    // twice.
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(&option)) {
        state.frame[0] = frame->lineWidth;
        state.frame[1] = frame->midLineWidth;
        state.frame[2] = static_cast<int>(frame->features);
        state.frame[3] = static_cast<int>(frame->frameShape);
    }
    state.font = control.font().key();
    state.at = control.pos();
    state.ratio = control.devicePixelRatioF();
    return state;
}

// Paints element with draw as the first thing a control that keeps its looks draws; false for
// any other control, which draws it as usual. An opaque one has left its backdrop to this
// first element.
bool PaintFirst(KeptElement element, const QStyleOption* option, QPainter* painter,
                const QWidget* widget, const std::function<void(QPainter&)>& draw) {
    const auto* own = dynamic_cast<const OwnBackdropParts*>(widget);
    // widget may be null: the cast then gives null, and the test returns before widget is used.
    if (!own || !option || !widget->testAttribute(Qt::WA_OpaquePaintEvent)) return false;
    // A kept picture stands for the whole control, so an element over a part of it is drawn
    // directly each time, with the backdrop still painted under it.
    if (option->rect != widget->rect()) {
        own->backdrop.Paint(*painter, *widget);
        draw(*painter);
    } else {
        own->looks.Paint(*painter, *widget, own->backdrop, StateOf(element, *option, *widget),
                         draw);
    }
    return true;
}

} // namespace

void KeptLooks::Paint(QPainter& painter, const QWidget& control, Backdrop& backdrop, State state,
                      const std::function<void(QPainter&)>& draw) {
    // Set before the search, so that a look kept over an earlier backdrop picture no longer
    // matches.
    state.backdrop = backdrop.Picture(control).cacheKey();
    auto kept = std::find_if(looks_.begin(), looks_.end(), [&](const Look& look) {
        return !look.picture.isNull() && look.state == state;
    });
    if (kept == looks_.end()) {
        kept = looks_.end() - 1; // the least recently drawn makes room
        kept->state = state;
        // In the screen's own format, so that it is drawn as the control's paint would be.
        QPixmap picture(state.size * state.ratio);
        // With the ratio set, painting goes on in the control's own units: a control of 100 by 20
        // at ratio 1.5 has a picture of 150 by 30 pixels.
        picture.setDevicePixelRatio(state.ratio);
        QPainter onPicture(&picture);
        backdrop.Paint(onPicture, control);
        draw(onPicture);
        onPicture.end();
        kept->picture = picture;
    }
    // Keeps the looks in order of use: when the third of A B C D is drawn, the order becomes C A B
    // D. After that kept no longer points to the look just used, so the picture is taken from the
    // front.
    std::rotate(looks_.begin(), kept, kept + 1);
    painter.drawPixmap(QPointF(0, 0), looks_.front().picture);
}

KeptLookStyle* KeptLookStyle::Shared() {
    static QPointer<KeptLookStyle> shared;
    if (!shared) {
        const QString name = QApplication::style()->name();
        if (name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) return nullptr;
        // Made from the name, the proxy gets a base style of its own; given the application's
        // style object, it would take ownership of it.
        shared = new KeptLookStyle(name);
        shared->setParent(QApplication::instance());
    }
    return shared;
}

void KeptLookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    // The base class is named in the call because a plain drawPrimitive would come back to this
    // override without end.
    const auto draw = [&](QPainter& on) {
        QProxyStyle::drawPrimitive(element, option, &on, widget);
    };
    if (element == PE_PanelLineEdit && PaintFirst(kFieldFrame, option, painter, widget, draw))
        return;
    draw(*painter);
}

void KeptLookStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const auto draw = [&](QPainter& on) { QProxyStyle::drawControl(element, option, &on, widget); };
    if (element == CE_CheckBox && PaintFirst(kCheckBoxWhole, option, painter, widget, draw)) return;
    draw(*painter);
}

} // namespace kavrel
