// The core as it runs on Windows: the number rules and conversions in the 80-bit extended
// format of MinGW-w64, the parameter file on a Windows file system, the device name of a
// port, framing and replies, and the copy of the port settings in the registry and in its
// file; stores while another program (file_peer.exe) holds the file open or stores into it too.
// Run under Wine by scripts/test-windows, against the Wine prefix's own disk and registry.

#include "harness.h"

#include "axes/number_cases.h"
#include "axes/numbers.h"
#include "axes/param_file.h"
#include "axes/scale.h"
#include "axes/scale_cases.h"
#include "base/cp1251.h"
#include "base/error.h"
#include "link/framer.h"
#include "link/port_settings.h"
#include "link/registry_copy.h"
#include "link/registry_win.h"
#include "link/replies.h"
#include "support/core_probes.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

using namespace kavrel;

namespace {

// Every bit of an extended value: sign and exponent, then the 64-bit significand.
std::string Bits(Extended value) {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &value, 10);
    char text[32];
    std::snprintf(text, sizeof text, "%02X%02X:%02X%02X%02X%02X%02X%02X%02X%02X", bytes[9],
                  bytes[8], bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2], bytes[1],
                  bytes[0]);
    return text;
}

// The nearest extended value of a decimal text in C syntax, by MinGW-w64's own strtold.
Extended Nearest(const std::string& cText) { return std::strtold(cText.c_str(), nullptr); }

std::wstring Wide(std::string_view cp1251Text) {
    std::wstring wide;
    for (const char byte : cp1251Text)
        wide.push_back(static_cast<wchar_t>(cp1251::ToUnicode(static_cast<unsigned char>(byte))));
    return wide;
}

std::string Cp1251(const char* utf8) { return cp1251::FromUtf8(utf8); }

// A new empty folder in the system's temporary folder, removed with everything in it at the
// end of the test. Its path is code page 1251, as the core takes paths.
class TempFolder {
public:
    explicit TempFolder(std::string_view nameUtf8 = "kavrel") {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
        std::wstring stem = std::wstring(base, length) + Wide(cp1251::FromUtf8(nameUtf8)) + L"-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-";
        for (int attempt = 0;; ++attempt) {
            wide_ = stem + std::to_wstring(attempt);
            if (::CreateDirectoryW(wide_.c_str(), nullptr)) break;
        }
        for (const wchar_t ch : wide_)
            path_.push_back(cp1251::FromUnicode(static_cast<char32_t>(ch)));
    }
    ~TempFolder() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(wide_, ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(wide_, ignored);
    }
    const std::string& path() const { return path_; }
    const std::wstring& wide() const { return wide_; }

    // The names in the folder, sorted.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(wide_))
            names.push_back(entry.path().filename().wstring());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::wstring wide_;
    std::string path_;
};

std::optional<std::string> FileBytes(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(::GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// The number that tells the file at path from every other file of its volume: it stays when the
// file is rewritten in place and changes when a new file takes its name.
std::optional<std::uint64_t> FileIndex(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!known) return std::nullopt;
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

void PutFile(const std::wstring& path, std::string_view bytes) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The message and, after a line break, the detail of what action threw; empty when it ended
// without a failure.
template <typename Action> std::string FailureOf(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return std::string(e.what()) + "\n" + e.Detail();
    }
    return {};
}

// tests/windows/file_peer.cpp, another program started beside this test with its input and
// output joined to it. Once constructed it has said its first line; closing its input lets it
// go on.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& arguments) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE input = nullptr;
        HANDLE output = nullptr;
        ::CreatePipe(&input, &input_, &inherited, 0);
        ::CreatePipe(&output_, &output, &inherited, 0);
        ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        wchar_t self[MAX_PATH + 1];
        const std::wstring test(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1));
        std::wstring command =
            L"\"" + test.substr(0, test.find_last_of(L'\\') + 1) + L"file_peer.exe\"";
        for (const std::string& argument : arguments)
            command += L" \"" + Wide(argument) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION started{};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &started)) {
            process_ = started.hProcess;
            ::CloseHandle(started.hThread);
        }
        ::CloseHandle(input);
        ::CloseHandle(output);
        for (char byte = 0; process_ != nullptr && Read(byte) && byte != '\n';) {
            if (byte != '\r') first_.push_back(byte);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        Wait();
        ::CloseHandle(output_);
    }

    // Its first line: "held" or "ready" when it is so, else why it is not.
    const std::string& FirstLine() const { return first_; }

    // Closes its input, which lets it go on.
    void Release() {
        if (input_ != nullptr) ::CloseHandle(input_);
        input_ = nullptr;
    }

    // Lets it go on and waits for its end: its exit code, or -1 when it did not start.
    int Wait() {
        Release();
        if (process_ == nullptr) return exitCode_;
        ::WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        ::CloseHandle(process_);
        process_ = nullptr;
        exitCode_ = static_cast<int>(code);
        for (char byte = 0; Read(byte);)
            rest_.push_back(byte);
        return exitCode_;
    }

    // What it said after its first line, once it has ended.
    const std::string& Rest() const { return rest_; }

