#include "console/main_form.h"
#include "console/window_design.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kavrel::kApplicationTitle));
    QApplication::setWindowIcon(kavrel::ApplicationIcon());
    kavrel::TForm1 form;
    form.show();
    return QApplication::exec();
}
