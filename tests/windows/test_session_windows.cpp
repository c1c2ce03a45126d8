// The console's basic work on Windows, end to end: the window of the console's own code in
// this process, its port COM1, and kavrel-sim at the far end of the line. scripts/test-windows
// runs it under Wine, where COM1 is mapped to the simulator's pseudo-terminal and the port
// settings are written into the registry key HKEY_LOCAL_MACHINE\Software\Morvik\ComPort
// beforehand (COM1, 115200 baud, 8 data bits, no parity, one stop bit, no flow control).
// "Load" takes them, "Open" opens COM1, "Показать координаты" fills the five position fields,
// an output box makes the simulator's input follow, a caption click puts the parameter
// command on the line and writes Kavrel.INI in the current folder, "Close" closes the port,
// and "Save As…" of the log panes writes what they show as Windows text files.

#include "support/modal_watcher.h"

#include "console/main_form.h"
#include "link/qt/com_port.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Every axis is scaled 4000 pulses per 5 length units; X's home position is 10.
QByteArray ParameterFile() {
    QFile file(QStringLiteral(":/session/Kavrel.INI"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("the sample parameter file is not built in");
    return file.readAll();
}

} // namespace

class TestSessionWindows : public QObject {
    Q_OBJECT
private:
    template <class T> T* get(const char* name) {
        T* widget = form_->findChild<T*>(QString::fromLatin1(name));
        if (!widget) qFatal("no control named %s", name);
        return widget;
    }
    kavrel::ComPort& port() { return *get<kavrel::ComPort>("ComPort"); }
    QStringList sent() { return get<QPlainTextEdit>("Memo1")->toPlainText().split(u'\n'); }

    QTemporaryDir dir_;
    QString previousFolder_;
    std::unique_ptr<kavrel::TForm1> form_;
    ModalWatcher boxes_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QFile ini(dir_.filePath("Kavrel.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QVERIFY(ini.write(ParameterFile()) > 0);
        ini.close();
        previousFolder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        form_ = std::make_unique<kavrel::TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void loadTakesTheRegistryKey() {
        get<QPushButton>("Bt_Load")->click();
        QCOMPARE(boxes_.texts(), QStringList());
        QCOMPARE(port().Settings().port, std::string("COM1"));
        QCOMPARE(port().Settings().baudRate, 115200);
    }

    void openOpensCom1() {
        get<QPushButton>("Button_Open")->click();
        QCOMPARE(boxes_.texts(), QStringList());
        QVERIFY(port().Connected());
        QCOMPARE(get<QPushButton>("Button_Open")->text(), QStringLiteral("Close"));
    }

    // The simulator starts at 0 on every axis.
    void showCoordinatesFillsThePositions() {
        get<QAbstractButton>("But_getPos")->click();
        for (const char* name : {"Edit46", "Edit47", "Edit48", "Edit49", "Edit50"})
            QTRY_COMPARE_WITH_TIMEOUT(get<QLineEdit>(name)->text(), QStringLiteral("0"), 10000);
        QCOMPARE(boxes_.texts(), QStringList());
    }

    // The simulator loops each output back to the input of the same number and reports it.
    void outputBoxMakesTheInputFollow() {
        get<QCheckBox>("OutBox3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(get<QCheckBox>("CheckBox3")->isChecked(), 10000);
        get<QCheckBox>("OutBox3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!get<QCheckBox>("CheckBox3")->isChecked(), 10000);
        QCOMPARE(boxes_.texts(), QStringList());
    }

    // The home position of X goes out in pulses from its caption, and the parameter file in
    // the current folder takes the field's value.
    void captionClickSendsAndStoresTheParameter() {
        QFile::remove(dir_.filePath("Kavrel.INI"));
        get<QLineEdit>("Edit23")->setText(QStringLiteral("7"));
        QTest::mouseClick(get<QLabel>("Label73"), Qt::LeftButton);
        QCOMPARE(boxes_.texts(), QStringList());
        QTRY_VERIFY(sent().contains(QStringLiteral("<X_setZERO5600;>")));
        QFile ini(dir_.filePath("Kavrel.INI"));
        QVERIFY2(ini.open(QIODevice::ReadOnly), "Kavrel.INI was not written in the current folder");
        QVERIFY(ini.readAll().contains("X_setZERO=7"));
        // The simulator took the home position: X goes there and reports it.
        get<QAbstractButton>("SpeedButton6")->click();
        QTRY_COMPARE_WITH_TIMEOUT(get<QLineEdit>("Edit46")->text(), QStringLiteral("7"), 20000);
    }

    void closeClosesThePort() {
        get<QPushButton>("Button_Open")->click();
        QVERIFY(!port().Connected());
        QCOMPARE(get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QCOMPARE(boxes_.texts(), QStringList());
    }

    // "Save As…" of both log panes writes Windows text files: every line ends in CR LF.
    void saveAsWritesWindowsLineEnds_data() {
        QTest::addColumn<QString>("pane");
        QTest::newRow("receive log") << "Memo";
        QTest::newRow("command log") << "Memo1";
    }
    void saveAsWritesWindowsLineEnds() {
        QFETCH(QString, pane);
        const QString path = dir_.filePath(pane + ".txt");
        form_->SaveLog(get<QWidget>(qPrintable(pane)), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.count("\r\n") >= 2, bytes.constData());
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    }

    void cleanupTestCase() {
        form_.reset();
        QDir::setCurrent(previousFolder_);
    }
};

QTEST_MAIN(TestSessionWindows)
#include "test_session_windows.moc"
