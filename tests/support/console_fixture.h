#pragma once
// The real console window in a temporary working folder, with a real pseudo-terminal as its
// serial port and a watcher that answers its modal boxes.

#include "modal_watcher.h"
#include "pty_peer.h"

#include "console/main_form.h"

#include <QTemporaryDir>

#include <memory>

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;

namespace kavrel {
class ComPort;
}

namespace kavrel {
// What a test may read of the window that no control shows.
struct TForm1Probe {
    static const ScaleTable& Scales(const TForm1& form) { return form.scales_; }
    // The answers of the file dialogs of "Save As…" and "Record…".
    static std::function<QString(QWidget*)>& ChooseLogFile(TForm1& form) {
        return form.chooseLogFile_;
    }
    static std::function<QString()>& ChooseRecordFile(TForm1& form) {
        return form.chooseRecordFile_;
    }
};
} // namespace kavrel

// A parameter file with every key set; every axis scaled 4000 pulses per 5 length units.
QByteArray SampleParameterFile();

class ConsoleFixture {
public:
    // Writes parameterFile as Kavrel.INI into the folder (none when it is null), makes the
    // folder current, creates the window and points its port at the pseudo-terminal.
    explicit ConsoleFixture(const QByteArray& parameterFile = SampleParameterFile());
    // The same in the folder folderName inside the temporary folder, made first.
    ConsoleFixture(const QByteArray& parameterFile, const QString& folderName);
    ~ConsoleFixture();

    kavrel::TForm1& form() { return *form_; }
    kavrel::ComPort& port();
    template <class T> T* get(const char* name) {
        T* widget = form_->findChild<T*>(QString::fromLatin1(name));
        if (!widget) qFatal("no control named %s", name);
        return widget;
    }
    QString folder() const { return folder_; }

    void usePort(const QString& device); // sets the port name
    void openPort();                     // clicks "Open" and checks the port opened
    void click(const char* buttonName);
    QStringList lines(const char* paneName); // the lines of Memo or Memo1

    PtyPeer peer;
    ModalWatcher boxes;

private:
    QTemporaryDir dir_;
    QString folder_;
    QString previousFolder_;
    std::unique_ptr<kavrel::TForm1> form_;
};
