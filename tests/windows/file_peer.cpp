// Another program beside the console, for test_stored_files_windows: it holds a file open the
// way a virus scanner, an indexer or a backup tool does, or it stores parameters as a second
// console in the same folder does. It says on its output when it is ready, and goes on when its
// input ends (the test closes it), so that the test decides when it lets go or when it begins.
//
//   file_peer hold FILE SHARE [MS]     open FILE for reading, sharing SHARE ("none", "read",
//                                      "read+write" or "read+write+delete"), print "held",
//                                      and keep it open until the input ends, or for MS
//                                      milliseconds when given
//   file_peer store FOLDER PREFIX ROWS print "ready", wait until the input ends, then store
//                                      PREFIX_KEY0=1 to PREFIX_KEY<ROWS-1>=1 one after the
//                                      other into FOLDER\Kavrel.INI, printing each failure
//
// Exits with 0 when it did all that, else with 1 after printing why. FILE and FOLDER are code
// page 1251 text, as the console takes paths.

#include "axes/param_file.h"
#include "base/cp1251.h"
#include "base/error.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <windows.h>

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Waits until the input ends, or at most ms milliseconds when ms is not negative.
void WaitForInputEnd(int ms) {
    if (ms >= 0) {
        ::Sleep(static_cast<DWORD>(ms));
        return;
    }
    char byte = 0;
    DWORD count = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) && count > 0) {
    }
}

int Hold(const std::string& file, const std::string& share, int ms) {
    const std::map<std::string, DWORD> shares = {
        {"none", 0},
        {"read", FILE_SHARE_READ},
        {"read+write", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"read+write+delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    const auto mode = shares.find(share);
    if (mode == shares.end()) {
        Say("unknown share mode " + share);
        return 1;
    }
    const HANDLE held =
        ::CreateFileW(kavrel::cp1251::ToWide(file).c_str(), GENERIC_READ, mode->second, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        Say("cannot open " + file + ": Windows error " + std::to_string(::GetLastError()));
        return 1;
    }
    Say("held");
    WaitForInputEnd(ms);
    ::CloseHandle(held);
    return 0;
}

int Store(const std::string& folder, const std::string& prefix, int rows) {
    Say("ready");
    WaitForInputEnd(-1);
    int failed = 0;
    for (int row = 0; row < rows; ++row) {
        try {
            kavrel::WriteParam(folder, "Main", prefix + "_KEY" + std::to_string(row), "1");
        } catch (const kavrel::Error& e) {
            Say(std::string(e.what()) + ": " + e.Detail());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "hold" && (argc == 4 || argc == 5))
        return Hold(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : -1);
    if (role == "store" && argc == 5) return Store(argv[2], argv[3], std::atoi(argv[4]));
    Say("usage: file_peer hold FILE SHARE [MS] | file_peer store FOLDER PREFIX ROWS");
    return 1;
}
