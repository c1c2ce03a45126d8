#pragma once
// The registry copy of the port settings on Windows: the key
// HKEY_LOCAL_MACHINE\Software\Morvik\ComPort itself, where elsewhere a file stands for it
// (registry_copy.h). The key's values map onto the settings exactly as the file's do: the key
// is read into RegistryValues and applied by ApplyRegistryValues, and written from
// SettingsToRegistryValues, so "Save" and "Load" behave alike on every system.
//
// Names and texts are code page 1251 in the core and UTF-16 in the registry; a character
// there without a cp1251 byte reads as "?".

#ifdef _WIN32

#include "link/port_settings.h"
#include "link/registry_copy.h"

#include <string_view>

namespace kavrel {

// The key's path below HKEY_LOCAL_MACHINE.
inline constexpr std::wstring_view kRegistryCopySubkey = L"Software\\Morvik\\ComPort";

// Every value of the key in the order the registry lists them: REG_SZ as text (up to its
// first NUL character, a last odd byte ignored), REG_DWORD of four bytes as a number, any
// other value as a RegistryBinary of its type and bytes. A missing key is created first and then
// holds no values. Throws Error("Failed to load settings") when the key can be neither opened nor
// created, or its values cannot be read.
RegistryValues ReadRegistryKey();

// Sets the values in the key, creating it when missing: texts as REG_SZ, numbers as
// REG_DWORD, a RegistryBinary with its own type. Other values of the key stay as they are.
// Throws Error("Failed to store settings") when the key can be neither opened nor created
// or a value cannot be set; the values set before the failure stay set.
void WriteRegistryKey(const RegistryValues& values);

// "Save": WriteRegistryKey(SettingsToRegistryValues(settings)), so "CustomBaudRate" is set
// only with a Custom baud rate (an earlier one stays in the key, read only after "Custom").
// Throws Error("Failed to store settings") for any failure.
void SaveRegistryKey(const PortSettings& settings);

// "Load": ApplyRegistryValues with ReadRegistryKey(); a missing key is created and reads as
// one holding no values, without error. Throws Error("Failed to load settings") when the key
// cannot be read, with the settings unchanged, and for the value failures of
// ApplyRegistryValues (a value of the wrong type, "CustomBaudRate" missing after "Custom"),
// with the settings set as it says.
void LoadRegistryKey(PortSettings& settings);

} // namespace kavrel

#endif
