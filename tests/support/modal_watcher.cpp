#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ModalWatcher::ModalWatcher(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
    timer_.start(10);
}

QStringList ModalWatcher::texts() const {
    QStringList out;
    for (const ShownBox& box : boxes) out << box.text;
    return out;
}

void ModalWatcher::poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box) continue;
        if (!box->isVisible()) {
            box->setProperty("kavrelAnswered", false);  // a reused box may be shown again
            continue;
        }
        if (box->property("kavrelAnswered").toBool()) continue;
        box->setProperty("kavrelAnswered", true);
        boxes.append({box->windowTitle(), box->text(), static_cast<int>(box->icon()), box->informativeText()});
        if (QAbstractButton* button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton()) : box->buttons().value(0))
            button->click();
        else
            box->close();
    }
}
