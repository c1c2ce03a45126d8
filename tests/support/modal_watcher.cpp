#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

ModalWatcher::ModalWatcher(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

QStringList ModalWatcher::texts() const {
    QStringList out;
    for (const ShownBox& box : boxes)
        out << box.text;
    return out;
}

// A modal box enters its loop only after it has been shown, so the answer is queued: it runs
// in that loop (or, for a box that is not modal, in the next pass of whatever loop runs).
bool ModalWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            QMetaObject::invokeMethod(
                this,
                [this, box = QPointer<QMessageBox>(box)] {
                    if (box && box->isVisible()) answer(*box);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalWatcher::answer(QMessageBox& box) {
    boxes.append(
        {box.windowTitle(), box.text(), static_cast<int>(box.icon()), box.informativeText()});
    if (QAbstractButton* button = box.defaultButton()
                                      ? static_cast<QAbstractButton*>(box.defaultButton())
                                      : box.buttons().value(0))
        button->click();
    else
        box.close();
}
