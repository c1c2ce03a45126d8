// The parameter file's text rules: SetParam and FindParam on arbitrary file texts.
//
// Input: a byte choosing the section and the key, two bytes for the length of the value, the
// value, then the file text.
//
// Properties: a value holding CR or LF is refused with its error; any other value, once set,
// is read back as the reading rules give it (blanks of codes 0 to 32 trimmed, one pair of
// enclosing quotes removed, at most 2047 characters); and no other entry changes: every other
// section and key, of the file or of the console, reads as it did before.

#include "fuzz_input.h"

#include "axes/param_file.h"
#include "base/cp1251.h"
#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

using namespace kavrel;
using kavrel::fuzz::Require;

namespace {

// Names are matched by the case of their characters in Unicode, independently of the code
// page's own table: Latin, the Russian block, the other Cyrillic capitals and Ґ.
char32_t Folded(unsigned char byte) {
    const char32_t ch = cp1251::ToUnicode(byte);
    if (ch >= U'A' && ch <= U'Z') return ch + 0x20;
    if (ch >= 0x410 && ch <= 0x42F) return ch + 0x20;
    if (ch >= 0x400 && ch <= 0x40F) return ch + 0x50;
    if (ch == 0x490) return 0x491;
    return ch;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Folded(static_cast<unsigned char>(a[i])) != Folded(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// What reading gives for a stored value.
std::string AsRead(std::string_view value) {
    value = TrimView(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, 2047));
}

void AddName(std::vector<std::string>& names, std::string_view name, std::size_t most) {
    if (names.size() < most && std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
}

// The section names and keys that the text seems to hold, a few of each. Any pair of names can
// be checked, so this need not agree with the reader line for line.
void NamesOf(std::string_view text, std::vector<std::string>& sections,
             std::vector<std::string>& keys) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view content = TrimView(text.substr(0, newline));
        text.remove_prefix(newline == text.npos ? text.size() : newline + 1);
        if (content.starts_with('[')) {
            AddName(sections, TrimView(content.substr(1, content.find(']') - 1)), 10);
        } else if (const std::size_t equals = content.find('='); equals != content.npos) {
            AddName(keys, TrimView(content.substr(0, equals)), 16);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::string, 6> kSections = {"Main",
                                                         "MAIN",
                                                         "main",
                                                         "Other",
                                                         cp1251::FromUtf8("Параметры"),
                                                         cp1251::FromUtf8("ПАРАМЕТРЫ")};
    static const std::array<std::string, 8> kKeys = {"X_IMP",
                                                     "x_imp",
                                                     "B_length",
                                                     "Y_setSpeed",
                                                     "A_EncDis",
                                                     "Z_MIN_SPEED",
                                                     cp1251::FromUtf8("Ёмкость_Ґ"),
                                                     cp1251::FromUtf8("ёмкость_ґ")};

    fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.TakeByte();
    const std::string& section = kSections[(choice & 0x0F) % kSections.size()];
    const std::string& key = kKeys[(choice >> 4) % kKeys.size()];
    const std::size_t length = (std::size_t{input.TakeByte()} << 8 | input.TakeByte()) % 2600;
    std::string value(input.TakeBytes(length));
    const std::string_view text = input.TakeRest();

    if (value.find_first_of("\r\n") != std::string::npos) {
        try {
            SetParam(text, section, key, value);
            Require(false, "a value with a line break is refused");
        } catch (const Error& error) {
            Require(error.what() ==
                        "The value of " + key + " holds a line break and was not stored",
                    "a value with a line break is refused with its error");
        }
        std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
    }

    const std::string written = SetParam(text, section, key, value);
    Require(FindParam(written, section, key) == AsRead(value),
            "the value set is read back after the reading rules");

    std::vector<std::string> sections(kSections.begin(), kSections.end());
    std::vector<std::string> keys(kKeys.begin(), kKeys.end());
    NamesOf(text, sections, keys);
    for (const std::string& otherSection : sections) {
        for (const std::string& otherKey : keys) {
            if (SameName(otherSection, section) && SameName(otherKey, key)) continue;
            Require(FindParam(written, otherSection, otherKey) ==
                        FindParam(text, otherSection, otherKey),
                    "setting one entry leaves every other entry as it reads");
        }
    }
    return 0;
}
