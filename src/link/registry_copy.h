#pragma once
// The registry copy of the port settings ("Save" and "Load").
//
// The copy is the key HKEY_LOCAL_MACHINE\Software\Morvik\ComPort with seven values. Off
// Windows a file stands for the key: <config>/Morvik/ComPort.reg in the registry export text
// format, UTF-8. The work is split so that the real registry can take the file's place:
// SettingsToRegistryValues and ApplyRegistryValues map the settings to and from the key's
// values and know nothing of files; FormatRegistryCopy and ParseRegistryCopy turn values
// into file text and back (registry_text.cpp); SaveRegistryCopy and LoadRegistryCopy do the
// disk work.
//
// Texts in RegistryValues are code page 1251 like every text of the core; the file holds
// them in UTF-8, converted on the way in and out.

#include "link/port_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel {

inline constexpr std::string_view kRegistryCopyKey =
    "HKEY_LOCAL_MACHINE\\Software\\Morvik\\ComPort";
inline constexpr std::string_view kRegistryCopyHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kStoreSettingsFailed = "Failed to store settings";
inline constexpr std::string_view kLoadSettingsFailed = "Failed to load settings";

// A value of a registry type other than text and 32-bit number ("hex:" or "hex(type):" in
// the file): its type number and its bytes.
struct RegistryBinary {
    std::uint32_t type = 3;
    std::string bytes;
    bool operator==(const RegistryBinary&) const = default;
};

using RegistryData = std::variant<std::string, std::uint32_t, RegistryBinary>;

struct RegistryValue {
    std::string name;
    RegistryData data;
    bool operator==(const RegistryValue&) const = default;
};

// The values of one key in the order they are stored. Names are compared without regard to
// case, as the registry does.
using RegistryValues = std::vector<RegistryValue>;

// The last value of that name (case aside), or nullptr when the key holds none.
const RegistryValue* FindRegistryValue(const RegistryValues& values, std::string_view name);

// What "Save" stores: "Port", "BaudRate", "CustomBaudRate" (a number, only when the baud rate
// is Custom), "StopBits", "DataBits", "Parity" and "FlowControl" (the derived text), in this
// order. Throws Error("Failed to store settings") when the baud rate or data bits hold a
// value that is not in their list, which would otherwise be stored as an empty text.
RegistryValues SettingsToRegistryValues(const PortSettings& settings);

// "Load": reads the values in the order Port, BaudRate, CustomBaudRate, StopBits, DataBits,
// Parity, FlowControl and sets each setting as soon as its value is read. Texts are compared
// without regard to case; a missing value reads as empty text. The port name is taken as it
// stands, also when empty. A text that matches none of its list gives 9600 baud, 1 stop bit,
// 8 data bits and no parity; for flow control it changes nothing. "CustomBaudRate" is read
// only when the baud rate read is Custom, and then must be a number from 1 to
// kMostCustomBaudRate. Throws Error("Failed to load settings") when a value has the wrong type
// or "CustomBaudRate" is missing after Custom, and with the detail "CustomBaudRate N is no baud
// rate (1 to 2147483647)" when it is 0 or larger; the settings set before that stay set (a
// Custom baud rate read just before keeps the previous custom rate) and the later ones keep
// their previous values.
void ApplyRegistryValues(const RegistryValues& values, PortSettings& settings);
inline constexpr std::uint32_t kMostCustomBaudRate = 2147483647; // the most a signed rate holds

// The file text of the key holding these values: the header line, an empty line, the key in
// brackets and one line per value ("name"="text" with \ and " escaped, "name"=dword:0000abcd,
// "name"=hex(type):bytes), every line ended by LF.
std::string FormatRegistryCopy(const RegistryValues& values);

// The values of the key HKEY_LOCAL_MACHINE\Software\Morvik\ComPort in a file's text. The text
// is UTF-8, with or without a byte-order mark, or UTF-16LE after its byte-order mark; lines
// end in LF or CR LF. A later value of a name replaces an earlier one and "name"=- removes
// it, as on import. Returns std::nullopt when the file is well formed but does not hold the
// key (sections of other keys are checked and passed over). Throws Error("Failed to load
// settings") for a malformed file: one that is empty, lacks the header line, holds a line
// that is not a blank line, a comment, a key in brackets or a value of a key, a value whose
// text is not closed or has an escape other than \\ and \", a number of other than eight hex
// digits, malformed hex bytes, invalid UTF-8 or UTF-16, or a NUL character. A file cut short
// inside a line is malformed in this way, so a partial name never comes through.
std::optional<RegistryValues> ParseRegistryCopy(std::string_view file);

// The file text with the console's key holding values, followed by the values the key
// already holds under names that values does not give (in their order), as the registry
// keeps a key's other values when some are set. Only the key's own lines change: its first
// key line stays, its values follow it, and its value lines and any later key line of it are
// dropped; every other line (other keys, blank lines, comments) stays byte for byte, and so do
// the byte-order mark and the encoding (UTF-8 or UTF-16LE). New lines end as the header line
// does. A file without the key gets it at its end, after an empty line; an empty file
// becomes FormatRegistryCopy(values). Throws Error("Failed to load settings") for a malformed
// file, as ParseRegistryCopy does.
std::string SetRegistryCopyKey(std::string_view file, RegistryValues values);

// The file that stands for the key: configDir + "/Morvik/ComPort.reg". Paths are in the file
// system's own encoding.
std::string RegistryCopyPath(const std::string& configDir);

// "Save": sets the values of SettingsToRegistryValues(settings) in the file
// RegistryCopyPath(configDir) by SetRegistryCopyKey, so every line outside the console's key
// stays; a missing (or empty) file is created with the folders on its way. The file is stored
// by UpdateFileContent, whose policy it follows: a link is written through to its target, the
// file keeps its mode, a file that may not be written is refused, the file is replaced
// atomically where its folder allows a new file beside it and rewritten in place where only
// the file itself is writable, and another console's store waits for this one. Throws
// Error("Failed to store settings") for any failure, with the file or folder that refused and
// the reason as its detail (FailureDetail), among them a file that cannot be read
// (ReadWholeFile: not a regular file, larger than kMaxWholeFileSize, no access) or is
// malformed, which then stays as it is; a value outside its list fails without a detail.
void SaveRegistryCopy(const std::string& configDir, const PortSettings& settings);

// "Load": ApplyRegistryValues with the values of RegistryCopyPath(configDir). When the file
// is missing or does not hold the key, the key is created first (a missing file is written
// with the header and the key line only; a file without the key gets the key line added by
// SetRegistryCopyKey, its other lines kept), under the same policy and lock as "Save", and the
// settings are then set as from a key that holds no values, without error. Throws
// Error("Failed to load settings"), with the file or folder and the reason as its detail, when
// the file cannot be read (not a regular file, larger than kMaxWholeFileSize, no access), is
// malformed (ParseRegistryCopy) or cannot be written, with the settings and the file
// unchanged, and for the value failures of ApplyRegistryValues, with the settings set as it
// says.
void LoadRegistryCopy(const std::string& configDir, PortSettings& settings);

} // namespace kavrel
