#pragma once
// The real kavrel binary as a process of its own, with a hand on it: Qt loads the driver
// plugin (tests/console/driver) into the program, which presses its buttons on command and
// says what the window shows, one line a change. Waits are bounded, so that a program that
// hangs fails the test instead of holding it up.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

// Writes the settings copy (Morvik/ComPort.reg) under the configuration folder config, with
// port as the port that "Load" sets; returns where it is, empty when it cannot be written.
QString WritePortSetting(const QString& config, const QString& port);

class ConsoleProcess {
public:
    // Starts the program with arguments in folder with XDG_CONFIG_HOME at config and the
    // variables of environment (QT_QPA_PLATFORM=offscreen unless they set another platform).
    ConsoleProcess(const QString& folder, const QString& config,
                   const QProcessEnvironment& environment = {}, const QStringList& arguments = {});
    ~ConsoleProcess(); // kills the program if it still runs
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Waits until the driver says a line for which accept is true; false after timeoutMs or
    // when the program ends first.
    bool WaitFor(const std::function<bool(const QString& line)>& accept, int timeoutMs = 10000);
    // Waits until the driver says a line that starts with text.
    bool WaitFor(const QString& text) {
        return WaitFor([&text](const QString& line) { return line.startsWith(text); });
    }
    // Sends the driver one command ("click Bt_Load").
    void Command(const QByteArray& line);
    // What the driver has said so far, joined for a failure message.
    QByteArray Said() const { return said.join(" | ").toUtf8(); }

    QProcess process;
    QStringList said;
};
