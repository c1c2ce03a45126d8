/*
 * Moves the port settings in and out of one registry key. Loading enumerates the key into
 * RegistryValues before ApplyRegistryValues touches the settings; storing encodes what
 * SettingsToRegistryValues gives and sets it value by value. Both directions hold the handle in a
 * Key, so it is closed also when FailLoad or FailStore throws. DataOf and the encoding branches in
 * WriteRegistryKey mirror each other and must change together.
 */
#include "link/registry_win.h"

#include "base/cp1251.h"
#include "base/error.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace kavrel {

namespace {

[[noreturn]] void FailLoad() { throw Error(std::string(kLoadSettingsFailed)); }
[[noreturn]] void FailStore() { throw Error(std::string(kStoreSettingsFailed)); }

// The key, open for the given access, closed when this goes out of scope.
class Key {
public:
    // Opens the key, creating it when missing; false when neither works.
    bool Open(REGSAM access) {
        // Call this once per object: a second call would overwrite key_ without closing the
        // earlier handle. The subkey is copied because a string view does not promise the NUL the
        // call needs.
        return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::wstring(kRegistryCopySubkey).c_str(), 0,
                                 nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key_,
                                 nullptr) == ERROR_SUCCESS;
    }
    ~Key() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// UTF-16 units as code page 1251, up to the first NUL; each half of a surrogate pair is "?".
std::string Narrow(const wchar_t* units, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && units[i] != L'\0'; ++i)
        text.push_back(cp1251::FromUnicode(static_cast<char32_t>(units[i])));
    return text;
}

RegistryData DataOf(DWORD type, const BYTE* bytes, DWORD size) {
    if (type == REG_SZ) {
        // The division drops an odd last byte: 7 bytes give 3 units. Copying into a wstring also
        // avoids reading wchar_t from a byte buffer.
        std::wstring units(size / sizeof(wchar_t), L'\0');
        if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * sizeof(wchar_t));
        return Narrow(units.data(), units.size());
    }
    if (type == REG_DWORD && size == sizeof(std::uint32_t)) {
        // Lowest byte first: 80 25 00 00 is 0x2580, or 9600. The top byte is cast before its
        // shift, as a byte promoted to int could be shifted into the sign bit.
        return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                          static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    // A REG_DWORD of another size than four bytes is no number either.
    return RegistryBinary{type, std::string(reinterpret_cast<const char*>(bytes), size)};
}

} // namespace

RegistryValues ReadRegistryKey() {
    Key key;
    if (!key.Open(KEY_QUERY_VALUE)) FailLoad();
    RegistryValues values;
    std::wstring name;
    std::vector<BYTE> data;
    for (DWORD index = 0;;) {
        // The sizes are asked for in every round, so a retry gets buffers that fit the grown
        // value.
        DWORD nameCapacity = 0;
        DWORD dataCapacity = 0;
        if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &nameCapacity, &dataCapacity, nullptr,
                               nullptr) != ERROR_SUCCESS) {
            FailLoad();
        }
        // The reported name length leaves out the terminating NUL, for which RegEnumValueW needs
        // room.
        name.assign(nameCapacity + 1, L'\0');
        data.assign(dataCapacity + 1, 0);
        // Capacity going in, NUL included; coming back it is the length without the NUL.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG result = ::RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr,
                                            &type, data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // Another program made a value longer meanwhile: ask for the sizes again.
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) FailLoad();
        values.push_back({Narrow(name.data(), nameLength), DataOf(type, data.data(), size)});
        // Advances only after a value is stored, so the retry above reads the same index again.
        ++index;
    }
    return values;
}

void WriteRegistryKey(const RegistryValues& values) {
    Key key;
    if (!key.Open(KEY_SET_VALUE)) FailStore();
    for (const RegistryValue& value : values) {
        DWORD type = REG_SZ;
        std::vector<BYTE> bytes;
        if (const auto* text = std::get_if<std::string>(&value.data)) {
            const std::wstring wide = cp1251::ToWide(*text);
            const auto* first = reinterpret_cast<const BYTE*>(wide.c_str());
            // The terminating NUL is stored too: "COM3" becomes 5 units, 10 bytes.
            bytes.assign(first, first + (wide.size() + 1) * sizeof(wchar_t));
        } else if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
            type = REG_DWORD;
            // Lowest byte first, the order DataOf puts together again.
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<BYTE>(*number >> shift));
        } else {
            const auto& binary = std::get<RegistryBinary>(value.data);
            type = binary.type;
            bytes.assign(binary.bytes.begin(), binary.bytes.end());
        }
        if (::RegSetValueExW(key.get(), cp1251::ToWide(value.name).c_str(), 0, type, bytes.data(),
                             static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
            FailStore();
        }
    }
}

void SaveRegistryKey(const PortSettings& settings) {
    WriteRegistryKey(SettingsToRegistryValues(settings));
}

// The key is read completely before ApplyRegistryValues starts, so a failing read cannot leave
// half the settings applied.
void LoadRegistryKey(PortSettings& settings) { ApplyRegistryValues(ReadRegistryKey(), settings); }

} // namespace kavrel
