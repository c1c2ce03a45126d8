/*
 * Runs the simulator as a child process and takes its first output line as the sign that it is
 * ready. start waits for that line, serve compares it with the link asked for, and stop or the
 * destructor ends the child by signal.
 */
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>

namespace {
constexpr int kWaitMs = 10000; // the simulator starts and stops in milliseconds
} // namespace

SimProcess::~SimProcess() {
    if (process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(kWaitMs)) process.kill();
    process.waitForFinished();
}

QString SimProcess::Program() { return QStringLiteral(KAVREL_SIM_PATH); }

QByteArray SimProcess::start(const QStringList& args) {
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(Program(), args);
    QDeadlineTimer deadline(kWaitMs);
    while (!process.canReadLine() && process.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    return process.readLine().trimmed();
}

bool SimProcess::serve(const QString& link, const QStringList& options) {
    return start(QStringList{"--link", link} + options) == QFile::encodeName(link);
}

bool SimProcess::stop(int signal) {
    if (process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(process.processId()), signal);
    return finished();
}

bool SimProcess::finished() {
    // waitForFinished also returns false for a process that has already ended, so the state is
    // checked first.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(kWaitMs)) return false;
    // A non-zero exit code still counts as ending by itself; death by an unhandled signal does
    // not.
    return process.exitStatus() == QProcess::NormalExit;
}
