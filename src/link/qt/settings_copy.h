#pragma once
// Where "Save" and "Load" keep the copy of the port settings. On Windows the copy is the
// registry key HKEY_LOCAL_MACHINE\Software\Morvik\ComPort itself; elsewhere a file in the
// user's configuration folder stands for it, in the registry export format. Nothing else in
// the console knows where the copy lives.

#include "link/port_settings.h"

#include <string>

namespace kavrel {

// The folder that holds the copy file (not used on Windows): the user's configuration folder
// (normally ~/.config, or $XDG_CONFIG_HOME), in the file system's own encoding.
std::string SettingsCopyFolder();

// "Save": SaveRegistryKey on Windows, elsewhere SaveRegistryCopy in SettingsCopyFolder().
// Throws Error("Failed to store settings") for any failure, the previous copy left whole.
void StoreSettingsCopy(const PortSettings& settings);

// "Load": LoadRegistryKey on Windows, elsewhere LoadRegistryCopy from SettingsCopyFolder(),
// setting each value in settings as it is read. Throws Error("Failed to load settings") for any
// failure, with the values read before it already set in settings.
void LoadSettingsCopy(PortSettings& settings);

} // namespace kavrel
