#pragma once
// The program's end on SIGTERM, SIGINT and SIGHUP (a service manager stopping it, Ctrl+C in
// the terminal that started it, a logout): the same end as closing the window, so that the
// port is closed at once (and its lock file removed), nothing is saved and the program ends
// with status 0, instead of the default action that kills it where it stands.
//
// The signals come through base/end_signals.h; the window's thread watches its pipe through a
// QSocketNotifier and ends the program there, wherever it waits: in the main
// loop, in a pause of SendCommand, or in a modal box or dialog, which is closed as if
// cancelled so that the handler that opened it finishes its remaining steps. Nothing on
// Windows, which has no such signals.

#include "base/end_signals.h"

#include <QObject>

class QSocketNotifier;

namespace kavrel {

class EndOnSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals from now on; a signal that was ignored when the program started
    // (as nohup does for SIGHUP) stays ignored, and SIGPIPE and SIGXFSZ are ignored (a record
    // into a pipe whose reader went away, or beyond the file-size limit, fails instead, with
    // its error box). Made once, after the application object.
    explicit EndOnSignals(QObject* parent = nullptr);
    // Gives the signals their default action back.
    ~EndOnSignals() override;

    // Whether one of the signals has come, so that start-up does not show a window that should
    // already be closed (a signal while the start-up load's error box was open).
    bool Ended() const { return ended_; }

private:
    void End();

    EndSignals signals_;
    QSocketNotifier* notifier_ = nullptr;
    bool ended_ = false;
};

} // namespace kavrel
