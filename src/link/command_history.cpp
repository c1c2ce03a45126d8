/*
 * Walks a position through the sent commands; one past the newest stands for the typed line, saved
 * when Up leaves it and given back when Down returns.
 */
#include "link/command_history.h"

namespace kavrel {

void CommandHistory::Add(const std::string& command) {
    if (!command.empty() && (commands_.empty() || commands_.back() != command))
        commands_.push_back(command);
    // Done for a repeat or empty command too, so stepping ends either way.
    position_ = commands_.size();
    typed_.clear();
}

std::string CommandHistory::Up(const std::string& current) {
    if (position_ == 0) return current;
    if (position_ == commands_.size()) typed_ = current;
    --position_;
    return commands_[position_];
}

std::string CommandHistory::Down(const std::string& current) {
    if (position_ >= commands_.size()) return current;
    ++position_;
    return position_ == commands_.size() ? typed_ : commands_[position_];
}

} // namespace kavrel
