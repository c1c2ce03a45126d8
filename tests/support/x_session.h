#pragma once
// A real X server (Xvfb) with the window manager openbox on it, for what only a real X server
// shows: the frame a window manager adds, and keys that the server itself repeats while they
// are held. Keys are pressed and held through the XTest extension, with xdotool. The session
// ends with the object. Xvfb, openbox and xdotool come from scripts/lib.sh.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class XSession {
public:
    // What the session lacks to start, for QSKIP: empty when Xvfb, openbox and xdotool are here.
    static QString Missing();

    // Starts the server with one screen of the given size and depth ("1920x1080x24") and the
    // window manager on it; waits until both are ready. Started() tells whether they are.
    explicit XSession(const QString& screen);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Started() const { return started_; }
    QString Display() const { return display_; }

    // Runs xdotool on this display with the arguments ("keydown Return"); true when it ends
    // with status 0 within 10 seconds.
    bool XDoTool(const QStringList& arguments);

private:
    std::unique_ptr<QProcess> Start(const QString& program, const QStringList& arguments);

    QTemporaryDir folder_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> manager_;
    QString display_;
    bool started_ = false;
};
