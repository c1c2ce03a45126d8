// The registry copy's file reader and writer: ParseRegistryCopy and ApplyRegistryValues on
// arbitrary files, FormatRegistryCopy on what was read and on settings.
//
// Input: the whole input is the file; the same bytes, read from the front, also give two port
// settings for the round trip.
//
// Properties:
// - A file is read or refused with exactly Error("Failed to load settings"); values read and
//   written again read back the same, values set in the file by "Save" read back with the
//   key's other values after them, and "Load" of them either fails with that error or gives
//   settings whose texts are all in their lists.
// - "Save" then "Load": settings stored and loaded over other settings give the stored ones
//   back, except what the copy does not hold (DTR mode and DSR output flow, the custom rate
//   unless the rate is Custom, and the flow control when it is Custom), which stays as it was.
//   Settings whose baud rate or data bits are not in their list are refused on "Save" with
//   Error("Failed to store settings").

#include "fuzz_input.h"

#include "base/error.h"
#include "link/port_settings.h"
#include "link/registry_copy.h"

#include <optional>
#include <string>

using namespace kavrel;
using kavrel::fuzz::Require;

namespace {

template <typename T, std::size_t N>
bool Listed(const std::array<SettingText<T>, N>& list, T value) {
    return !TextOf(list, value).empty();
}

// A file the copy itself wrote, read again: it must never be refused.
std::optional<RegistryValues> ReadBack(const std::string& file) {
    try {
        return ParseRegistryCopy(file);
    } catch (const Error&) {
        Require(false, "a file the copy wrote is read again");
        return std::nullopt;
    }
}

void CheckFile(std::string_view file) {
    std::optional<RegistryValues> values;
    try {
        values = ParseRegistryCopy(file);
    } catch (const Error& error) {
        Require(error.what() == std::string(kLoadSettingsFailed),
                "a malformed file fails with \"Failed to load settings\"");
        return;
    }

    // "Save" into this file: the key then holds what was stored, followed by the values it held
    // under other names.
    const RegistryValues stored = SettingsToRegistryValues(PortSettings{});
    RegistryValues kept = stored;
    for (const RegistryValue& value : values.value_or(RegistryValues{}))
        if (FindRegistryValue(stored, value.name) == nullptr) kept.push_back(value);
    Require(ReadBack(SetRegistryCopyKey(file, stored)) == kept,
            "values set in a file read back, with the key's other values after them");
    if (!values) return;

    Require(ReadBack(FormatRegistryCopy(*values)) == values,
            "values read, written and read again are the same values");

    PortSettings settings;
    try {
        ApplyRegistryValues(*values, settings);
    } catch (const Error& error) {
        Require(error.what() == std::string(kLoadSettingsFailed),
                "a value of the wrong type fails with \"Failed to load settings\"");
    }
    Require(Listed(kBaudRateTexts, settings.baudRate) && Listed(kDataBitsTexts, settings.dataBits),
            "loaded settings hold only listed baud rates and data bits");
}

// Port settings from the input. Port names are those the settings dialog lists or an earlier
// "Load" gave, which hold no LF or NUL (a line break ends a value's line in the file).
PortSettings SettingsFrom(fuzz::FuzzInput& input, bool& listed) {
    PortSettings s;
    const std::size_t portLength = input.TakeIndex(24);
    s.port = std::string(input.TakeBytes(portLength));
    std::erase_if(s.port, [](char c) { return c == '\n' || c == '\0'; });
    const std::uint8_t rate = input.TakeByte();
    // One choice in sixteen is outside the list, to check that "Save" refuses it.
    listed = (rate & 0xF0) != 0xF0;
    s.baudRate = listed ? kBaudRateTexts[rate % kBaudRateTexts.size()].value : 12345;
    s.customBaudRate = static_cast<int>(input.TakeUint32());
    const std::uint8_t bits = input.TakeByte();
    if ((bits & 0xF0) == 0xF0) listed = false;
    s.dataBits = (bits & 0xF0) == 0xF0 ? 9 : kDataBitsTexts[bits % kDataBitsTexts.size()].value;
    s.stopBits = kStopBitsTexts[input.TakeIndex(kStopBitsTexts.size())].value;
    s.parity = kParityTexts[input.TakeIndex(kParityTexts.size())].value;
    const std::uint8_t flow = input.TakeByte();
    s.flow.dtr = static_cast<DtrControl>(flow % 3);
    s.flow.rts = static_cast<RtsControl>((flow / 3) % 4);
    s.flow.outCts = (flow & 0x10) != 0;
    s.flow.outDsr = (flow & 0x20) != 0;
    s.flow.xonXoffOut = (flow & 0x40) != 0;
    s.flow.xonXoffIn = (flow & 0x80) != 0;
    return s;
}

void CheckSaveAndLoad(fuzz::FuzzInput& input) {
    bool listed = true;
    const PortSettings saved = SettingsFrom(input, listed);
    bool otherListed = true;
    const PortSettings before = SettingsFrom(input, otherListed);

    RegistryValues values;
    try {
        values = SettingsToRegistryValues(saved);
        Require(listed, "settings outside the lists are not stored");
    } catch (const Error& error) {
        Require(!listed && error.what() == std::string(kStoreSettingsFailed),
                "only settings outside the lists fail, with \"Failed to store settings\"");
        return;
    }
    const std::optional<RegistryValues> read = ReadBack(FormatRegistryCopy(values));
    Require(read == values, "the stored file reads back as the values stored");

    // A custom rate of 0, or one beyond a signed rate, is no rate: its load fails.
    const bool rateTaken = saved.baudRate != kCustomBaudRate || saved.customBaudRate >= 1;
    PortSettings loaded = before;
    try {
        ApplyRegistryValues(*read, loaded);
        Require(rateTaken, "a custom rate outside 1 to 2147483647 is not loaded");
    } catch (const Error& error) {
        Require(!rateTaken && error.what() == std::string(kLoadSettingsFailed),
                "only a custom rate outside 1 to 2147483647 fails a load of saved settings");
        return;
    }
    PortSettings expected = saved;
    expected.flow.dtr = before.flow.dtr;
    expected.flow.outDsr = before.flow.outDsr;
    if (saved.baudRate != kCustomBaudRate) expected.customBaudRate = before.customBaudRate;
    if (DeriveFlowControl(saved.flow) == FlowControlKind::Custom) expected.flow = before.flow;
    Require(loaded == expected, "settings saved and loaded come back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckFile(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::FuzzInput input(data, size);
    CheckSaveAndLoad(input);
    return 0;
}
