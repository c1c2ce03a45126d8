#pragma once
// A plain caption that reacts to a click: the caption labels of the axis parameter rows act
// as the buttons of their rows. A double click is one click: its second press arrives as a
// double-click event, and the release after it reports nothing.

#include <QLabel>
#include <QMouseEvent>

#include <utility>

namespace kavrel {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) secondPress_ = true;
        QLabel::mouseDoubleClickEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool second = event->button() == Qt::LeftButton && std::exchange(secondPress_, false);
        if (!second && event->button() == Qt::LeftButton &&
            rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
        QLabel::mouseReleaseEvent(event);
    }

private:
    bool secondPress_ = false; // the left button went down as the second press of a double click
};

} // namespace kavrel
