#include "console/end_on_signals.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSocketNotifier>
#include <QWidget>

namespace kavrel {

EndOnSignals::EndOnSignals(QObject* parent) : QObject(parent) {
    if (!signals_.Catch() || signals_.ReadEnd() < 0) return;
    notifier_ = new QSocketNotifier(signals_.ReadEnd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndOnSignals::End);
}

// The notifier goes before the pipe it watches is closed.
EndOnSignals::~EndOnSignals() { delete notifier_; }

void EndOnSignals::End() {
    signals_.Take();
    ended_ = true;
    // Each open box, dialog and menu ends as if cancelled, so the loop it runs returns; then
    // the windows close as the operator closes them (the main window closes the port in its
    // close handler) and every event loop, nested ones included, is left.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->done(QDialog::Rejected);
        if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
    }
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

} // namespace kavrel
