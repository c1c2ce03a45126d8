// The copy of the port settings on Windows: the registry key itself, written and read past the
// code under test, and the file that stands for the key elsewhere. Run under Wine by
// scripts/test-windows, against the Wine prefix's own registry and disk.

#include "harness.h"

#include "link/port_settings.h"
#include "link/registry_copy.h"
#include "link/registry_win.h"
#include "support/windows_files.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

using namespace kavrel;
using namespace kavrel::windows_files;

namespace {

constexpr const wchar_t* kMorvik = L"Software\\Morvik";

// Removes the key with everything below it, not just what a case wrote. The result is ignored
// because the key may well be absent: the cases call this first for a clean start and last to
// leave nothing behind.
void DeleteRegistryCopy() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMorvik); }

// Opens the key without creating it, so that asking does not change the answer.
bool RegistryKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistryCopySubkey.data(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

// The type is kept beside the bytes because the cases check how a value is stored as well as what
// it says. The bytes of a text include its terminator if one was stored.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// A value of the key as the registry holds it, read past the code under test.
std::optional<RawValue> ReadRaw(const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistryCopySubkey.data(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value;
    DWORD size = 0;
    // The first query has no buffer and yields only the type and the size in bytes; the second
    // fills a buffer of that size.
    LONG result = ::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        value.bytes.resize(size);
        result = ::RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
    }
    ::RegCloseKey(key);
    // The result is judged after the key is closed, so a failed query leaks no handle. A missing
    // key, a missing value and a failed read all give the same empty answer.
    if (result != ERROR_SUCCESS) return std::nullopt;
    return value;
}

// Creates the key if it is absent and opens it otherwise, so a case can write its first value
// straight after DeleteRegistryCopy. The size is in bytes, and the type need not suit the data,
// which lets a case plant a wrong one.
void WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryCopySubkey.data(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr);
    ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
}

