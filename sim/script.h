#pragma once
// The fault script of kavrel-sim (--script FILE): timed and triggered events, and rules for
// the replies to named commands. One statement per line; "#" starts a comment; blanks
// separate words; times are seconds with an optional fraction.
//
//   at SECONDS ACTION              at that time since the simulator started
//   after COMMAND SECONDS ACTION   that long after each item of the console's whose command
//                                  is COMMAND ("X_goHOME", "setOut3", "X_setPos"; see
//                                  NamesCommandOf)
//   reply COMMAND late SECONDS     the replies to such an item go out that much later
//   reply COMMAND missing          ... never go out
//   reply COMMAND error            ... are replaced by "<ERR scripted: ITEM;>"
//   reply COMMAND garbage          ... are replaced by kGarbage
//   homing speed [PARAMETER]       a homing axis takes |distance| / speed seconds, the speed
//                                  being the axis's PARAMETER (default MIN_SPEED, the homing
//                                  speed) as last sent, in pulses per second; 1 second while
//                                  none was sent or it is no positive number
// ACTION is one of
//   input N on|off                 input N (1 to 16) switches by itself (a sensor, an end
//                                  stop) and stays so, whatever output N does, until a
//                                  further input action
//   hangup SECONDS                 the line hangs up and its link goes away (an adapter pulled
//                                  out), and what the controller sends meanwhile is lost;
//                                  after SECONDS a new line appears at the same link
// The first reply rule that matches an item applies to it.

#include "sim/controller.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::sim {

// What a "garbage" reply sends instead of the replies: a packet no reply looks like.
inline constexpr std::string_view kGarbage = "<#\x01\xFF~garbage~\x7F;>";

struct ScriptAction {
    enum class Kind { Input, Hangup };
    Kind kind = Kind::Input;
    int input = 0;   // Input: 1 to kInputCount
    bool on = false; // Input
    SimTime back{0}; // Hangup: how long the line stays away
    bool operator==(const ScriptAction&) const = default;
};

struct ScriptEvent {
    std::optional<SimTime> at; // a timed event; else triggered
    std::string after;         // a triggered event: the command that triggers it
    SimTime delay{0};          // a triggered event: how long after the command
    ScriptAction action;
    bool operator==(const ScriptEvent&) const = default;
};

enum class ReplyFault { Late, Missing, Error, Garbage };

struct ReplyRule {
    std::string command;
    ReplyFault fault = ReplyFault::Missing;
    SimTime delay{0}; // Late
    bool operator==(const ReplyRule&) const = default;
};

struct Script {
    std::vector<ScriptEvent> events;
    std::vector<ReplyRule> replies;
    std::optional<std::string> homingSpeed; // the parameter's suffix, "MIN_SPEED"

    // The first reply rule whose command names that of item (NamesCommandOf), or nothing.
    const ReplyRule* RuleFor(std::string_view item) const;
};

// Whether command names the command of a sent item: the item is the command, or the command
// followed by a value. Where the command ends in a digit the value does not go on with a digit,
// and where it ends in a letter or "_" the value does not go on with a letter or "_":
// "X_setPos" names "X_setPos1200" and "X_setPos-5", "setOut" names "setOut12", "setOut1"
// names "setOut1" but not "setOut12", "X_MIN" does not name "X_MIN_SPEED250". An empty command
// names nothing.
bool NamesCommandOf(std::string_view command, std::string_view item);

// Reads a script. Throws std::invalid_argument with "line N: " and the reason for the first
// line that is no statement: an unknown word, a missing or extra word, a time that is no
// non-negative number of seconds, an input out of 1 to 16, a state other than on or off.
Script ParseScript(std::string_view text);

// What the rule makes of an item's replies; the replies to go out later are moved to `late`.
void ApplyReplyRule(const ReplyRule& rule, std::string_view item, std::vector<std::string>& replies,
                    std::vector<std::string>& late);

} // namespace kavrel::sim
