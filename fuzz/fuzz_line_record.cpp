// The line record: text a person may have edited, read by kavrel-sim --replay, and bytes of any
// value written by the console and the simulator.
//
// Input: one byte for the direction, four for the time, then bytes that are both written as
// one record line and read as a whole record.
//
// Properties:
// - A written line is one line ending in LF, and reading it gives back the time, the direction
//   and every byte.
// - Reading any text either gives entries or fails with std::invalid_argument naming a line;
//   writing the entries it gave and reading them again gives the same entries.

#include "fuzz_input.h"

#include "link/line_record.h"

#include <stdexcept>

using namespace kavrel;
using kavrel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    constexpr LineDirection kDirections[] = {LineDirection::Sent, LineDirection::Received,
                                             LineDirection::Event};
    const LineDirection direction = kDirections[input.TakeIndex(3)];
    const std::int64_t micros = input.TakeUint32();
    const std::string_view bytes = input.TakeRest();

    std::string line;
    AppendRecordLine(line, micros, direction, bytes);
    Require(line.find('\n') == line.size() - 1, "a written line is one line ending in LF");
    const auto entry = ParseRecordLine(std::string_view(line).substr(0, line.size() - 1));
    Require(entry && entry->micros == micros && entry->direction == direction &&
                entry->bytes == bytes,
            "a written line reads back to its entry");

    std::vector<LineRecordEntry> entries;
    try {
        entries = ParseRecord(bytes);
    } catch (const std::invalid_argument& failure) {
        Require(std::string_view(failure.what()).starts_with("line "),
                "a malformed record names its line");
        return 0;
    }
    std::string rewritten;
    for (const LineRecordEntry& read : entries)
        AppendRecordLine(rewritten, read.micros, read.direction, read.bytes);
    Require(ParseRecord(rewritten) == entries, "a record read and written reads the same");
    return 0;
}
