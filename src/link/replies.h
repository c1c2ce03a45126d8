#pragma once
// What the controller's replies do to the window. Every packet is logged in the receive log
// Memo (and bracketed in the command log Memo1 when LogNextReply asked for it); a position
// reply ("X_pos=1200;") shows the axis position in length units in that axis's
// current-coordinate field (Edit46 to Edit50); an input report ("In1=1;In2=0;...") mirrors the
// inputs in CheckBox1 to CheckBox16. Anything else is only logged.
//
// The packets of one received burst are interpreted together and the window applies the
// outcome in one go, so a flood of replies costs the window one update per burst: of every
// field and input box only its last state is kept, and the number of a position is written as
// text only for the last position of each axis.

#include "axes/scale.h"
#include "link/commands.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// The effects of a burst of packets, in the order the packets were handled.
struct ReplyOutcome {
    // The new lines of the receive log Memo joined by LF, a packet's own line breaks left in
    // it, and how many they are: one text for the log to take whole.
    std::string memoText;
    std::size_t memoLineCount = 0;
    std::vector<std::string> memo1Lines; // new lines of the command log Memo1
    // The last text of each current-coordinate field, by AxisIndex; empty when not written.
    std::array<std::optional<std::string>, 5> coordinates;
    // The last state of each input box, CheckBox1 first; empty when not reported.
    std::array<std::optional<bool>, kInputCount> inputs;
    // The message of every packet whose handling failed, in order.
    std::vector<std::string> failures;
};

// Collects the outcome of the packets of one burst, handled one by one in arrival order.
class ReplyBatch {
public:
    // Handles one packet text (frame characters removed). Always logs the trimmed text in Memo;
    // when logNextReply is on, turns it off and brackets the untrimmed text in Memo1 between
    // "---Beg----" and "----End----". A trimmed text beginning with an axis prefix ("X_pos=" to
    // "B_pos=") sets that axis's field to the value text and then to its length; when the
    // value is no whole number or the conversion fails, the field keeps the value text and the
    // error's message is added to the failures. A trimmed text beginning with "In1=" ticks or
    // clears each input box it names (and logs "In_16" for every item of input 16). Never
    // throws a conversion error: a failed packet never stops the batch.
    // The pulse count is converted with `scales` as they are at this call.
    void Add(std::string_view packet, const ScaleTable& scales, bool& logNextReply);

    // Whether a packet was added since construction or the last Finish.
    bool Empty() const { return outcome_.memoLineCount == 0; }
    // The receive-log lines collected so far and their bytes: what showing the outcome will
    // cost.
    std::size_t LineCount() const { return outcome_.memoLineCount; }
    std::size_t TextSize() const { return outcome_.memoText.size(); }

    // The outcome of every packet added since construction or the last Finish, with each
    // field's length written as text with the decimal separator `separator`; the batch is
    // empty afterwards.
    ReplyOutcome Finish(char separator);
    // The same into outcome, whose former lists the batch keeps, emptied, for the packets to
    // come. A flood handed over batch after batch so reuses the same few lists instead of
    // growing new ones (to hundreds of kilobytes) for every batch and freeing them: on a heap
    // that keeps what it once held, such as Wine's, the freed blocks were left in pieces too
    // small for the next ones and the heap grew by about as much again as the log it held.
    void Finish(char separator, ReplyOutcome& outcome);

private:
    void AddMemoLine(std::string_view line);
    void AddPosition(Axis axis, std::string_view packet, const ScaleTable& scales);
    void AddInputReport(std::string_view packet);

    ReplyOutcome outcome_;
    // The length each field is to show, written as text only by Finish.
    std::array<std::optional<Extended>, 5> lengths_;
    std::string scratch_;
};

} // namespace kavrel
