/*
 * Turns the text of a fault script into events and reply rules, and rewrites an item's replies by
 * such a rule. ParseScript cuts a line into words, and the first word picks the parser that fills
 * the Script; Timed and Triggered leave the trailing action to Action. Whatever does not fit ends
 * the parse through Malformed, so the caller gets a whole script or an exception. NamesCommandOf
 * decides which rule RuleFor returns.
 */
#include "sim/script.h"

#include "base/text.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace kavrel::sim {

namespace {

// CR counts as a blank, so a script with CR LF line ends reads the same as one with LF. Blanks at
// the end of the line leave `begin` at the line's size and add no empty word.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const std::size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        if (at > begin) words.emplace_back(line.substr(begin, at - begin));
    }
    return words;
}

[[noreturn]] void Malformed(const std::string& reason) { throw std::invalid_argument(reason); }

SimTime Seconds(const std::string& text) {
    char* end = nullptr;
    // strtod alone would also take leading blanks, a sign, "inf" and "nan"; the test of the first
    // character refuses them, and ".5" too. `end` is then still null, but the value of -1 is
    // rejected before `end` matters.
    const double seconds =
        text.empty() || !(text[0] >= '0' && text[0] <= '9') ? -1 : std::strtod(text.c_str(), &end);
    // An overflow such as "1e999" comes back infinite and is refused. The cap of 1e9 keeps the
    // milliseconds below at 1e12 or less.
    if (seconds < 0 || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
        seconds > 1e9)
        Malformed("not a number of seconds: \"" + text + "\"");
    // Rounded to the nearest millisecond: "1.5" gives 1500, "0.0004" gives 0.
    return SimTime(std::llround(seconds * 1000));
}

// The action in words[from...], which must end the line.
ScriptAction Action(const std::vector<std::string>& words, std::size_t from) {
    // `from` may equal the number of words, as for "at 5" with no action: `left` is then 0 and
    // words[from] must not be read.
    const std::size_t left = words.size() - std::min(from, words.size());
    ScriptAction action;
    if (left >= 1 && words[from] == "input") {
        if (left != 3) Malformed("\"input\" takes an input and \"on\" or \"off\"");
        const std::string& number = words[from + 1];
        char* end = nullptr;
        const long n = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || end != number.c_str() + number.size() || n < 1 || n > kInputCount)
            Malformed("not an input from 1 to 16: \"" + number + "\"");
        const std::string& state = words[from + 2];
        if (state != "on" && state != "off") Malformed("not \"on\" or \"off\": \"" + state + "\"");
        action.kind = ScriptAction::Kind::Input;
        action.input = static_cast<int>(n);
        action.on = state == "on";
        return action;
    }
    if (left >= 1 && words[from] == "hangup") {
        if (left != 2) Malformed("\"hangup\" takes the seconds until the line is back");
        action.kind = ScriptAction::Kind::Hangup;
        action.back = Seconds(words[from + 1]);
        return action;
    }
    Malformed(left == 0 ? "no action" : "not an action: \"" + words[from] + "\"");
}

ScriptEvent Timed(const std::vector<std::string>& words) {
    if (words.size() < 2) Malformed("\"at\" takes a time and an action");
    ScriptEvent event;
    event.at = Seconds(words[1]);
    event.action = Action(words, 2);
    return event;
}

ScriptEvent Triggered(const std::vector<std::string>& words) {
    if (words.size() < 3) Malformed("\"after\" takes a command, a time and an action");
    ScriptEvent event;
    event.after = words[1];
    event.delay = Seconds(words[2]);
    event.action = Action(words, 3);
    return event;
}

ReplyRule Rule(const std::vector<std::string>& words) {
    if (words.size() < 3) Malformed("\"reply\" takes a command and a fault");
    ReplyRule rule;
    rule.command = words[1];
    const std::string& fault = words[2];
    // Compared only after the fault is recognised, so an unknown fault is reported as such
    // whatever follows it. words[3] may be read once this count holds.
    const std::size_t expected = fault == "late" ? 4 : 3;
    if (fault == "late") {
        rule.fault = ReplyFault::Late;
    } else if (fault == "missing") {
        rule.fault = ReplyFault::Missing;
    } else if (fault == "error") {
        rule.fault = ReplyFault::Error;
    } else if (fault == "garbage") {
        rule.fault = ReplyFault::Garbage;
    } else {
        Malformed("not a fault (late, missing, error, garbage): \"" + fault + "\"");
    }
    if (words.size() != expected)
        Malformed(fault == "late" ? "\"late\" takes the seconds of the delay"
                                  : "nothing may follow \"" + fault + "\"");
    if (rule.fault == ReplyFault::Late) rule.delay = Seconds(words[3]);
    return rule;
}

} // namespace

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

} // namespace

bool NamesCommandOf(std::string_view command, std::string_view item) {
    if (command.empty() || !item.starts_with(command)) return false;
    if (item.size() == command.size()) return true;
    // The item goes on with its value, not with more of the name: "setOut1" is not the
    // command of "setOut12", nor "X_MIN" that of "X_MIN_SPEED250".
    const char last = command.back();
    const char next = item[command.size()];
    if (IsDigit(last)) return !IsDigit(next);
    if (IsNameLetter(last)) return !IsNameLetter(next);
    return true;
}

// Rules are tried in script order, so a narrow rule has to be listed before a broader one: behind
// a rule for "setOut", one for "setOut3" is not reached. The pointer goes into `replies` and holds
// until that vector changes.
const ReplyRule* Script::RuleFor(std::string_view item) const {
    for (const ReplyRule& rule : replies)
        if (NamesCommandOf(rule.command, item)) return &rule;
    return nullptr;
}

Script ParseScript(std::string_view text) {
    Script script;
    ForEachNumberedLine(text, [&script](std::string_view line) {
        // Without a "#" find gives npos, which keeps the whole line. A "#" inside a word cuts as
        // well: "at 5#x" reads as "at 5".
        const std::vector<std::string> words = Words(line.substr(0, line.find('#')));
        if (words.empty()) return;
        if (words[0] == "at") {
            script.events.push_back(Timed(words));
        } else if (words[0] == "after") {
            script.events.push_back(Triggered(words));
        } else if (words[0] == "reply") {
            script.replies.push_back(Rule(words));
        } else if (words[0] == "homing") {
            if (words.size() < 2 || words[1] != "speed" || words.size() > 3)
                Malformed("\"homing\" takes \"speed\" and at most a parameter");
            script.homingSpeed = words.size() == 3 ? words[2] : "MIN_SPEED";
        } else {
            Malformed("not a statement: \"" + words[0] + "\"");
        }
    });
    return script;
}

// `late` is appended to, and adding the rule's delay is left to the caller. Error and Garbage put
// one packet in place of however many there were, so an item without a reply gets one too.
void ApplyReplyRule(const ReplyRule& rule, std::string_view item, std::vector<std::string>& replies,
                    std::vector<std::string>& late) {
    switch (rule.fault) {
    case ReplyFault::Late:
        late.insert(late.end(), replies.begin(), replies.end());
        replies.clear();
        break;
    case ReplyFault::Missing:
        replies.clear();
        break;
    case ReplyFault::Error:
        replies = {"<ERR scripted: " + Printable(item, Controller::kErrorTextLimit) + ";>"};
        break;
    case ReplyFault::Garbage:
        replies = {std::string(kGarbage)};
        break;
    }
}

} // namespace kavrel::sim
