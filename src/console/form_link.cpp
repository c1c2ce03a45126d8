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
    outbox_.push_back(OutgoingCommand{ticket, text, connected});
    Delay(100);
    if (ticket < droppedBefore_) throw CommandDropped{};
    WriteWaitingCommands(ticket);
    Delay(100);
}

// The stop's own command takes the next ticket; everything before it that has not gone out
// goes nowhere: neither before the stop nor after it.
void TForm1::DropWaitingCommands() {
    droppedBefore_ = lastTicket_ + 1;
    outbox_.clear();
    waitingActions_.clear();
}

void TForm1::WriteWaitingCommands(std::uint64_t ticket) {
    // Taken out of the outbox first: a failure that escapes ends this handler, and the commands
    // behind the failed one are lost with it rather than sent by a later click.
    std::vector<OutgoingCommand> due;
    while (!outbox_.empty() && outbox_.front().ticket <= ticket) {
        due.push_back(std::move(outbox_.front()));
        outbox_.pop_front();
    }
    for (const OutgoingCommand& command : due) {
        // A box of an earlier command may have let the stop in meanwhile.
        if (command.ticket >= droppedBefore_) WriteCommand(command.text, command.connected);
    }
}

void TForm1::WriteCommand(const std::string& text, bool connected) {
    if (!connected) {
        ShowWarning(kPortClosed);
        return;
    }
    // The one guarded block of the console: a failed write is not the caller's failure.
    // A failure of the close that follows escapes to the caller's error box.
    try {
        port_->WriteStr(text);
        // Recorded once the line has it; the write takes no reply meanwhile, so what the
        // controller replies still comes after it.
        recorder_->Add(LineDirection::Sent, text);
        if (text != kGetPos) AppendLine(commandLog_, text);
    } catch (const std::exception&) {
        recorder_->Add(LineDirection::Event, kWriteFailedEvent);
        ComPortLost();
    }
}

// While the close waits its pause, further clicks on the toggle do nothing: they would close
// a port that is closing, or open one the operator has just asked to close.
void TForm1::Button_OpenClick() {
    if (closePause_) return;
    if (!port_->Connected()) {
        port_->Open();
    } else {
        closePause_ = true;
        Delay(1000);
        closePause_ = false;
        port_->Close();
    }
}

void TForm1::ComPortOpen() {
    recorder_->Add(LineDirection::Event, OpenEventText(port_->Settings()));
    openButton_->setText("Close");
}

// Whatever part of a packet came before the close is dropped: joined to the bytes of the next
// session it would make a packet the controller never sent.
void TForm1::ComPortClose() {
    recorder_->Add(LineDirection::Event, kCloseEvent);
    framer_.DropUnfinished();
    if (openButton_) openButton_->setText("Open");
}

// A failed write, or the device gone under an open port (a USB adapter pulled out): the port
// is closed, so the console neither spins on read errors nor keeps a dead port open, and the
// failure stays visible in statusLabel_ for the rest of the run.
void TForm1::ComPortLost() {
    recorder_->Add(LineDirection::Event, kLostEvent);
    port_->Close();
    SetStatus(QString::fromUtf8(kPortFailure.data(), kPortFailure.size()));
}

// Taken before the command goes out: SendCommand pumps events, and the line may change meanwhile.
void TForm1::Button_SendClick() {
    commandHistory_.Add(commandLine_->text().toStdString());
    const std::string text = RawCommand(ToCp1251(commandLine_->text()), newLineBox_->isChecked());
    SendCommand(text, port_->Connected());
    AppendLine(commandLog_, text);
}

// The history holds the lines as typed (UTF-8), so recalling one gives back every character.
bool TForm1::Edit_DataKey(int key) {
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    const std::string shown = commandLine_->text().toStdString();
    const std::string recalled =
        key == Qt::Key_Up ? commandHistory_.Up(shown) : commandHistory_.Down(shown);
    commandLine_->setText(QString::fromStdString(recalled));
    return true;
}

} // namespace kavrel