void WriteRawText(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ) {
    // The registry counts bytes and expects the terminator among them: "COM7" is (4 + 1) * 2 = 10
    // bytes.
    WriteRaw(name, type, text, static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

void WriteRawNumber(const wchar_t* name, std::uint32_t number) {
    WriteRaw(name, REG_DWORD, &number, sizeof number);
}

// The text of a REG_SZ value as UTF-16, without its terminator.
std::wstring TextOfRaw(const RawValue& value) {
    // Ten bytes make five UTF-16 units, for example "COM4" and its terminator. The copy avoids
    // reading a byte buffer through a wchar_t pointer.
    std::wstring text(value.bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.bytes.data(), text.size() * sizeof(wchar_t));
    // The registry keeps a text as it was handed over, with no terminator, one or several, so all
    // trailing ones go.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

} // namespace

KAVREL_CASE(saveRegistryKeyWithDesignedSettings) {
    DeleteRegistryCopy();
    // Default settings must be stored entirely as texts, the baud rate and the bit counts
    // included.
    SaveRegistryKey(PortSettings{});
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } expected[] = {{L"Port", L"COM4"},  {L"BaudRate", L"115200"}, {L"StopBits", L"1"},
                    {L"DataBits", L"8"}, {L"Parity", L"None"},     {L"FlowControl", L"None"}};
    for (const auto& value : expected) {
        const std::optional<RawValue> raw = ReadRaw(value.name);
        CHECK(raw.has_value());
        // A missing value has already been reported; going on to the next name avoids reading an
        // empty optional.
        if (!raw) continue;
        CHECK_EQ(raw->type, DWORD{REG_SZ});
        CHECK(TextOfRaw(*raw) == value.text);
    }
    // The custom rate is written only when the baud rate is set to custom, as the round trip below
    // does.
    CHECK(!ReadRaw(L"CustomBaudRate").has_value());
    DeleteRegistryCopy();
}

KAVREL_CASE(registryKeyRoundTrip) {
    DeleteRegistryCopy();
    PortSettings saved;
    // The name has letters outside ASCII, so it must survive the way from the narrow string to the
    // registry's UTF-16 and back.
    saved.port = Cp1251("Порт№5");
    saved.baudRate = kCustomBaudRate;
    saved.customBaudRate = 250000;
    // These values differ from what a load gives for missing ones (8 data bits, one stop bit, no
    // parity), so a value lost on the way cannot pass unnoticed.
    saved.dataBits = 7;
    saved.stopBits = StopBits::Two;
    saved.parity = Parity::Even;
    ApplyFlowControl(saved.flow, FlowControlKind::Hardware);
    SaveRegistryKey(saved);

    const std::optional<RawValue> custom = ReadRaw(L"CustomBaudRate");
    // Unlike the other values, the custom rate is a four-byte number. The test for presence comes
    // first, as the rest reads through the optional.
    CHECK(custom && custom->type == REG_DWORD && custom->bytes.size() == 4);
    CHECK(ReadRaw(L"Port") && TextOfRaw(*ReadRaw(L"Port")) == L"Порт№5");

    PortSettings loaded;
    LoadRegistryKey(loaded);
    CHECK(loaded == saved);
    DeleteRegistryCopy();
}

// "Load" from a key that is not there creates it and reads it as one without values.
KAVREL_CASE(loadRegistryKeyCreatesMissingKey) {
    DeleteRegistryCopy();
    PortSettings settings;
    settings.flow.xonXoffIn = true; // Custom flow control, which a missing value leaves alone
    // Copied before the load, which changes the settings in place.
    const FlowControl flow = settings.flow;
    LoadRegistryKey(settings);
    CHECK(RegistryKeyExists());
    // Missing values do not leave the defaults standing: the port becomes empty instead of COM4,
    // and the rate 9600 instead of 115200. Only flow control keeps what it had.
    CHECK_EQ(settings.port, std::string());
    CHECK_EQ(settings.baudRate, 9600);
    CHECK_EQ(settings.dataBits, 8);
    CHECK(settings.stopBits == StopBits::One);
    CHECK(settings.parity == Parity::None);
    CHECK(settings.flow == flow);
    DeleteRegistryCopy();
}

KAVREL_CASE(loadRegistryKeyTextsInAnyCase) {
    DeleteRegistryCopy();
    WriteRawText(L"Port", L"COM7");
    // The registry itself finds value names in any case; the texts "CUSTOM", "odd" and "SOFTWARE"
    // depend on the loader's own comparison.
    WriteRawText(L"baudrate", L"CUSTOM");
    // Read because the baud rate says custom; without it the load would fail, as the next case
    // shows.
    WriteRawNumber(L"CustomBaudRate", 31250);
    WriteRawText(L"Parity", L"odd");
    WriteRawText(L"StopBits", L"1.5");
    WriteRawText(L"DataBits", L"5");
    WriteRawText(L"FlowControl", L"SOFTWARE");
    PortSettings settings;
    LoadRegistryKey(settings);
    CHECK_EQ(settings.port, std::string("COM7"));
    CHECK_EQ(settings.baudRate, kCustomBaudRate);
    CHECK_EQ(settings.customBaudRate, 31250);
    CHECK(settings.parity == Parity::Odd);
    CHECK(settings.stopBits == StopBits::OnePointFive);
    CHECK_EQ(settings.dataBits, 5);
    // The settings hold flow control as separate fields, so the kind is derived from them again
    // for the check.
    CHECK(DeriveFlowControl(settings.flow) == FlowControlKind::Software);
    DeleteRegistryCopy();
}

KAVREL_CASE(loadRegistryKeyWrongTypeFails) {
    enum class Plant {
        NumberParity,
        TextCustomRate,
        ExpandableText,
        BinaryPort,
        MissingCustomRate
    };
    struct {
        const char* name;
        Plant plant;
    } const rows[] = {
        {"Parity as a number", Plant::NumberParity},
        {"CustomBaudRate as a text", Plant::TextCustomRate},
        {"StopBits as an expandable text", Plant::ExpandableText},
        {"Port as binary data", Plant::BinaryPort},
        {"CustomBaudRate missing after Custom", Plant::MissingCustomRate},
    };
    for (const auto& row : rows) {
        harness::Row(row.name, [&] {
            DeleteRegistryCopy();
            WriteRawText(L"Port", L"COM9");
            // "Custom" makes the load depend on CustomBaudRate, which the rows below supply, spoil
            // or leave out.
            WriteRawText(L"BaudRate", L"Custom");
            switch (row.plant) {
            case Plant::NumberParity:
                // A good custom rate lets the load get past it, so that the parity's type is what
                // makes it fail.
                WriteRawNumber(L"CustomBaudRate", 1200);
                WriteRawNumber(L"Parity", 2);
                break;
            case Plant::TextCustomRate:
                // The digits are right but the type is text, and the load does not convert it.
                WriteRawText(L"CustomBaudRate", L"1200");
                break;
            case Plant::ExpandableText:
                WriteRawNumber(L"CustomBaudRate", 1200);
                // The bytes are the same as for a plain text; only the type differs, and that
                // alone must be refused.
                WriteRawText(L"StopBits", L"2", REG_EXPAND_SZ);
                break;
            case Plant::BinaryPort:
                WriteRaw(L"Port", REG_BINARY, "COM9", 4);
                break;
            case Plant::MissingCustomRate:
                // Nothing to plant: the baud rate already asks for a custom rate that is not
                // there.
                break;
            }
            PortSettings settings;
            // The message is the same for every row, so it does not tell which value was at fault.
            CHECK_ERROR(LoadRegistryKey(settings), "Failed to load settings");
            DeleteRegistryCopy();
        });
    }
}

// The file that stands for the key elsewhere also works on Windows, replaced as a whole.
KAVREL_CASE(registryCopyFileOnWindows) {
    TempFolder folder;
    PortSettings saved;
    saved.port = "COM12";
    saved.parity = Parity::Mark;
    SaveRegistryCopy(folder.path(), saved);
    // The second save finds the file already there and must replace it; on Windows a plain rename
    // onto an existing file fails.
    SaveRegistryCopy(folder.path(), saved);
    PortSettings loaded;
    LoadRegistryCopy(folder.path(), loaded);
    CHECK(loaded == saved);

    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.wide() + L"\\Morvik"))
        names.push_back(entry.path().filename().wstring());
    // Exactly one name may remain, so a temporary file left behind by either save would show here.
    CHECK(names == std::vector<std::wstring>{L"ComPort.reg"});
    // The bytes on disk must equal the formatted text, so a line end changed in writing would be
    // noticed. An absent file compares as "missing".
    CHECK_EQ(FileBytes(folder.wide() + L"\\Morvik\\ComPort.reg").value_or("missing"),
             FormatRegistryCopy(SettingsToRegistryValues(saved)));
}

int main() { return kavrel::harness::RunAll(); }
