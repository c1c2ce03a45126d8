#include "console/start_options.h"

#include "base/qt/qt_text.h"
#include "link/port_settings.h"
#include "link/record_writer.h"

#include <QCommandLineParser>

namespace kavrel {

namespace {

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
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Start on this serial port (ttyUSB0, or a path)."),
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

QString UsageError(const QString& error) {
    return QStringLiteral("kavrel: ") + error + u'\n' + ReadStartOptions({"kavrel", "--help"}).text;
}

} // namespace kavrel
