#pragma once
// A filter that hands each event of what it watches to a function: for watching a window or the
// whole application without a class of its own each time.

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace kavrel {

// Shows every event of what it watches to watch, which returns true to take the event.
class EventWatch : public QObject {
public:
    EventWatch(QObject* parent, std::function<bool(QEvent*)> watch)
        : QObject(parent), watch_(std::move(watch)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watch_(event) || QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QEvent*)> watch_;
};

// Whether a key event is of Enter, on the main keyboard or the keypad.
inline bool IsEnter(const QEvent* event) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace kavrel
