#pragma once
// kavrel-sim, the virtual controller, as a child process serving a pseudo-terminal behind a
// link; stopped with SIGTERM (and killed if that does not end it) when the test lets go of it.

#include <QProcess>
#include <QString>
#include <QStringList>

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with args and waits until it prints its first line (the link, once
    // it serves) or ends; returns that line, empty when it ended without one.
    QByteArray start(const QStringList& args);
    // Starts it serving `link` with further options; true once it has said that it serves.
    bool serve(const QString& link, const QStringList& options = {});

    // Sends the signal and waits for the simulator to end; true when it ended by itself.
    bool stop(int signal);
    // Waits for the simulator to end; true when it ended by itself (not by a crash).
    bool finished();
    QByteArray errors() { return process.readAllStandardError(); }
    // The simulator's program file.
    static QString Program();

    QProcess process;
};
