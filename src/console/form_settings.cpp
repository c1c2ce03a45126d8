// The settings dialog, "Save" and "Load" of the port settings. The line lamps are driven by
// LineLamps (link/qt/line_lamps.h).

#include "console/main_form.h"

#include "console/start_options.h"
#include "link/qt/com_port.h"
#include "link/qt/settings_dialog.h"

namespace kavrel {

void TForm1::Button_SettingsClick() {
    SettingsDialog dialog(port_->Settings(), SettingsDialog::AvailablePorts(), this);
    if (dialog.exec() == QDialog::Accepted) port_->SetSettings(dialog.Chosen());
}

void TForm1::UseStartOptions(const StartOptions& options) {
    PortSettings settings = port_->Settings();
    if (options.port) settings.port = *options.port;
    if (options.baudRate) settings.baudRate = *options.baudRate;
    port_->SetSettings(settings);
}

void TForm1::Bt_StoreClick() { port_->StoreSettings(); }

void TForm1::Bt_LoadClick() { port_->LoadSettings(); }

} // namespace kavrel