private:
    bool Read(char& byte) {
        DWORD count = 0;
        return ::ReadFile(output_, &byte, 1, &count, nullptr) && count == 1;
    }

    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE process_ = nullptr;
    int exitCode_ = -1;
    std::string first_;
    std::string rest_;
};

constexpr const wchar_t* kMorvik = L"Software\\Morvik";

void DeleteRegistryCopy() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMorvik); }

bool RegistryKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistryCopySubkey.data(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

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
    LONG result = ::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        value.bytes.resize(size);
        result = ::RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
    }
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    return value;
}

void WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryCopySubkey.data(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr);
    ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
}

void WriteRawText(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ) {
    WriteRaw(name, type, text, static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

void WriteRawNumber(const wchar_t* name, std::uint32_t number) {
    WriteRaw(name, REG_DWORD, &number, sizeof number);
}

// The text of a REG_SZ value as UTF-16, without its terminator.
std::wstring TextOfRaw(const RawValue& value) {
    std::wstring text(value.bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.bytes.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

} // namespace

KAVREL_CASE(extendedFormatIs80Bit) {
    CHECK_EQ(LDBL_MANT_DIG, 64);
    CHECK_EQ(LDBL_MAX_EXP, 16384);
    volatile Extended one = 1;
    CHECK(one + LDBL_EPSILON != one);
    CHECK_EQ(Bits(1.5L), std::string("3FFF:C000000000000000"));
}

KAVREL_CASE(parseNumber) {
    for (const number_cases::ParseNumberCase& row : number_cases::ParseNumberCases()) {
        harness::Row(row.name, [&] {
            if (row.expected == nullptr) {
                CHECK_ERROR(ParseNumber(row.text, row.separator),
                            "'" + row.text + "' is not a valid floating point value");
            } else {
                CHECK_EQ(Bits(ParseNumber(row.text, row.separator)), Bits(Nearest(row.expected)));
            }
        });
    }
}

// Thousands of texts against the C library's own reading, reported by their first mismatch.
KAVREL_CASE(parseNumberIsNearestForGeneratedTexts) {
    for (const auto& texts :
         {number_cases::OrdinaryNumberTexts(), number_cases::LongNumberTexts()}) {
        int mismatches = 0;
        for (const number_cases::NearestCase& row : texts) {
            const std::string got = Bits(ParseNumber(row.text, row.separator));
            const std::string expected = Bits(Nearest(row.cText));
            if (got != expected && mismatches++ == 0)
                CHECK_EQ(row.text + " " + got, row.text + " " + expected);
        }
        CHECK_EQ(mismatches, 0);
    }
}

KAVREL_CASE(parseWholeNumber) {
    for (const number_cases::WholeNumberCase& row : number_cases::kWholeNumberCases) {
        harness::Row(row.name, [&] {
            if (row.valid) {
                CHECK_EQ(ParseWholeNumber(row.text), row.expected);
            } else {
                CHECK_ERROR(ParseWholeNumber(row.text),
                            "'" + std::string(row.text) + "' is not a valid integer value");
            }
        });
    }
}

KAVREL_CASE(formatNumber) {
    for (const number_cases::FormatNumberCase& row : number_cases::kFormatNumberCases) {
        harness::Row(row.name, [&] {
            CHECK_EQ(FormatNumber(row.value, '.'), std::string(row.withPoint));
            CHECK_EQ(FormatNumber(row.value, ','), std::string(row.withComma));
        });
    }
}

KAVREL_CASE(lengthToPulses) {
    for (const scale_cases::LengthToPulsesCase& row : scale_cases::kLengthToPulsesCases) {
        harness::Row(row.name, [&] {
            const AxisScale scale{row.pulsesPerRev, row.lengthPerRev};
            if (row.error != nullptr) {
                CHECK_ERROR(LengthToPulses(scale, row.length, row.separator), row.error);
            } else {
                CHECK_EQ(LengthToPulses(scale, row.length, row.separator),
                         std::string(row.expected));
            }
        });
    }
}

KAVREL_CASE(pulsesToLength) {
    for (const scale_cases::PulsesToLengthCase& row : scale_cases::kPulsesToLengthCases) {
        harness::Row(row.name, [&] {
            const AxisScale scale{row.pulsesPerRev, row.lengthPerRev};
            if (row.error != nullptr) {
                CHECK_ERROR(PulsesToLength(scale, row.pulses), row.error);
            } else {
                CHECK_EQ(Bits(PulsesToLength(scale, row.pulses)), Bits(row.expected));
            }
        });
    }
    CHECK_EQ(FormatNumber(PulsesToLength(AxisScale{1000, 7}, 1000), ','), std::string("7"));
}

KAVREL_CASE(paramFilePathJoinsWithBackslash) {
    struct {
        const char* name;
        const char* workDir;
        const char* expected;
    } const rows[] = {
        {"folder", "C:\\Kavrel\\work", "C:\\Kavrel\\work\\Kavrel.INI"},
        {"drive root keeps its own backslash", "C:\\", "C:\\\\Kavrel.INI"},
        {"network share", "\\\\server\\share", "\\\\server\\share\\Kavrel.INI"},
    };
    for (const auto& row : rows)
        harness::Row(row.name,
                     [&] { CHECK_EQ(ParamFilePath(row.workDir), std::string(row.expected)); });
}

// The start-up directory comes from the system as code page 1251, and the parameter file in
// it is found again by that name, Cyrillic letters included.
KAVREL_CASE(workDirWithCyrillicName) {
    TempFolder folder("Параметры станка");
    wchar_t before[MAX_PATH + 1];
    ::GetCurrentDirectoryW(MAX_PATH + 1, before);
    CHECK(::SetCurrentDirectoryW(folder.wide().c_str()));
    const std::string workDir = CurrentWorkDir();
    ::SetCurrentDirectoryW(before);

    CHECK_EQ(workDir, folder.path());
    CHECK(workDir.find(Cp1251("Параметры станка")) != std::string::npos);
    WriteParam(workDir, "Main", "X_IMP", Cp1251("четыре"));
    CHECK_EQ(ReadParam(workDir, "MAIN", "X_IMP"), Cp1251("четыре"));
    CHECK_EQ(FileBytes(folder.wide() + L"\\Kavrel.INI").value_or("missing"),
             "[Main]\r\nX_IMP=" + Cp1251("четыре") + "\r\n");
}

KAVREL_CASE(writeAndReadParam) {
    TempFolder folder;
    const std::wstring file = folder.wide() + L"\\Kavrel.INI";
    CHECK_EQ(ReadParam(folder.path(), "MAIN", "X_IMP"), MissingParamText("MAIN", "X_IMP"));

    WriteParam(folder.path(), "Main", "X_IMP", "4000");
    WriteParam(folder.path(), "Main", "X_length", "5");
    WriteParam(folder.path(), "Main", "X_IMP", "4096");
    CHECK_EQ(FileBytes(file).value_or("missing"),
             std::string("[Main]\r\nX_IMP=4096\r\nX_length=5\r\n"));
    CHECK_EQ(ReadParam(folder.path(), "MAIN", "x_imp"), std::string("4096"));
    CHECK_EQ(ReadParam(folder.path(), "MAIN", "X_length"), std::string("5"));
    // Every write replaced the file through a copy beside it, and no copy is left.
    CHECK(folder.Names() == std::vector<std::wstring>{L"Kavrel.INI"});

    // A separator already at the end of the folder's name names the same file.
    CHECK_EQ(ReadParam(folder.path() + "\\", "MAIN", "X_length"), std::string("5"));
}

KAVREL_CASE(writeParamInMissingFolderFails) {
    TempFolder folder;
    const std::string missing = folder.path() + "\\missing";
    CHECK_EQ(ReadParam(missing, "MAIN", "X_IMP"), MissingParamText("MAIN", "X_IMP"));
    CHECK_ERROR(WriteParam(missing, "Main", "X_IMP", "1"),
                "Unable to write to " + missing + "\\Kavrel.INI");
    CHECK(folder.Names().empty());
}

KAVREL_CASE(writeParamLineBreakTouchesNothing) {
    TempFolder folder;
    CHECK_ERROR(WriteParam(folder.path(), "Main", "X_IMP", "1\r\nY_IMP=2"),
                "The value of X_IMP holds a line break and was not stored");
    CHECK(folder.Names().empty());
}

// A write that cannot replace the file leaves the old file whole and no copy behind.
KAVREL_CASE(failedWriteLeavesOldFileWhole) {
    enum class Hold { ReadOnly, OpenUnshared, OpenForReading };
    struct {
        const char* name;
        Hold hold;
    } const rows[] = {
        {"read-only file", Hold::ReadOnly},
        {"file held open by a program that shares nothing", Hold::OpenUnshared},
        {"file held open by a reader that does not share deletion", Hold::OpenForReading},
    };
    const std::string old = "[Main]\r\nX_IMP=4000\r\n";
    for (const auto& row : rows) {
        harness::Row(row.name, [&] {
            TempFolder folder;
            const std::wstring file = folder.wide() + L"\\Kavrel.INI";
            PutFile(file, old);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (row.hold == Hold::ReadOnly) {
                ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
            } else {
                const DWORD share = row.hold == Hold::OpenUnshared ? 0 : FILE_SHARE_READ;
                held = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
                CHECK(held != INVALID_HANDLE_VALUE);
            }
            CHECK_ERROR(WriteParam(folder.path(), "Main", "X_IMP", "1"),
                        "Unable to write to " + folder.path() + "\\Kavrel.INI");
            if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
            CHECK_EQ(FileBytes(file).value_or("missing"), old);
            CHECK(folder.Names() == std::vector<std::wstring>{L"Kavrel.INI"});
        });
    }
}

// Another program holds the parameter file open while a parameter is stored, as virus
// scanners, indexers and backup tools do for a moment: the store replaces the file whenever the
// holder's sharing lets it be deleted, or the holder lets go within a second; rewrites it in
// place where the sharing lets it be written; and otherwise fails saying that another program
// holds the file, leaving it as it was. The file stays hidden.
KAVREL_CASE(storeWhileAnotherProgramHoldsTheFile) {
    enum class Store { Replaced, InPlace, Refused };
    struct {
        const char* name;
        const char* share;  // nullptr: no other program
        const char* holdMs; // nullptr: until the store has ended
        Store store;
    } const rows[] = {
        {"not held", nullptr, nullptr, Store::Replaced},
        {"held sharing nothing", "none", nullptr, Store::Refused},
        {"held sharing reading", "read", nullptr, Store::Refused},
        {"held sharing reading and writing", "read+write", nullptr, Store::InPlace},
        {"held sharing reading, writing and deleting", "read+write+delete", nullptr,
         Store::Replaced},
        {"held sharing reading, let go after 300 ms", "read", "300", Store::Replaced},
    };
    const std::string old = "[Main]\r\nX_IMP=4000\r\n";
    for (const auto& row : rows) {
        harness::Row(row.name, [&] {
            TempFolder folder;
            const std::string path = folder.path() + "\\Kavrel.INI";
            const std::wstring file = folder.wide() + L"\\Kavrel.INI";
            PutFile(file, old);
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN);
            const std::optional<std::uint64_t> before = FileIndex(file);
            std::optional<Peer> holder;
            if (row.share != nullptr) {
                std::vector<std::string> arguments{"hold", path, row.share};
                if (row.holdMs != nullptr) arguments.push_back(row.holdMs);
                holder.emplace(arguments);
                CHECK_EQ(holder->FirstLine(), std::string("held"));
            }
            const std::string failure =
                FailureOf([&] { WriteParam(folder.path(), "Main", "X_IMP", "1"); });
            if (holder) CHECK_EQ(holder->Wait(), 0);
            if (row.store == Store::Refused) {
                CHECK_EQ(failure,
                         "Unable to write to " + path + "\n" + path + ": open in another program");
                CHECK_EQ(FileBytes(file).value_or("missing"), old);
            } else {
                CHECK_EQ(failure, std::string());
                CHECK_EQ(FileBytes(file).value_or("missing"), std::string("[Main]\r\nX_IMP=1\r\n"));
            }
            CHECK(before.has_value());
            CHECK_EQ(FileIndex(file) == before, row.store != Store::Replaced);
            CHECK((::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0);
            CHECK(folder.Names() == std::vector<std::wstring>{L"Kavrel.INI"});
        });
    }
}

// Two consoles in one folder store row after row at the same time, round after round; every row
// of both is in the file afterwards.
KAVREL_CASE(twoConsolesKeepEachOthersStores) {
    constexpr int kRounds = 5;
    constexpr int kRows = 10;
    const std::string old = "[Main]\r\nX_IMP=4000\r\n";
    std::string lost;
    std::string failures;
    for (int round = 0; round < kRounds; ++round) {
        TempFolder folder;
        const std::wstring file = folder.wide() + L"\\Kavrel.INI";
        PutFile(file, old);
        Peer first({"store", folder.path(), "A", std::to_string(kRows)});
        Peer second({"store", folder.path(), "B", std::to_string(kRows)});
        CHECK_EQ(first.FirstLine(), std::string("ready"));
        CHECK_EQ(second.FirstLine(), std::string("ready"));
        // Both begin when their inputs close, so that their stores overlap.
        first.Release();
        second.Release();
        CHECK_EQ(first.Wait(), 0);
        CHECK_EQ(second.Wait(), 0);
        failures += first.Rest() + second.Rest();
        const std::string text = FileBytes(file).value_or("missing");
        for (const char* prefix : {"A", "B"}) {
            for (int row = 0; row < kRows; ++row) {
                const std::string key = prefix + std::string("_KEY") + std::to_string(row);
                if (text.find("\r\n" + key + "=1\r\n") == std::string::npos)
                    lost += " " + std::to_string(round) + ":" + key;
            }
        }
        CHECK(text.starts_with(old));
        CHECK(folder.Names() == std::vector<std::wstring>{L"Kavrel.INI"});
    }
    CHECK_EQ(failures, std::string());
    CHECK_EQ(lost, std::string());
}

// Another program holds the stores' lock of the file (the first byte of the hidden file beside
// it, <file>.lock) for longer than a store waits: the store fails with its message, says so
// under it, and leaves the file as it was; once the lock is let go, the store goes through.
KAVREL_CASE(storeGivesUpOnAHeldLock) {
    for (const char* name : {"Kavrel.INI", "ComPort.reg"}) {
        harness::Row(name, [&] {
            TempFolder folder;
            const bool ini = std::string_view(name) == "Kavrel.INI";
            const std::string path = folder.path() + (ini ? "\\Kavrel.INI" : "/Morvik/ComPort.reg");
            const std::wstring file = Wide(path);
            // Stores X_IMP, or "Save" of the port: the failure, or an empty text.
            const auto store = [&](const std::string& value) {
                return FailureOf([&] {
                    if (ini) {
                        WriteParam(folder.path(), "Main", "X_IMP", value);
                    } else {
                        PortSettings settings;
                        settings.port = value;
                        SaveRegistryCopy(folder.path(), settings);
                    }
                });
            };
            CHECK_EQ(store(ini ? "4000" : "COM9"), std::string());
            const std::string before = FileBytes(file).value_or("missing");
            const HANDLE holder = ::CreateFileW(
                (file + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            CHECK(holder != INVALID_HANDLE_VALUE);
            OVERLAPPED first{};
            CHECK(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first));

            const std::string failure = store(ini ? "1" : "COM1");
            ::CloseHandle(holder);
            CHECK_EQ(failure, (ini ? "Unable to write to " + path : "Failed to store settings") +
                                  "\n" + path +
                                  ": another program has been storing into this file for more "
                                  "than 2 seconds");
            CHECK_EQ(FileBytes(file).value_or("missing"), before);
            CHECK_EQ(store(ini ? "1" : "COM1"), std::string());
            CHECK(FileBytes(file).value_or("missing") != before);
            CHECK(folder.Names() == std::vector<std::wstring>{ini ? L"Kavrel.INI" : L"Morvik"});
        });
    }
}

KAVREL_CASE(devicePath) {
    CHECK_EQ(DevicePath("COM4"), std::string("\\\\.\\COM4"));
    CHECK_EQ(DevicePath("COM10"), std::string("\\\\.\\COM10"));
}

KAVREL_CASE(framerAndReplies) {
    PacketFramer framer;
    std::vector<std::string> packets;
    framer.Feed("abc<X_pos=1200;>def<In1=1;In16=1", packets);
    framer.Feed(";>", packets);
    CHECK(packets == (std::vector<std::string>{"X_pos=1200;", "In1=1;In16=1;"}));
    CHECK_EQ(PacketFramerProbe::Pending(framer), std::string_view());

    ScaleTable scales{};
    scales[AxisIndex(Axis::X)] = AxisScale{4000, 5};
    bool logNextReply = true;
    const ReplyOutcome outcome = InterpretPackets(packets, scales, ',', logNextReply);
    CHECK(!logNextReply);
    CHECK_EQ(outcome.coordinates[AxisIndex(Axis::X)].value_or("none"), std::string("1,5"));
    CHECK(outcome.memo1Lines ==
          (std::vector<std::string>{"---Beg----", "X_pos=1200;", "----End----"}));
    CHECK(outcome.inputs[0] == std::optional<bool>(true));
    CHECK(outcome.inputs[15] == std::optional<bool>(true));
    CHECK(outcome.failures.empty());
}

KAVREL_CASE(saveRegistryKeyWithDesignedSettings) {
    DeleteRegistryCopy();
    SaveRegistryKey(PortSettings{});
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } expected[] = {{L"Port", L"COM4"},  {L"BaudRate", L"115200"}, {L"StopBits", L"1"},
                    {L"DataBits", L"8"}, {L"Parity", L"None"},     {L"FlowControl", L"None"}};
    for (const auto& value : expected) {
        const std::optional<RawValue> raw = ReadRaw(value.name);
        CHECK(raw.has_value());
        if (!raw) continue;
        CHECK_EQ(raw->type, DWORD{REG_SZ});
        CHECK(TextOfRaw(*raw) == value.text);
    }
    CHECK(!ReadRaw(L"CustomBaudRate").has_value());
    DeleteRegistryCopy();
}

KAVREL_CASE(registryKeyRoundTrip) {
    DeleteRegistryCopy();
    PortSettings saved;
    saved.port = Cp1251("Порт№5");
    saved.baudRate = kCustomBaudRate;
    saved.customBaudRate = 250000;
    saved.dataBits = 7;
    saved.stopBits = StopBits::Two;
    saved.parity = Parity::Even;
    ApplyFlowControl(saved.flow, FlowControlKind::Hardware);
    SaveRegistryKey(saved);

    const std::optional<RawValue> custom = ReadRaw(L"CustomBaudRate");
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
    const FlowControl flow = settings.flow;
    LoadRegistryKey(settings);
    CHECK(RegistryKeyExists());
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
    WriteRawText(L"baudrate", L"CUSTOM");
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
            WriteRawText(L"BaudRate", L"Custom");
            switch (row.plant) {
            case Plant::NumberParity:
                WriteRawNumber(L"CustomBaudRate", 1200);
                WriteRawNumber(L"Parity", 2);
                break;
            case Plant::TextCustomRate:
                WriteRawText(L"CustomBaudRate", L"1200");
                break;
            case Plant::ExpandableText:
                WriteRawNumber(L"CustomBaudRate", 1200);
                WriteRawText(L"StopBits", L"2", REG_EXPAND_SZ);
                break;
            case Plant::BinaryPort:
                WriteRaw(L"Port", REG_BINARY, "COM9", 4);
                break;
            case Plant::MissingCustomRate:
                break;
            }
            PortSettings settings;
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
    SaveRegistryCopy(folder.path(), saved);
    PortSettings loaded;
    LoadRegistryCopy(folder.path(), loaded);
    CHECK(loaded == saved);

    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.wide() + L"\\Morvik"))
        names.push_back(entry.path().filename().wstring());
    CHECK(names == std::vector<std::wstring>{L"ComPort.reg"});
    CHECK_EQ(FileBytes(folder.wide() + L"\\Morvik\\ComPort.reg").value_or("missing"),
             FormatRegistryCopy(SettingsToRegistryValues(saved)));
}

int main() { return kavrel::harness::RunAll(); }
