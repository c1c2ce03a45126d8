#pragma once
// What the stores of both systems share (whole_file_posix.cpp, whole_file_win.cpp): the names
// of the new files a store writes beside the old one and how a leftover one is told apart, and
// the console's own words for a failure.

#include <optional>
#include <string_view>

namespace kavrel::whole_file {

// How many names a store tries for its new file before it gives up.
inline constexpr int kTempAttempts = 100;

// The next number for a new file of this process, so that two writers in it never pick one
// name; a name that a crashed run left behind is passed over by the next number.
unsigned NextTempNumber();

// The process id in name when name is one of the new files that a store makes for the file
// named base: base, ".", the id, ".", a number and ".tmp", both in decimal digits. Nothing for
// any other name, and for an id that no process can have (0 or beyond INT_MAX).
std::optional<unsigned long> TempFileProcess(std::string_view name, std::string_view base);

// The console's own words where the system has none.
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kTooLarge = "larger than 4 MiB";
inline constexpr std::string_view kLocked =
    "another program has been storing into this file for more than 2 seconds";

} // namespace kavrel::whole_file
