/*
 * Starts the program: reads the options, checks for a display, then builds the application and its
 * window and runs the event loop. The exit status is the options' own if they set one, 1 without a
 * display, 2 when the record asked for cannot start, 0 after a signal during start-up, and
 * otherwise the event loop's.
 */
#include "base/error.h"
#include "base/qt/qt_text.h"
#include "console/end_on_signals.h"
#include "console/main_form.h"
#include "console/start_options.h"
#include "console/start_text.h"
#include "console/window_design.h"

#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>

int main(int argc, char** argv) {
    // The options first: --help, --version and a bad option need no display, which the
    // application object would.
    const kavrel::StartRequest start =
        kavrel::ReadStartOptions(kavrel::ProgramArguments(argc, argv));
    // The test is whether a status is set, not its value, so a status of 0 ends the program here
    // as well.
    if (start.exitStatus) {
        kavrel::ShowStartText(start.text, start.toStandardError ? kavrel::StartText::Error
                                                                : kavrel::StartText::Answer);
        return *start.exitStatus;
    }
    // Checked before the application object is made, because QApplication aborts the process when
    // it cannot reach a display.
    const QString missingDisplay =
        kavrel::MissingDisplay(start.qtPlatform, QProcessEnvironment::systemEnvironment());
    if (!missingDisplay.isEmpty()) {
        kavrel::ShowStartText(missingDisplay, kavrel::StartText::Error);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kavrel::kApplicationTitle));
    QApplication::setWindowIcon(kavrel::ApplicationIcon());
    // Stands before the form, whose constructor runs the start-up load and may wait in an error
    // box: a signal must be noticed then too.
    const kavrel::EndOnSignals endOnSignals;
    kavrel::TForm1 form;
    form.UseStartOptions(start.options);
    if (start.options.record) {
        try {
            form.StartRecording(*start.options.record);
        } catch (const kavrel::Error& failure) {
            const QString why =
                kavrel::FromCp1251(failure.Detail().empty() ? failure.what() : failure.Detail());
            kavrel::ShowStartText(kavrel::UsageError(QStringLiteral("--record: ") + why),
                                  kavrel::StartText::Error);
            return 2;
        }
    }
    // A signal while the start-up load's error box was open ends the program before the
    // window is shown.
    if (endOnSignals.Ended()) return 0;
    form.show();
    return QApplication::exec();
}
