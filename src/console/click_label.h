#pragma once
// A plain caption that reacts to a click: the caption labels of the axis parameter rows act
// as the buttons of their rows.

#include <QLabel>
#include <QMouseEvent>

namespace kavrel {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace kavrel
