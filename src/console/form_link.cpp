// The port connection and the command sender of the main window: the open/close toggle, the
// after-open and after-close events, SendCommand, and the raw command line.

#include "console/main_form.h"

#include "base/qt/qt_text.h"
#include "link/commands.h"
#include "link/qt/com_port.h"
#include "link/qt/delay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kavrel {

namespace {
constexpr std::string_view kPortClosed = "Порт закрыт!!!";
constexpr std::string_view kPortFailure = "Сбой порта!!!";
} // namespace

void TForm1::SendCommand(const std::string& text, bool connected) {
    Delay(100);
    if (!connected) {
        ShowWarning(kPortClosed);
    } else {
        // The one guarded block of the console: a failed write is not the caller's failure.
        // A failure of the close that follows escapes to the caller's error box.
        try {
            ComPort->WriteStr(text);
            if (text != kGetPos) AppendLine(Memo1, text);
        } catch (const std::exception&) {
            ComPortLost();
        }
    }
    Delay(100);
}

void TForm1::Button_OpenClick() {
    if (!ComPort->Connected()) {
        ComPort->Open();
    } else {
        Delay(1000);
        ComPort->Close();
    }
}

void TForm1::ComPortOpen() { Button_Open->setText("Close"); }

void TForm1::ComPortClose() {
    if (Button_Open) Button_Open->setText("Open");
}

// A failed write, or the device gone under an open port (a USB adapter pulled out): the port
// is closed, so the console neither spins on read errors nor keeps a dead port open, and the
// failure stays visible in Label29 for the rest of the run.
void TForm1::ComPortLost() {
    ComPort->Close();
    SetStatus(QString::fromUtf8(kPortFailure.data(), kPortFailure.size()));
}

// Taken before the command goes out: SendCommand pumps events, and the line may change meanwhile.
void TForm1::Button_SendClick() {
    CommandHistory_.Add(Edit_Data->text().toStdString());
    const std::string text = RawCommand(ToCp1251(Edit_Data->text()), NewLine_CB->isChecked());
    SendCommand(text, ComPort->Connected());
    AppendLine(Memo1, text);
}

// The history holds the lines as typed (UTF-8), so recalling one gives back every character.
bool TForm1::Edit_DataKey(int key) {
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    const std::string shown = Edit_Data->text().toStdString();
    const std::string recalled =
        key == Qt::Key_Up ? CommandHistory_.Up(shown) : CommandHistory_.Down(shown);
    Edit_Data->setText(QString::fromStdString(recalled));
    return true;
}

} // namespace kavrel
