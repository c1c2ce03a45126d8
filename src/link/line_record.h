#pragma once
// The record of a serial line: a text file with one line per chunk of bytes as it passed the
// port (or per port event), written by the console's "Record…" and kavrel-sim's --trace, read
// by kavrel-sim's --replay. A person reads it in any text editor: the file is UTF-8.
//
//   # Kavrel line record 1; started 2026-12-16 12:40:03
//   0.000 * open /dev/ttyUSB0 baud 115200 data 8 parity None stop 1 flow None
//   1520.250 > <getPos;>
//   1524.031 < <X_pos=1200;><Y_pos=0;>
//   1524.090 < <Z_pos=0;><A_pos=0;><B_pos=0;>
//   2210.870 > <X_setPos1200;>\x0D\x0A
//   9001.500 * lost: the device hung up
//
// A line is the time since the record began in milliseconds with three decimals, one space,
// the direction, one space and the bytes. The direction is ">" for bytes the console sent to
// the controller, "<" for bytes it received, "*" for a port event (its text in the same
// escaped form). Bytes 32 to 126 stand as they are, but "\" stands as "\\"; the code page's
// letters (bytes from 128 up but 0x98) stand as their UTF-8 characters; every other byte is
// "\xNN" with two upper-case hex digits. Lines starting with "#" and empty lines are
// comments. Lines end with LF; a CR before the LF is ignored when reading.

#include "link/port_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

enum class LineDirection { Sent, Received, Event };

struct LineRecordEntry {
    std::int64_t micros = 0; // time since the record began, in microseconds
    LineDirection direction = LineDirection::Sent;
    std::string bytes; // the bytes as they passed (code-page bytes); an event's text
    bool operator==(const LineRecordEntry&) const = default;
};

// The port events the console records.
inline constexpr std::string_view kCloseEvent = "close"; // the port was closed
// The device went away under the port; recorded with its reason (EventWithReason).
inline constexpr std::string_view kLostEvent = "lost";
// A command's write failed: its bytes are not recorded as sent, since the controller may not
// have them; the port's "lost" and "close" follow. Recorded with its reason.
inline constexpr std::string_view kWriteFailedEvent = "write failed";

// An event with the reason for it: "lost: Input/output error"; the event alone when the
// reason is empty.
std::string EventWithReason(std::string_view event, std::string_view reason);
// A command that the emergency stop dropped before it reached the line: "dropped " and its
// bytes.
inline constexpr std::string_view kDroppedEvent = "dropped ";

// The event of a closed port whose release dropped bytes that had not gone out (the rest of a
// command that the close cut, and what the system still held): "unsent N bytes".
std::string UnsentEventText(std::size_t bytes);

// The event of an opened port: "open PORT baud N data N parity P stop S flow F" with the
// settings' texts (the effective baud rate, the flow-control choice's text).
std::string OpenEventText(const PortSettings& settings);
// The event of new line settings on an open port, as the device now runs them: "settings baud
// N data N parity P stop S flow F".
std::string SettingsEventText(const PortSettings& settings);

// The first line of a record (LF included), naming the format and, when not empty, the
// local time the record began as the caller writes it.
std::string LineRecordHeader(std::string_view started);

// Whether text, a file's start, begins with the first line of a record (LineRecordHeader's,
// any version and start time), after a UTF-8 byte-order mark if there is one.
bool StartsAsLineRecord(std::string_view text);

// Appends the bytes in the record's escaped form (no line end) to `out`.
void AppendEscaped(std::string& out, std::string_view bytes);

// Appends one record line, LF included, to `out`. A negative time counts as 0.
void AppendRecordLine(std::string& out, std::int64_t micros, LineDirection direction,
                      std::string_view bytes);

// One line of a record (without its LF). Nothing for a comment or an empty line. Throws
// std::invalid_argument with the reason for a line that is neither: a time that is not
// digits with "." and three decimal digits, a direction other than ">", "<" or "*", a
// missing space, a "\x" without two hex digits, a "\" before anything but "\" or "x", text
// that is not UTF-8 or a character the code page lacks.
std::optional<LineRecordEntry> ParseRecordLine(std::string_view line);

// Every entry of a whole record, in file order. Throws std::invalid_argument with
// "line N: " and the reason of ParseRecordLine for the first malformed line (N from 1).
std::vector<LineRecordEntry> ParseRecord(std::string_view text);

} // namespace kavrel
