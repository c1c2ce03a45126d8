#include "console/end_on_signals.h"
#include "console/main_form.h"
#include "console/window_design.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kavrel::kApplicationTitle));
    QApplication::setWindowIcon(kavrel::ApplicationIcon());
    const kavrel::EndOnSignals endOnSignals;
    kavrel::TForm1 form;
    // A signal while the start-up load's error box was open ends the program before the
    // window is shown.
    if (endOnSignals.Ended()) return 0;
    form.show();
    return QApplication::exec();
}
