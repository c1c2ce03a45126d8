// The port connection and the command sender of the main window: the open/close toggle, the
// after-open and after-close events, SendCommand, and the raw command line.

#include "console/main_form.h"

#include "base/cp1251.h"
#include "base/qt/qt_text.h"
#include "console/line_recorder.h"
#include "link/commands.h"
#include "link/qt/com_port.h"
#include "link/qt/delay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <vector>

namespace kavrel {

namespace {
constexpr std::string_view kPortClosed = "Порт закрыт!!!";
constexpr std::string_view kPortFailure = "Сбой порта!!!";
// After a command in the command log that the emergency stop dropped unsent.
constexpr std::string_view kDroppedNote = " (не отправлено: STOP)";
} // namespace

// Each command takes a ticket in commands_ and waits its first pause there. Clicks handled
// during that pause run nested in it and may end their own pause first; whichever pause ends
// first makes every command up to its own due, so the line carries the commands in the order
// their clicks were handled. The wait for the line handles the window's events too: a slow
// line holds this handler, never the window.
void TForm1::SendCommand(const std::string& text, bool connected, std::function<void()> undo) {
    const std::uint64_t ticket = commands_.Add(text, connected, std::move(undo));
    Delay(100);
    commands_.Release(ticket);
    PumpLine();
    std::optional<CommandQueue::Outcome> outcome;
    WaitUntil([&] { return (outcome = commands_.TakeOutcome(ticket)).has_value(); });
    if (*outcome == CommandQueue::Outcome::Dropped) throw CommandDropped{};
    Delay(100);
}

// The stop's own command comes after this: everything before it that is not on the line goes
// nowhere, neither before the stop nor after it. What the dropped clicks changed is put back,
// the newest first, so a box clicked twice ends as it was before the first click.
void TForm1::DropWaitingCommands() {
    std::deque<WaitingAction> actions = std::move(waitingActions_);
    waitingActions_.clear();
    for (auto action = actions.rbegin(); action != actions.rend(); ++action)
        if (action->undo) action->undo();
    const std::vector<CommandQueue::Command> dropped = commands_.DropWaiting();
    for (auto command = dropped.rbegin(); command != dropped.rend(); ++command)
        if (command->undo) command->undo();
    for (const CommandQueue::Command& command : dropped) {
        recorder_->Add(LineDirection::Event, std::string(kDroppedEvent) + command.text);
        AppendLine(commandLog_, command.text + cp1251::FromUtf8(kDroppedNote));
    }
}

// A command that met a closed port at its click gets the warning in its turn; one whose port
// closed since fails as a write on a closed port does.
void TForm1::PumpLine() {
    while (const CommandQueue::Command* next = commands_.StartNext()) {
        if (!next->connected) {
            ShowWarning(kPortClosed);
            commands_.Finish(CommandQueue::Outcome::Warned);
            continue;
        }
        port_->StartWrite(next->text);
        return;
    }
}

// The one guarded step of the console: a failed write is not the caller's failure. A command
// is recorded once the line has it, and what the controller replies comes after it (the port
// hands received bytes over only after the write). A write that the port's close cut or failed
// under a port closed meanwhile leaves the port as it is: it may be open again by now.
void TForm1::ComPortWritten(const WriteResult& result, bool closedSince) {
    const CommandQueue::Command* command = commands_.OnLine();
    if (!command) return;
    if (result.Whole()) {
        recorder_->Add(LineDirection::Sent, command->text);
        if (command->text != kGetPos) AppendLine(commandLog_, command->text);
        commands_.Finish(CommandQueue::Outcome::Written);
    } else {
        recorder_->Add(LineDirection::Event, EventWithReason(kWriteFailedEvent, result.failure));
        commands_.Finish(CommandQueue::Outcome::Failed);
        if (closedSince)
            SetStatus(QString::fromUtf8(kPortFailure.data(), kPortFailure.size()),
                      FromCp1251(result.failure));
        else
            ComPortLost(result.failure);
    }
    // The next command goes out from the event loop, not from inside the port's report.
    QMetaObject::invokeMethod(this, &TForm1::PumpLine, Qt::QueuedConnection);
}

void TForm1::ComPortUnsent(qsizetype bytes) {
    recorder_->Add(LineDirection::Event, UnsentEventText(static_cast<std::size_t>(bytes)));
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
// failure stays visible in statusLabel_ for the rest of the run, with its reason as the tool
// tip and in the record.
void TForm1::ComPortLost(const std::string& reason) {
    recorder_->Add(LineDirection::Event, EventWithReason(kLostEvent, reason));
    port_->Close();
    SetStatus(QString::fromUtf8(kPortFailure.data(), kPortFailure.size()), FromCp1251(reason));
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
