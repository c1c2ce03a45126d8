#pragma once
// The raw command line's memory of what was sent from it in this run, stepped through with
// Up and Down as a terminal does: Up goes to older commands, Down back to newer ones, and
// Down past the newest gives back the text that was being typed before the first Up.

#include <string>
#include <vector>

namespace kavrel {

class CommandHistory {
public:
    // Remembers a sent command as the newest, unless it is empty or equal to the newest
    // already remembered, and ends any stepping: the next Up starts from the newest again.
    void Add(const std::string& command);

    // Up from a line that shows `current`: the next older command. When stepping starts here
    // (no Up since the last Add or since Down went past the newest), `current` is kept as the
    // text being typed. Returns `current` unchanged when there is no older command.
    std::string Up(const std::string& current);

    // Down from a line that shows `current`: the next newer command, or, past the newest, the
    // text kept at the first Up. Returns `current` unchanged when not stepping.
    std::string Down(const std::string& current);

private:
    std::vector<std::string> commands_; // oldest first
    std::size_t position_ = 0;          // the command shown; commands_.size() is the typed line
    std::string typed_;                 // what was on the line when stepping began
};

} // namespace kavrel
