#pragma once
// The parameter file Kavrel.INI in the start-up directory: an INI (private profile) file of
// code page 1251 lines, section headers "[Name]" and entries "key=value", with names matched
// without regard to letter case. The console reads it key by key at start-up and writes one
// key at a time when the operator stores a row. The rules on the file's text are pure
// functions, so they are tested without a disk; ReadParam and WriteParam put the disk around
// them, opening the file anew at every call.

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The current directory of the process as the system reports it, for WorkDir: taken once at
// start-up, so the parameter file stays in the start-up directory for the whole run. Returns
// "." (the current directory, whichever it is) when the system cannot report it, for instance
// because it was removed.
std::string CurrentWorkDir();

// The name of the parameter file in workDir: workDir, the path separator and "Kavrel.INI".
// The separator is added without looking at the end of workDir: for the root directory the
// name holds two separators in a row, which still names the file in that root.
std::string ParamFilePath(const std::string& workDir);

// The value of key in section of the INI text: the text behind the first "=" of the first
// entry with that key in the section (in any of its blocks when it is given more than once),
// without the blanks (codes 0 to 32)
// around it and without one pair of quotation marks (both ' or both ") enclosing all of it, cut
// to its first 2047 characters; the empty text when nothing follows "=". Section and key are
// matched without regard to the case of letters (Latin and Cyrillic). Returns nullopt when
// the section or the key is missing. Lines end in LF or CR LF; a UTF-8 byte-order mark at the
// start of the text (which some editors put there) is passed over; entries before the first
// section header and lines that are neither headers nor entries are ignored.
std::optional<std::string> FindParam(std::string_view iniText, std::string_view section,
                                     std::string_view key);

// The INI text with key in section set to value, for FindParam to find it. An existing entry
// (the one FindParam reads) is rewritten as key=value; otherwise a new entry key=value follows
// the last line of the section's first block that is not blank; a missing section is added at the
// end, and an empty text (or a byte-order mark alone) becomes "[section]" and the entry. Every
// other line stays byte for byte, a byte-order mark at the start included;
// new lines end as the text's first line does (CR LF when the text has no line end yet). Throws
// Error("The value of <key> holds a line break and was not stored") when value holds a CR or
// LF, which would otherwise add or change other entries of the file.
std::string SetParam(std::string_view iniText, std::string_view section, std::string_view key,
                     std::string_view value);

// The default text of a missing parameter: "Ошибка в названии параметров : " (cp1251),
// section, " = " and key.
std::string MissingParamText(std::string_view section, std::string_view key);

// FindParam on the parameter file in workDir; MissingParamText when the file cannot be read
// (ReadWholeFile: missing, not a regular file, larger than kMaxWholeFileSize, no access) or
// holds no such entry. Never fails and never waits on a pipe or a device.
std::string ReadParam(const std::string& workDir, std::string_view section, std::string_view key);

// Stores value under key in section of the parameter file in workDir, creating the file when
// it is missing; the change is on disk when the call returns. The file is stored by
// UpdateFileContent, whose policy it follows: a link is written through to its target, the
// file keeps its mode, the file is replaced as a whole where its folder allows a new file
// beside it and rewritten in place where only the file itself is writable, and a store of
// another console waits for this one to end. Throws Error("Unable to write to <file name>"),
// the file name written in code-page letters (cp1251::FromPath), with the file or folder that
// refused and the system's reason as its detail (FailureDetail), when the file exists but is
// no regular file, is larger than kMaxWholeFileSize, cannot be read or may not be written, when
// no new file can be made where it is missing, when another store held it past
// kStoreLockWaitMs, or when the new content cannot be written, flushed or put in place; the
// file is then as it was, except that a failed store in place can leave it cut short. A FIFO
// or a device in its place is never opened. Throws the line-break error of SetParam, before
// touching the disk, when value holds a CR or LF.
void WriteParam(const std::string& workDir, std::string_view section, std::string_view key,
                std::string_view value);

} // namespace kavrel
