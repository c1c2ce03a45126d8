// The window on its screen: placed at its designed place when all of it fits, else moved and
// shrunk into the free area, and fitted again once an X window manager has added its frame.

#include "console/event_watch.h"
#include "console/main_form.h"

#include "base/screen_fit.h"
#include "console/window_design.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QWindow>

namespace kavrel {

void TForm1::FitOnItsScreen() {
    const QScreen* screen = this->screen();
    if (!screen) return;
    // The window system knows the frame once the window manager has drawn it; before, it is
    // none, and FitAgainWithItsFrame fits the window again when it comes.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    fittedFrame_ = frame;
    const QRect free = screen->availableGeometry();
    const auto* scroll = static_cast<const QScrollArea*>(centralWidget());
    const ScreenRect client =
        FitClientOnScreen(kWindowLeft, kWindowTop, kClientWidth, kClientHeight,
                          {frame.left(), frame.top(), frame.right(), frame.bottom()},
                          {free.x(), free.y(), free.width(), free.height()},
                          {scroll->verticalScrollBar()->sizeHint().width(),
                           scroll->horizontalScrollBar()->sizeHint().height()});
    setGeometry(client.left, client.top, client.width, client.height);
}

void TForm1::FitAgainWithItsFrame() {
    if (fittedFrame_.isNull() && windowHandle() && !windowHandle()->frameMargins().isNull())
        FitOnItsScreen();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!fitted_ && !event->spontaneous()) {
        fitted_ = true;
        FitOnItsScreen();
        // The window is exposed once the window manager has taken it, with its frame.
        windowHandle()->installEventFilter(new EventWatch(this, [this](QEvent* windowEvent) {
            if (windowEvent->type() == QEvent::Expose)
                QMetaObject::invokeMethod(this, &TForm1::FitAgainWithItsFrame,
                                          Qt::QueuedConnection);
            return false;
        }));
    }
}

} // namespace kavrel
