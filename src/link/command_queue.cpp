/*
 * Moves a command from waiting_ through onLine_ to an entry in outcomes_: Add queues it, Release
 * marks it due, StartNext puts it on the line and Finish records its end, while DropWaiting ends
 * the waiting ones directly. An outcome stays in the map until TakeOutcome collects it.
 */
#include "link/command_queue.h"

#include <utility>

namespace kavrel {

std::uint64_t CommandQueue::Add(std::string text, bool connected, std::function<void()> undo) {
    const std::uint64_t ticket = ++lastTicket_;
    waiting_.push_back(Entry{Command{ticket, std::move(text), connected, std::move(undo)}});
    return ticket;
}

void CommandQueue::Release(std::uint64_t ticket) {
    for (Entry& entry : waiting_) {
        // Tickets rise from front to back: with 3, 4 and 5 waiting, releasing 4 marks 3 and 4 and
        // stops at 5.
        if (entry.command.ticket > ticket) break;
        entry.due = true;
    }
}

const CommandQueue::Command* CommandQueue::StartNext() {
    if (onLine_ || waiting_.empty() || !waiting_.front().due) return nullptr;
    onLine_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Points into onLine_, so it is good only until Finish.
    return &onLine_->command;
}

const CommandQueue::Command* CommandQueue::OnLine() const {
    return onLine_ ? &onLine_->command : nullptr;
}

void CommandQueue::Finish(Outcome outcome) {
    if (!onLine_) return;
    outcomes_[onLine_->command.ticket] = outcome;
    onLine_.reset();
}

std::vector<CommandQueue::Command> CommandQueue::DropWaiting() {
    std::vector<Command> dropped;
    dropped.reserve(waiting_.size());
    for (Entry& entry : waiting_) {
        outcomes_[entry.command.ticket] = Outcome::Dropped;
        dropped.push_back(std::move(entry.command));
    }
    waiting_.clear();
    return dropped;
}

std::optional<CommandQueue::Outcome> CommandQueue::TakeOutcome(std::uint64_t ticket) {
    const auto found = outcomes_.find(ticket);
    if (found == outcomes_.end()) return std::nullopt;
    const Outcome outcome = found->second;
    outcomes_.erase(found);
    return outcome;
}

} // namespace kavrel
