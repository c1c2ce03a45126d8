/*
 * Runs the program as a child process and talks to it over its standard streams. The constructor
 * starts it with a prepared environment, Command() writes a line to it, and WaitFor() reads its
 * output line by line into said until one is accepted.
 */
#include "console_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

QString WritePortSetting(const QString& config, const QString& port) {
    const QString copy = config + "/Morvik/ComPort.reg";
    QFile file(copy);
    const QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Morvik\\ComPort]\n"
                            "\"Port\"=\"" +
                            port.toUtf8() + "\"\n";
    // The order counts: the folder must exist before the file in it can be opened for writing.
    if (!QDir().mkpath(config + "/Morvik") || !file.open(QIODevice::WriteOnly) ||
        file.write(text) != text.size())
        return {};
    return copy;
}

ConsoleProcess::ConsoleProcess(const QString& folder, const QString& config,
                               const QProcessEnvironment& environment,
                               const QStringList& arguments) {
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert("QT_QPA_PLATFORM", "offscreen");
    all.insert("QT_PLUGIN_PATH", KAVREL_DRIVER_PLUGIN_PATH);
    all.insert("QT_QPA_GENERIC_PLUGINS", "kavreldriver");
    all.insert("XDG_CONFIG_HOME", config);
    // Inserted last, so that the caller's variables replace the defaults above.
    all.insert(environment);
    process.setProcessEnvironment(all);
    process.setWorkingDirectory(folder);
    process.start(KAVREL_PATH, arguments);
}

ConsoleProcess::~ConsoleProcess() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

bool ConsoleProcess::WaitFor(const std::function<bool(const QString&)>& accept, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Each line is offered to accept once; a later call goes on after the accepted line and
        // does not look back through said.
        while (process.canReadLine()) {
            said << QString::fromUtf8(process.readLine()).trimmed();
            if (accept(said.constLast())) return true;
        }
        // Checked only after the buffered lines are used up, so the last words of a program that
        // has ended still count.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return false;
        process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
}

void ConsoleProcess::Command(const QByteArray& line) { process.write(line + "\n"); }
