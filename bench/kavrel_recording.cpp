// The console as installed, recording the line from its start into the file named by
// KAVREL_BENCH_RECORD: for the flood benchmark of ../shared/peer-bench, which starts a program
// called kavrel and has no way to choose "Record…" in its window. Built as bin/recording/kavrel;
// put that folder first on PATH for the run.

#include "console/end_on_signals.h"
#include "console/main_form.h"
#include "console/window_design.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kavrel::kApplicationTitle));
    QApplication::setWindowIcon(kavrel::ApplicationIcon());
    const kavrel::EndOnSignals endOnSignals;
    kavrel::TForm1 form;
    if (endOnSignals.Ended()) return 0;
    const QString path = qEnvironmentVariable("KAVREL_BENCH_RECORD");
    if (path.isEmpty()) {
        std::fprintf(stderr, "kavrel (recording): KAVREL_BENCH_RECORD names no file\n");
        return 2;
    }
    form.StartRecording(path);
    form.show();
    return QApplication::exec();
}
