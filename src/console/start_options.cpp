#include "console/start_options.h"

#include "base/qt/qt_text.h"
#include "link/port_settings.h"
#include "link/record_writer.h"

#include <QCommandLineParser>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace kavrel {

namespace {

// Qt's own options, which QApplication takes out of the arguments when it is made (those of
// QGuiApplication, QApplication and the X11 platform). The console's options are read before
// that, so that --help, --version and a bad option need no display; they are read past Qt's
// options here, and QApplication acts on them later.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"geometry", true},
    {"title", true},           {"icon", true},
    {"display", true},         {"name", true},
    {"visual", true},          {"session", true},
    {"style", true},           {"stylesheet", true},
    {"qmljsdebugger", true},   {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
};

QString ListedRates() {
    QStringList rates;
    for (const SettingText<int>& rate : kBaudRateTexts) {
        if (rate.value != kCustomBaudRate) rates << QString::number(rate.value);
    }
    return rates.join(QStringLiteral(", "));
}

std::optional<int> ListedRate(const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    for (const SettingText<int>& rate : kBaudRateTexts) {
        if (number && rate.value != kCustomBaudRate && rate.value == value) return value;
    }
    return std::nullopt;
}

} // namespace

StartRequest ReadStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The service console of the Kavrel five-axis motion controller."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
#ifdef Q_OS_WIN
    const QString portExample = QStringLiteral("COM4");
#else
    const QString portExample = QStringLiteral("ttyUSB0, or a path");
#endif
    const QCommandLineOption port(
        QStringLiteral("port"), QStringLiteral("Start on this serial port (%1).").arg(portExample),
        QStringLiteral("name"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Start at this baud rate: ") + ListedRates() +
                                      QStringLiteral("."),
                                  QStringLiteral("rate"));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record every byte on the line into this file, as \"Record…\" does."),
        QStringLiteral("file"));
    const QCommandLineOption recordReplace(
        QStringLiteral("record-replace"),
        QStringLiteral("Let --record replace a file that is no line record."));
    parser.addOption(port);
    parser.addOption(baud);
    parser.addOption(record);
    parser.addOption(recordReplace);
    // Qt's options are written with one dash (-platform offscreen, -style=fusion).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // The usage names the program as it is installed, whatever the path it was started by.
    QString usage = parser.helpText();
    usage.replace(0, usage.indexOf(u'\n'), QStringLiteral("Usage: kavrel [options]"));
    StartRequest request;
    const auto fail = [&request, &usage](const QString& error) {
        request.exitStatus = 2;
        request.toStandardError = true;
        request.text = QStringLiteral("kavrel: ") + error + u'\n' + usage;
        return request;
    };
    if (!parser.parse(arguments)) return fail(parser.errorText());
    request.qtPlatform = parser.value(QStringLiteral("platform"));
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        request.exitStatus = 0;
        request.text = usage;
        return request;
    }
    if (parser.isSet(version)) {
        request.exitStatus = 0;
        request.text = QStringLiteral("kavrel ") + QString::fromUtf8(KAVREL_VERSION) + u'\n';
        return request;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments()[0]));
    if (parser.isSet(port)) {
        if (parser.value(port).trimmed().isEmpty())
            return fail(QStringLiteral("--port needs a port name."));
        request.options.port = ToCp1251(parser.value(port));
    }
    if (parser.isSet(baud)) {
        request.options.baudRate = ListedRate(parser.value(baud));
        if (!request.options.baudRate)
            return fail(QStringLiteral("--baud %1 is none of the rates %2.")
                            .arg(parser.value(baud), ListedRates()));
    }
    if (parser.isSet(record)) {
        if (parser.value(record).isEmpty()) return fail(QStringLiteral("--record needs a file."));
        request.options.record = parser.value(record);
        // Without the dialog that asks before a file is replaced, nothing is replaced unasked.
        if (const std::optional<std::string> refusal =
                RecordTargetRefusal(ToFilePath(parser.value(record)), parser.isSet(recordReplace)))
            return fail(QStringLiteral("--record: ") + FromCp1251(*refusal) + u'.');
    } else if (parser.isSet(recordReplace)) {
        return fail(QStringLiteral("--record-replace goes with --record."));
    }
    return request;
}

QStringList ProgramArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    QStringList arguments;
#ifdef Q_OS_WIN
    // argv holds the arguments in the ANSI code page, where a file name outside it is lost.
    int count = 0;
    if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(words[i]);
        LocalFree(words);
    }
#else
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
#endif
    return arguments;
}

QString MissingDisplay([[maybe_unused]] const QString& platform,
                       [[maybe_unused]] const QProcessEnvironment& environment) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const bool x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const QString chosen =
        platform.isEmpty() ? environment.value(QStringLiteral("QT_QPA_PLATFORM")) : platform;
    QStringList unset;
    if (chosen.isEmpty()) {
        // The desktop's own platform: X11 or Wayland, whichever is there.
        if (x11 || wayland) return {};
        unset << QStringLiteral("DISPLAY") << QStringLiteral("WAYLAND_DISPLAY");
    }
    // Qt tries the platforms of a list ("wayland;xcb") in turn, each maybe with its own
    // settings after ":"; any other than X11 and Wayland (offscreen, vnc, eglfs) needs no
    // display.
    for (const QString& entry : chosen.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0);
        if (name == QLatin1String("xcb")) {
            if (x11) return {};
            unset << QStringLiteral("DISPLAY");
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland) return {};
            unset << QStringLiteral("WAYLAND_DISPLAY");
        } else {
            return {};
        }
    }
    unset.removeDuplicates();
    const QString why = unset.size() == 1
                            ? unset[0] + QStringLiteral(" is not set")
                            : QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return QStringLiteral("kavrel: cannot show the window: there is no display (%1).\n").arg(why);
#else
    return {};
#endif
}

QString UsageError(const QString& error) {
    return QStringLiteral("kavrel: ") + error + u'\n' + ReadStartOptions({"kavrel", "--help"}).text;
}

} // namespace kavrel
