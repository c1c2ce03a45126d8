// The log panes' own commands: "Save As…" of either pane, and "Record…" of the line from the
// receive log's context menu.

#include "console/main_form.h"

#include "base/cp1251.h"
#include "base/error.h"
#include "base/qt/qt_text.h"
#include "console/line_recorder.h"
#include "console/receive_log_view.h"
#include "link/qt/com_port.h"

#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <memory>

namespace kavrel {

namespace {

// The chosen name with ".txt" added when it has no suffix and names no existing file: the
// next dialog shows "*.txt" by default and would hide a file named "day". An existing file
// or FIFO is taken as named, since the dialog has asked about it.
QString WithTextSuffix(const QString& path) {
    const QFileInfo chosen(path);
    if (path.isEmpty() || !chosen.suffix().isEmpty() || chosen.exists()) return path;
    return path.endsWith(u'.') ? path + QStringLiteral("txt") : path + QStringLiteral(".txt");
}

} // namespace

void TForm1::Memo1ContextMenu(const QPoint& pos) {
    std::unique_ptr<QMenu> menu(commandLog_->createStandardContextMenu(pos));
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("Save As…"), this,
                    [this] { Act([this] { SaveLogAs(commandLog_); }); });
    menu->exec(commandLog_->mapToGlobal(pos));
}

void TForm1::SaveLogAs(QWidget* pane) {
    const QString path = WithTextSuffix(chooseLogFile_(pane));
    if (!path.isEmpty()) SaveLog(pane, path);
}

void TForm1::SaveLog(QWidget* pane, const QString& path) {
    // The receive log's bytes go to UTF-8 in one pass, without a text object per line.
    QByteArray bytes = pane == receiveLog_
                           ? QByteArray::fromStdString(cp1251::ToUtf8(receiveLog_->text()))
                           : commandLog_->toPlainText().toUtf8();
#ifdef Q_OS_WIN
    // Windows' own programs, Notepad among them, end a text file's lines with CR LF.
    bytes.replace("\n", "\r\n");
#endif
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(ToCp1251(
            QStringLiteral("Cannot save the log to \"%1\": %2").arg(path, file.errorString())));
}

void TForm1::RecordAs() {
    const QString path = WithTextSuffix(chooseRecordFile_());
    if (!path.isEmpty()) StartRecording(path);
}

void TForm1::StartRecording(const QString& path) {
    recorder_->Start(path);
    receiveLog_->setRecording(true);
    // A record begun on an open port says how it is set, as if it had been opened now.
    if (port_->Connected()) recorder_->Add(LineDirection::Event, OpenEventText(port_->Settings()));
}

void TForm1::StopRecording() {
    recorder_->Stop();
    receiveLog_->setRecording(false);
}

bool TForm1::Recording() const { return recorder_->Active(); }

} // namespace kavrel
