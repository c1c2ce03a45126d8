#pragma once
// The console's start-up options. With none the console starts as it always has; with --port
// and --baud it starts on that port name and baud rate, as choosing them in "Settings" would
// (nothing opens by itself); with --record it records the line from the start, as "Record…"
// would; --help and --version print and end the program before any window.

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
};

// Reads the program's arguments, the program's name first and Qt's own options already taken
// out (QApplication::arguments()), and looks at what stands at --record's path. Never fails.
StartRequest ReadStartOptions(const QStringList& arguments);

// The text printed for an error found after the arguments were read (a --record file that
// cannot be made): "kavrel: ", the error, and the usage.
QString UsageError(const QString& error);

} // namespace kavrel
