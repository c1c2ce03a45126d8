/*
 * Paints a round lamp from two states: the signal as last set, and what the lamp shows. Without a
 * hold the two change together; with one, a single-shot timer delays only the change to dark.
 * Painting reads the shown state alone, never the signal.
 */
#include "link/qt/com_led.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

namespace kavrel {

namespace {

QColor OnColour(ComLed::Colour colour) {
    switch (colour) {
    case ComLed::Colour::Purple:
        return QColor(0xE0, 0x40, 0xFF);
    case ComLed::Colour::Yellow:
        return QColor(0xFF, 0xE0, 0x20);
    case ComLed::Colour::Red:
        return QColor(0xFF, 0x30, 0x30);
    }
    return Qt::red;
}

} // namespace

ComLed::ComLed(QWidget* parent) : QWidget(parent) {}

void ComLed::SetColour(Colour colour) {
    colour_ = colour;
    repaint();
}

void ComLed::SetLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    if (!hold_) {
        shown_ = lit;
        repaint(); // at once: a Tx flash lasts only as long as the write
    } else if (lit) {
        // A dark period shorter than the hold ends here, so its timeout cannot darken a lamp that
        // is lit again.
        hold_->stop();
        if (!shown_) {
            shown_ = true;
            update();
        }
    } else {
        hold_->start();
    }
}

void ComLed::SetHold(int holdMs) {
    if (holdMs <= 0) {
        // Deleting the timer drops a pending timeout, so the shown state must be brought level
        // with the signal here.
        delete hold_;
        hold_ = nullptr;
        if (shown_ != lit_) {
            shown_ = lit_;
            repaint();
        }
        return;
    }
    if (!hold_) {
        hold_ = new QTimer(this);
        hold_->setSingleShot(true);
        connect(hold_, &QTimer::timeout, this, &ComLed::ShowHeldDark);
    }
    hold_->setInterval(holdMs);
}

void ComLed::ShowHeldDark() {
    if (lit_ || !shown_) return;
    shown_ = false;
    update();
}

void ComLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor on = OnColour(colour_);
    // A disabled lamp is painted in the dark shade even while its signal is lit.
    const QColor base = shown_ && isEnabled() ? on : on.darker(330);
    const QRectF circle = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
    QRadialGradient gradient(circle.center() - QPointF(circle.width() / 5, circle.height() / 5),
                             circle.width() / 1.6);
    gradient.setColorAt(0, base.lighter(shown_ ? 170 : 140));
    gradient.setColorAt(1, base);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
}

} // namespace kavrel
