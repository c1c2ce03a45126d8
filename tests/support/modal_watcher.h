#pragma once
// Answers every modal box the console opens (message boxes, the error box) with its default
// button, and records the title and text of each, so that tests can drive handlers that
// wait for the operator. A box is answered when it is shown, from inside its own loop.

#include <QObject>
#include <QStringList>

class QMessageBox;

struct ShownBox {
    QString title;
    QString text;
    int icon;            // QMessageBox::Icon
    QString informative; // the text under the main text, empty when none
};

class ModalWatcher : public QObject {
    Q_OBJECT
public:
    explicit ModalWatcher(QObject* parent = nullptr);

    QList<ShownBox> boxes; // every box answered, in order
    QStringList texts() const;
    void clear() { boxes.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(QMessageBox& box);
};
