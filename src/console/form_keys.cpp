// The keyboard at the main window: a held Enter presses once, and an Esc that came while the
// window was busy reaches the emergency stop before a box can take it. (Esc itself is the
// shortcut set up with the handlers; EscapeKey is in form_panel.cpp.)

#include "console/event_watch.h"
#include "console/main_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace kavrel {

// Every release of Enter counts, in whichever window it lands (a box that opened while the key
// was down takes it), or the next press would pass for a repeat.
// Esc is watched alike: its shortcut acts on the operator's presses only, so a held Esc
// shows the warning of a closed port once, not once a repeat as each box it closes lets the
// next press through.
void TForm1::WatchKeys() {
    qApp->installEventFilter(new EventWatch(this, [this](QEvent* event) {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyRelease && IsEnter(event)) enterKey_.Release(key->timestamp());
        if (key->key() == Qt::Key_Escape) {
            if (type == QEvent::KeyRelease) {
                escapeKey_.Release(key->timestamp());
                escapePressed_ = false;
            } else if (!escapePressed_ || key->isAutoRepeat() ||
                       key->timestamp() != escapePressTime_) {
                // A press is offered to the focus widget and then to each of its parents: it
                // is judged once, at the first.
                escapePressed_ = true;
                escapePressTime_ = key->timestamp();
                escapeRepeated_ = !escapeKey_.Press(key->timestamp(), key->isAutoRepeat());
            }
        }
        return false;
    }));
}

// The window may have been busy before the box (a store waiting for another program's lock):
// the keys and clicks of that time wait for it, and the box, the active window once shown,
// would take them. They are handled first: an Esc among them engages the emergency stop, and
// whatever else came goes where the box would have sent it: nowhere.
void TForm1::TakeEscapeThatWaited() {
    bool escape = false;
    EventWatch watch(nullptr, [&escape](QEvent* event) {
        if (escape) return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            escape = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
            return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    });
    qApp->installEventFilter(&watch);
    // The window system's events reach the toolkit's queue in the first pass and are handled
    // in the second.
    for (int pass = 0; pass < 2 && !escape; ++pass)
        QCoreApplication::processEvents();
    qApp->removeEventFilter(&watch);
    if (escape) EscapeKey();
}

// A held Enter presses once: the presses the keyboard repeats are taken and do nothing, in a
// field or a check box (which press "Send") as on a focused button (which would click itself
// again). HeldKey tells them from the operator's presses.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const bool enter = IsEnter(event);
        if (enter && !enterKey_.Press(press->timestamp(), press->isAutoRepeat())) return true;
        if (qobject_cast<QAbstractButton*>(watched) && !qobject_cast<QCheckBox*>(watched))
            return QMainWindow::eventFilter(watched, event);
        if (watched == commandLine_ && Edit_DataKey(press->key())) return true;
        if (enter) {
            sendButton_->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kavrel
