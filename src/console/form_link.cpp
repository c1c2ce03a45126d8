// The port connection and the command sender of the main window: the open/close toggle, the
// after-open and after-close events, SendCommand, and the raw command line.

#include "console/main_form.h"

#include "base/qt/qt_text.h"
#include "console/line_recorder.h"
#include "link/commands.h"
#include "link/qt/com_port.h"
#include "link/qt/delay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace kavrel {

namespace {
constexpr std::string_view kPortClosed = "Порт закрыт!!!";
constexpr std::string_view kPortFailure = "Сбой порта!!!";
} // namespace

// Each command takes a ticket in the outbox and waits its first pause there. Clicks handled
// during that pause run nested in it and may end their own pause first; whichever pause ends
// first writes every command that waits up to its own, oldest first, so the line carries the
// commands in the order their clicks were handled.
void TForm1::SendCommand(const std::string& text, bool connected) {
    const std::uint64_t ticket = ++lastTicket_;
    Outbox_.push_back(OutgoingCommand{ticket, text, connected});
    Delay(100);
    WriteWaitingCommands(ticket);
    Delay(100);
}

void TForm1::WriteWaitingCommands(std::uint64_t ticket) {
    // Taken out of the outbox first: a failure that escapes ends this handler, and the commands
    // behind the failed one are lost with it rather than sent by a later click.
    std::vector<OutgoingCommand> due;
    while (!Outbox_.empty() && Outbox_.front().ticket <= ticket) {
        due.push_back(std::move(Outbox_.front()));
        Outbox_.pop_front();
    }
    for (const OutgoingCommand& command : due)
        WriteCommand(command.text, command.connected);
}

void TForm1::WriteCommand(const std::string& text, bool connected) {
    if (!connected) {
        ShowWarning(kPortClosed);
        return;
    }
    // The one guarded block of the console: a failed write is not the caller's failure.
    // A failure of the close that follows escapes to the caller's error box.
    try {
        // Recorded as it goes out: what the controller replies meanwhile comes after it.
        Recorder_->Add(LineDirection::Sent, text);
        ComPort->WriteStr(text);
        if (text != kGetPos) AppendLine(Memo1, text);
    } catch (const std::exception&) {
        ComPortLost();
    }
}

// While the close waits its pause, further clicks on the toggle do nothing: they would close
// a port that is closing, or open one the operator has just asked to close.
void TForm1::Button_OpenClick() {
    if (ClosePause_) return;
    if (!ComPort->Connected()) {
        ComPort->Open();
    } else {
        ClosePause_ = true;
        Delay(1000);
        ClosePause_ = false;
        ComPort->Close();
    }
}

void TForm1::ComPortOpen() {
    Recorder_->Add(LineDirection::Event, OpenEventText(ComPort->Settings()));
    Button_Open->setText("Close");
}

// Whatever part of a packet came before the close is dropped: joined to the bytes of the next
// session it would make a packet the controller never sent.
void TForm1::ComPortClose() {
    Recorder_->Add(LineDirection::Event, kCloseEvent);
    ComDataPacket1.DropUnfinished();
    if (Button_Open) Button_Open->setText("Open");
}

// A failed write, or the device gone under an open port (a USB adapter pulled out): the port
// is closed, so the console neither spins on read errors nor keeps a dead port open, and the
// failure stays visible in Label29 for the rest of the run.
void TForm1::ComPortLost() {
    Recorder_->Add(LineDirection::Event, kLostEvent);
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
