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
    SendCommand(OutputCommand(n, checked), ComPort->Connected());
}

void TForm1::HomeClick(Axis axis) { SendCommand(HomeCommand(axis), ComPort->Connected()); }

void TForm1::But_ClearClick() {
    FlushReplies(); // what arrived before the click goes too
    Memo->clear();
}

// The state answer may come while SendCommand pauses or after it; the first packet of
// either time is bracketed in the command log.
void TForm1::But_GET_ALLClick() {
    LogNextReply_ = true;
    SendCommand(std::string(kGetAll), ComPort->Connected());
    LogNextReply_ = true;
}

void TForm1::But_getPosClick() {
    LogNextReply_ = true;
    SendCommand(std::string(kGetPos), ComPort->Connected());
}

void TForm1::But_E_STOPClick() {
    if (!ComPort->Connected()) {
        ShowWarning("Порт НЕ открыт");
        return;
    }
    // The caption changes before the command goes out, so a nested second click reads it.
    if (But_E_STOP->text() == QLatin1String("STOP")) {
        But_E_STOP->setText("START");
        SendCommand(std::string(kEStopOn), ComPort->Connected());
    } else {
        But_E_STOP->setText("STOP");
        SendCommand(std::string(kEStopOff), ComPort->Connected());
    }
}

void TForm1::SpeedButton11Click() { SendCommand(std::string(kReset), ComPort->Connected()); }

} // namespace kavrel
