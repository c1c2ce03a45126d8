// The port connection and the command sender of the main window: the open/close toggle, the
// after-open and after-close events, SendCommand, and the raw command line.

#include "console/main_form.h"

#include "base/qt_text.h"
#include "link/com_port.h"
#include "link/commands.h"
#include "link/delay.h"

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
        // The port is closed and the failure stays visible in Label29 for the rest of the run.
        bool written = false;
        try {
            ComPort->WriteStr(text);
            if (text != kGetPos) AppendLine(Memo1, text);
            written = true;
        } catch (const std::exception&) {
        }
        if (!written) {
            ComPort->Close();  // a failure of this close escapes to the caller's error box
            Label29->setText(QString::fromUtf8(kPortFailure.data(), kPortFailure.size()));
            Label29->adjustSize();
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

// The device went away under an open port (a USB adapter pulled out): handled like a failed
// write, so the console neither spins on read errors nor keeps a dead port open.
void TForm1::ComPortLost() {
    ComPort->Close();
    Label29->setText(QString::fromUtf8(kPortFailure.data(), kPortFailure.size()));
    Label29->adjustSize();
}

void TForm1::Button_SendClick() {
    const std::string text = RawCommand(ToCp1251(Edit_Data->text()), NewLine_CB->isChecked());
    SendCommand(text, ComPort->Connected());
    AppendLine(Memo1, text);
}

} // namespace kavrel
