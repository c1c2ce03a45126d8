// The machine control panel: output boxes, homing buttons and the command row. Each control
// sends at most one fixed command; the emergency-stop state lives in its button's caption.

#include "console/main_form.h"
#include "console/receive_log_view.h"

#include "link/commands.h"
#include "link/qt/com_port.h"

#include <QCheckBox>
#include <QToolButton>

namespace kavrel {

void TForm1::OutBoxClick(int n, bool checked) {
    SendCommand(OutputCommand(n, checked), port_->Connected(), OutBoxUndo(n, checked));
}

// A click whose command the stop drops leaves the box as it was before the click: the
// controller was never asked.
std::function<void()> TForm1::OutBoxUndo(int n, bool checked) const {
    QCheckBox* const box = outputBoxes_[static_cast<std::size_t>(n - 1)];
    return [box, checked] { box->setChecked(!checked); };
}

void TForm1::HomeClick(Axis axis) { SendCommand(HomeCommand(axis), port_->Connected()); }

void TForm1::But_ClearClick() {
    FlushReplies(); // what arrived before the click goes too
    receiveLog_->clear();
}

// The state answer may come while SendCommand pauses or after it; the first packet of
// either time is bracketed in the command log.
void TForm1::But_GET_ALLClick() {
    logNextReply_ = true;
    SendCommand(std::string(kGetAll), port_->Connected());
    logNextReply_ = true;
}

void TForm1::But_getPosClick() {
    logNextReply_ = true;
    SendCommand(std::string(kGetPos), port_->Connected());
}

void TForm1::But_E_STOPClick() {
    if (!port_->Connected()) {
        ShowWarning("Порт НЕ открыт");
        return;
    }
    // The caption changes before the command goes out, so a nested second click reads it.
    if (stopButton_->text() == QLatin1String("STOP")) {
        stopButton_->setText("START");
        DropWaitingCommands();
        SendCommand(std::string(kEStopOn), port_->Connected());
    } else {
        stopButton_->setText("STOP");
        SendCommand(std::string(kEStopOff), port_->Connected());
    }
}

// Esc anywhere in the window does what a click on "STOP" does, and only that: with the stop
// engaged ("START" shown) the key does nothing, so a key can never release it.
void TForm1::EscapeKey() {
    if (stopButton_->text() == QLatin1String("STOP")) stopButton_->click();
}

void TForm1::SpeedButton11Click() { SendCommand(std::string(kReset), port_->Connected()); }

} // namespace kavrel
