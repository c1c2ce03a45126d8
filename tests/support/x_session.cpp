/*
 * Brings up a private X server and then a window manager on it, waiting for each to report that it
 * is ready. The display number that the server prints goes into display_, which Start hands to the
 * programs run after it as DISPLAY. A step that fails leaves started_ false, and the destructor
 * stops whatever is running.
 */
#include "x_session.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

QString XSession::Missing() {
    QStringList missing;
    for (const char* program : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
    }
    return missing.join(", ");
}

XSession::XSession(const QString& screen) {
    if (!Missing().isEmpty() || !folder_.isValid()) return;
    // -displayfd 1: the server takes a free display and says its number on standard output.
    server_ = Start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen});
    if (!server_->waitForStarted()) return;
    // One deadline of 10 seconds covers both the wait for the display number and the wait for the
    // window manager's file.
    const QDeadlineTimer deadline(10000);
    while (!server_->canReadLine() && !deadline.hasExpired())
        server_->waitForReadyRead(100);
    if (!server_->canReadLine()) return;
    // A printed line "5" becomes the display ":5".
    display_ = ":" + QString::fromLatin1(server_->readLine()).trimmed();
    // Openbox runs its start-up command once it manages the screen.
    const QString ready = folder_.filePath("window manager ready");
    manager_ = Start("openbox", {"--startup", "touch '" + ready + "'"});
    if (!manager_->waitForStarted()) return;
    while (!QFile::exists(ready) && !deadline.hasExpired())
        QThread::msleep(20);
    started_ = QFile::exists(ready);
}

XSession::~XSession() {
    // The window manager is a client of the server, so it is stopped first, while its display
    // still exists.
    for (QProcess* program : {manager_.get(), server_.get()}) {
        if (!program) continue;
        program->terminate();
        if (!program->waitForFinished(5000)) {
            program->kill();
            program->waitForFinished();
        }
    }
}

bool XSession::XDoTool(const QStringList& arguments) {
    const std::unique_ptr<QProcess> tool = Start("xdotool", arguments);
    return tool->waitForFinished(10000) && tool->exitStatus() == QProcess::NormalExit &&
           tool->exitCode() == 0;
}

std::unique_ptr<QProcess> XSession::Start(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    // The display is still empty when the server itself is started, so Xvfb inherits the
    // environment as it is.
    if (!display_.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        process->setProcessEnvironment(environment);
    }
    process->start(program, arguments);
    return process;
}
