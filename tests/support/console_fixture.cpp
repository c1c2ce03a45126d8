/*
 * Sets up a console window for a test and gives access to its controls by object name. The
 * constructor prepares the folder and parameter file, makes the folder current, and only then
 * creates the window and sets its port; the destructor undoes this in reverse. Setup failures end
 * the test program through qFatal, as no test could go on without the window.
 */
#include "console_fixture.h"

#include "axes/axis_table.h"
#include "console/receive_log_view.h"
#include "link/qt/com_port.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

QByteArray SampleParameterFile() {
    QByteArray text = "[Main]\r\n";
    for (kavrel::Axis axis : kavrel::kAxes) {
        for (const kavrel::AxisParam& param : kavrel::AxisParams()) {
            if (!kavrel::IsStored(param, axis)) continue;
            // 4000 pulses and 5 length units per revolution make 800 pulses per unit; all other
            // stored parameters get 1.
            const QByteArray value = param.scale == kavrel::ScaleFactor::PulsesPerRev   ? "4000"
                                     : param.scale == kavrel::ScaleFactor::LengthPerRev ? "5"
                                                                                        : "1";
            text +=
                QByteArray::fromStdString(kavrel::ParamName(axis, param)) + "=" + value + "\r\n";
        }
    }
    return text;
}

ConsoleFixture::ConsoleFixture(const QByteArray& parameterFile)
    : ConsoleFixture(parameterFile, QString()) {}

ConsoleFixture::ConsoleFixture(const QByteArray& parameterFile, const QString& folderName) {
    if (!dir_.isValid()) qFatal("no temporary folder");
    folder_ = folderName.isEmpty() ? dir_.path() : dir_.filePath(folderName);
    if (!QDir().mkpath(folder_)) qFatal("cannot make the working folder");
    // Null and empty differ: an empty but non-null array still writes a file, of zero bytes.
    if (!parameterFile.isNull()) {
        QFile file(folder_ + "/Kavrel.INI");
        if (!file.open(QIODevice::WriteOnly) || file.write(parameterFile) != parameterFile.size())
            qFatal("cannot write Kavrel.INI");
    }
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(folder_);
    form_ = std::make_unique<kavrel::TForm1>();
    usePort(peer.slavePath());
}

ConsoleFixture::~ConsoleFixture() {
    // The window goes first, while its working folder is still current; the temporary folder is
    // removed later, with the member dir_.
    form_.reset();
    QDir::setCurrent(previousFolder_);
}

kavrel::ComPort& ConsoleFixture::port() { return *get<kavrel::ComPort>("ComPort"); }

void ConsoleFixture::usePort(const QString& device) {
    // Starts from the present settings so that only the port name changes.
    kavrel::PortSettings settings = port().Settings();
    settings.port = device.toStdString();
    port().SetSettings(settings);
}

void ConsoleFixture::openPort() {
    click("Button_Open");
    if (!port().Connected())
        qFatal("the port did not open: %s", qPrintable(boxes.texts().join("; ")));
}

void ConsoleFixture::click(const char* buttonName) { get<QAbstractButton>(buttonName)->click(); }

QStringList ConsoleFixture::lines(const char* paneName) {
    // A pane is either a ReceiveLogView or a plain text edit; the second lookup ends the program
    // if neither has the name.
    if (auto* log = form_->findChild<kavrel::ReceiveLogView*>(QString::fromLatin1(paneName))) {
        QStringList lines;
        for (qsizetype i = 0; i < log->lineCount(); ++i)
            lines << log->line(i);
        return lines;
    }
    const QString text = get<QPlainTextEdit>(paneName)->toPlainText();
    // Splitting an empty text would give one empty line, not none.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
