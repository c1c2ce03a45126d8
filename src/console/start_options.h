#pragma once
// The console's start-up options. With none the console starts as it always has; with --port
// and --baud it starts on that port name and baud rate, as choosing them in "Settings" would
// (nothing opens by itself); with --record it records the line from the start, as "Record…"
// would; --help and --version print and end the program before any window.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace kavrel {

struct StartOptions {
    std::optional<std::string> port; // code-page text, as the settings keep it
    std::optional<int> baudRate;     // one of the rates "Settings" lists
    std::optional<QString> record;   // the file to record the line into from the start
};

// What the arguments ask for: the options to start with, or to end at once with exitStatus
// after printing text (to standard output for --help and --version, status 0; to standard
// error for an unknown option, a missing or bad value, a stray argument, or a --record file
// that RecordTargetRefusal refuses: a one-line error and the usage, status 2).
struct StartRequest {
    StartOptions options;
    std::optional<int> exitStatus;
    QString text;
    bool toStandardError = false;
    QString qtPlatform; // Qt's own -platform option, empty when none was given
};

// Reads the program's arguments, the program's name first (ProgramArguments), and looks at
// what stands at --record's path. Qt's own options (-platform offscreen, -style fusion) may
// stand among them: they are passed over, to be taken by QApplication. Never fails.
StartRequest ReadStartOptions(const QStringList& arguments);

// The program's arguments as they were given, before there is an application object. Never
// fails.
QStringList ProgramArguments(int argc, char** argv);

// On Linux and the other Unix desktops, the line to print when the window cannot be shown for
// want of a display: "kavrel: cannot show the window: there is no display (...)." naming the
// variable that is not set, for the platform Qt will take (platform, the -platform option;
// else QT_QPA_PLATFORM; else X11 or Wayland). Empty when the variable is set (whether the
// display answers is not tried), when the platform needs no display (offscreen), and always on
// Windows and macOS. Never fails.
QString MissingDisplay(const QString& platform, const QProcessEnvironment& environment);

// The text printed for an error found after the arguments were read (a --record file that
// cannot be made): "kavrel: ", the error, and the usage.
QString UsageError(const QString& error);

} // namespace kavrel
