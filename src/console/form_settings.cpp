// The settings dialog, "Save" and "Load" of the port settings. The line lamps are driven by
// LineLamps (link/qt/line_lamps.h).

#include "console/main_form.h"

#include "console/start_options.h"
#include "link/qt/com_port.h"
#include "link/qt/settings_dialog.h"

namespace kavrel {

void TForm1::Button_SettingsClick() {
    SettingsDialog dialog(ComPort->Settings(), SettingsDialog::AvailablePorts(), this);
    if (dialog.exec() == QDialog::Accepted) ComPort->SetSettings(dialog.Chosen());
}

void TForm1::UseStartOptions(const StartOptions& options) {
    PortSettings settings = ComPort->Settings();
    if (options.port) settings.port = *options.port;
    if (options.baudRate) settings.baudRate = *options.baudRate;
    ComPort->SetSettings(settings);
}

void TForm1::Bt_StoreClick() { ComPort->StoreSettings(); }

void TForm1::Bt_LoadClick() { ComPort->LoadSettings(); }

} // namespace kavrel
