// A hand on the real kavrel binary for the tests that start it as a process: Qt loads this
// plugin into the program when QT_QPA_GENERIC_PLUGINS names "kavreldriver" (and QT_PLUGIN_PATH
// leads to it), so the program runs unchanged. It takes commands on standard input, one a
// line, and reports what the operator would see on standard output, one line a change:
//
//   click NAME        presses the button with that design name (queued, so a box it opens
//                     does not hold the driver up)
//   focus NAME        makes the main window the active one and gives the control the keyboard
//   fill NAME COUNT   sets the text of the line edit with that design name to COUNT letters x
//   click NAME signal N
//                     the same, and the program sends itself signal N 30 ms later, which is
//                     inside the first pause of a command that the button sends
//   shown             the main window is on the screen
//   port open         "Open" has turned into "Close"
//   port closed       and back
//   stop CAPTION      the caption of the emergency stop button ("STOP", or "START" once engaged)
//   modal CLASS TEXT  a modal box or dialog came up (its class and its text, if any)
//   no modal          it went
//   focus NAME        the control that has the keyboard, while the main window is active
//   focus elsewhere   the main window is not the active one
//   window NAME       another window of the program is on the screen (NAME its object name),
//                     "window none" when none is
//   frame X Y W H in X Y W H margins L T R B
//                     where the main window lies with its frame, the free area of its screen
//                     and the frame's margins, in the window system's logical pixels

#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include <signal.h>

#include <unistd.h>

namespace {

class ConsoleDriver : public QObject {
public:
    ConsoleDriver() {
        input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input_, &QSocketNotifier::activated, this, &ConsoleDriver::ReadCommands);
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, &ConsoleDriver::Watch);
        watch->start(10);
    }

private:
    static void Say(const QString& line) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }

    static QWidget* Find(const QString& name) {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->objectName() == name) return widget;
        return nullptr;
    }

    void ReadCommands() {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input_->setEnabled(false);
            return;
        }
        pending_.append(buffer, count);
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            const QString command = QString::fromUtf8(pending_.left(end)).trimmed();
            pending_.remove(0, end + 1);
            const QStringList words = command.split(' ', Qt::SkipEmptyParts);
            if (words.size() == 2 && words[0] == "focus") {
                if (QWidget* control = Find(words[1])) {
                    control->window()->activateWindow();
                    control->setFocus(Qt::OtherFocusReason);
                } else {
                    Say("no control " + words[1]);
                }
                continue;
            }
            if (words.size() == 3 && words[0] == "fill") {
                if (auto* edit = qobject_cast<QLineEdit*>(Find(words[1])))
                    edit->setText(QString(words[2].toInt(), QLatin1Char('x')));
                else
                    Say("no line edit " + words[1]);
                continue;
            }
            if (words.size() < 2 || words[0] != "click") continue;
            auto* button = qobject_cast<QAbstractButton*>(Find(words[1]));
            if (button == nullptr) {
                Say("no button " + words[1]);
                continue;
            }
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            if (words.size() == 4 && words[2] == "signal") {
                const int number = words[3].toInt();
                QTimer::singleShot(30, this, [number] { ::kill(::getpid(), number); });
            }
        }
    }

    void Watch() {
        QStringList state;
        if (QWidget* form = Find("Form1"); form && form->isVisible()) {
            state << "shown";
            const QRect frame = form->frameGeometry();
            const QRect free = form->screen()->availableGeometry();
            const QMargins margins =
                form->windowHandle() ? form->windowHandle()->frameMargins() : QMargins();
            state << QString("frame %1 %2 %3 %4 in %5 %6 %7 %8 margins %9 %10 %11 %12")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height())
                         .arg(free.x())
                         .arg(free.y())
                         .arg(free.width())
                         .arg(free.height())
                         .arg(margins.left())
                         .arg(margins.top())
                         .arg(margins.right())
                         .arg(margins.bottom());
        }
        if (auto* open = qobject_cast<QAbstractButton*>(Find("Button_Open")))
            state << (open->text() == "Close" ? "port open" : "port closed");
        if (auto* stop = qobject_cast<QAbstractButton*>(Find("But_E_STOP")))
            state << "stop " + stop->text();
        if (QWidget* form = Find("Form1"); form && QApplication::activeWindow() == form) {
            const QWidget* focus = QApplication::focusWidget();
            state << "focus " + (focus ? focus->objectName() : QString("none"));
        } else {
            state << "focus elsewhere";
        }
        QStringList windows;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->objectName() != "Form1")
                windows << window->objectName();
        }
        state << "window " + (windows.isEmpty() ? QString("none") : windows.join(' '));
        if (QWidget* modal = QApplication::activeModalWidget()) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            state << QString("modal %1 %2")
                         .arg(modal->metaObject()->className(), box ? box->text() : QString());
        } else {
            state << "no modal";
        }
        for (const QString& line : state) {
            const QString first = line.section(' ', 0, 0);
            const QString kind = first == "no" ? "modal" : first;
            if (said_.value(kind) != line) {
                said_[kind] = line;
                Say(line);
            }
        }
    }

    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
    QHash<QString, QString> said_;
};

} // namespace

class ConsoleDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "console_driver.json")
public:
    QObject* create(const QString&, const QString&) override { return new ConsoleDriver; }
};

#include "console_driver.moc"
