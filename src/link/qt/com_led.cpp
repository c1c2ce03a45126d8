#include "link/qt/com_led.h"

#include <QPainter>
#include <QRadialGradient>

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
    repaint(); // at once: a Tx flash lasts only as long as the write
}

void ComLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor on = OnColour(colour_);
    const QColor base = lit_ && isEnabled() ? on : on.darker(330);
    const QRectF circle = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
    QRadialGradient gradient(circle.center() - QPointF(circle.width() / 5, circle.height() / 5),
                             circle.width() / 1.6);
    gradient.setColorAt(0, base.lighter(lit_ ? 170 : 140));
    gradient.setColorAt(1, base);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
}

} // namespace kavrel
