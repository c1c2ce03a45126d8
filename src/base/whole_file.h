#pragma once
// A file's whole content: read in one go, and stored under one policy for every file the
// console keeps: through links, keeping the file's mode, never into a file the writer may not
// write, one store at a time, and so that a reader, a crash or a power cut finds either the old
// content or the new one, never a mix or a stump, wherever the folder allows a new file beside
// the old one.

#include <cstddef>
#include <functional>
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
    std::string reason;  // why it is Unreadable, in code page 1251; empty otherwise
};

// Reads the file at path (code page 1251 bytes; taken as they are on POSIX), sharing it with
// writers and deleters on Windows. Only a regular file is read, and nothing else is opened in a
// way that could wait: a pipe without a writer or a device never holds the caller up. Never
// throws; the outcome tells missing from unreadable, and the reason says why it is unreadable
// (on Windows "open in another program" when another program holds it without sharing reading).
FileContent ReadWholeFile(const std::string& path);

// Why a stored file could not be read or stored: the file, or the folder, that refused and the
// system's reason (or the console's own words where the system gave none).
struct FileFailure {
    std::string path;   // in the file system's encoding
    std::string reason; // code page 1251
    bool operator==(const FileFailure&) const = default;
};

// The failure as the detail text under an error box's message: the path in code-page letters
// (cp1251::FromPath), ": " and the reason.
std::string FailureDetail(const FileFailure& failure);

// How long a store waits for another store of the same file to end before it gives up: two
// seconds, far longer than any store of a file this size takes, short enough that a console
// whose neighbour hangs in the middle of a store reports it instead of freezing.
inline constexpr int kStoreLockWaitMs = 2000;

// What a store does with a file's current content: returns the new content, or nothing to leave
// the file as it is. Missing and Read are the outcomes it sees; it may throw, and then the file
// stays as it was and the exception goes on to the caller.
using FileUpdate = std::function<std::optional<std::string>(const FileContent& current)>;

struct UpdateOptions {
    // Make the missing folders on the way to the file first.
    bool createFolders = false;
};

// Reads the file at path, hands its content to update and stores what update returns, as one
// step against every other store of the same file: the one policy for every file the console
// keeps (code page 1251 path; taken as it is on POSIX). Returns nothing once the new content is
// on the disk (or update wanted no change), else why it failed; the file then stays as it was.
//
// POSIX:
// - A symbolic link is followed to its target, which gets the new content; the link stays.
// - The stored file keeps its mode, its owner and its group. A new file beside it can take
//   them only where the writer is root, or is the owner and a member of the file's group;
//   any other writer (another member of the group) rewrites the file in place, as below.
// - A file that exists but is no regular file, is larger than kMaxWholeFileSize or cannot be
//   read fails at once, and is never opened in a way that could wait. A file that the writer
//   may not write fails when update wants to change it (root may write any file).
// - The new content goes to a new file beside the old one, is flushed, and is renamed over it,
//   so a reader, a crash or a power cut finds the old content or the new one. Where no new file
//   can be made beside it (a folder without write access), or none can take the file's owner
//   and group, but the file itself is writable, the file is rewritten in place and flushed
//   instead: that store is not atomic, and a crash in the middle of it can leave the file cut
//   short. A missing file in such a folder fails, naming the folder.
// - An advisory lock (flock) on the file is held from the read to the rename, so two stores,
//   also of two programs, run one after the other and neither loses the other's change; a
//   store of a missing file holds the lock of its folder instead, so that two stores that
//   would both make the file do not overwrite each other. A store waits for the lock up to
//   kStoreLockWaitMs and then fails; where the file system keeps no locks it stores without.
// - The new file is named path.<process id>.<number>.tmp. A writer killed between making it and
//   renaming it leaves it behind, so before making its own the call removes every file of that
//   scheme for the file whose process no longer runs (never one of a running process, never a
//   file of another name); a leftover that cannot be removed is passed over.
//
// Windows:
// - A folder fails, and so does a read-only file when update wants to change it. A link is
//   replaced, not followed.
// - The new content goes to a new file beside the old one, with the old one's attributes (a
//   hidden file stays hidden), and is flushed; ReplaceFileW then puts it in the file's place,
//   which keeps the file's security descriptor. A missing file is made by renaming the new file
//   to its name, written through.
// - Another program that holds the file open so that it cannot be read or replaced is waited
//   for up to one second, since virus scanners, indexers, backup and sync tools let go soon.
//   Where it still keeps the file from being replaced but shares writing, the file is
//   rewritten in place and flushed: that store is not atomic, and a crash in the middle of it
//   can leave the file cut short. Where it shares neither, the store fails with the reason
//   "open in another program".
// - A lock (LockFileEx on the first byte of the hidden file path.lock beside it) is held from
//   the read to the replacement, so two stores, also of two programs, run one after the other
//   and neither loses the other's change. The lock file is deleted when the last store that
//   holds it open closes it. A store waits for the lock up to kStoreLockWaitMs and then fails;
//   where no lock file can be made (a missing folder, one that takes no new file) or the file
//   system keeps no locks, it stores without.
std::optional<FileFailure> UpdateFileContent(const std::string& path, const FileUpdate& update,
                                             UpdateOptions options = {});

} // namespace kavrel
