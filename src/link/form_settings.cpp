// The settings dialog, "Save" and "Load" of the port settings, and the line lamps.

#include "console/main_form.h"

namespace kavrel {

void TForm1::Button_SettingsClick() {}

void TForm1::Bt_StoreClick() {}

void TForm1::Bt_LoadClick() {}

} // namespace kavrel
