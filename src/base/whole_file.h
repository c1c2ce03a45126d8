#pragma once
// A file's whole content: read in one go, and replaced so that a reader, a crash or a power
// cut finds either the old content or the new one, never a mix or a stump: the new content
// goes to a new file beside the old one, reaches the disk and only then takes the old one's
// name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The largest file that ReadWholeFile reads: 4 MiB, far above any parameter file or settings
// copy. A larger file is no file of ours, and reading it would only cost memory.
inline constexpr std::size_t kMaxWholeFileSize = std::size_t{4} << 20;

// What reading a whole file found.
enum class ReadOutcome {
    Read,       // content holds the file
    Missing,    // the file, or a folder on its way, does not exist
    Unreadable, // it exists but is not a regular file (a folder, a pipe, a device), is larger
                // than kMaxWholeFileSize, or cannot be opened or read (no access, an I/O error)
};

struct FileContent {
    ReadOutcome outcome;
    std::string content; // empty unless outcome is Read
};

// Reads the file at path (code page 1251 bytes; taken as they are on POSIX), sharing it with
// writers and deleters on Windows. Only a regular file is read, and nothing else is opened in a
// way that could wait: a pipe without a writer or a device never holds the caller up. Never
// throws; the outcome tells missing from unreadable.
FileContent ReadWholeFile(const std::string& path);

struct ReplaceOptions {
    // Make the missing folders on the way to the file first.
    bool createFolders = false;
    // POSIX: the new file takes the mode of the file it replaces, and its owner and group where
    // the writer may hand them over. Without this, or where there is no old file, the new file
    // is made as any new file. Windows: the new file always takes the folder's inherited
    // permissions.
    bool keepPermissions = false;
};

// Puts content in the file at path (code page 1251 bytes; taken as they are on POSIX, where a
// symbolic link at path is itself replaced, so a caller that keeps links resolves them
// first). True once the new file has been flushed to the disk and renamed over path, the
// rename written through on Windows; a failure to flush the folder afterwards on POSIX is not
// reported, since the file has been replaced by then. False on any failure: the folders
// cannot be made, the new file cannot be made, written, flushed, or moved over path (path a
// folder, a file held open without sharing on Windows, a folder without write access), or
// the old file's mode cannot be given to the new one; then the file at path is as it was and
// no new file is left behind.
//
// The new file is named path.<process id>.<number>.tmp. A writer killed between making it and
// renaming it leaves it behind, so before making its own the call removes every file of that
// scheme for path whose process no longer runs (never one of a running process, never a file
// of another name); a leftover that cannot be removed is passed over.
bool ReplaceFileContent(const std::string& path, std::string_view content,
                        ReplaceOptions options = {});

} // namespace kavrel
