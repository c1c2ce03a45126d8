// The stored files on a Windows file system: the parameter file, its path and its folder's
// name from the system, stores while another program (file_peer.exe) holds the file open or
// stores into it too, and the stores' lock, for the parameter file and the settings copy alike.
// Run under Wine by scripts/test-windows, against the Wine prefix's own disk.

#include "harness.h"

#include "axes/param_file.h"
#include "base/error.h"
#include "link/port_settings.h"
#include "link/registry_copy.h"
#include "support/windows_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

using namespace kavrel;
using namespace kavrel::windows_files;

namespace {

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

} // namespace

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

int main() { return kavrel::harness::RunAll(); }
