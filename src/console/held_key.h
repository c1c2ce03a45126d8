#pragma once
// Tells the operator's presses of one key from the presses a keyboard repeats while the key is
// held. Window systems do not all say which is which: Windows marks a repeat, but an X server
// sends a held key either as press after press with no release between (detectable repeat) or
// as release-and-press pairs that carry one time stamp, and the toolkit may mark neither. So
// the events' own times decide: a press while the key is down, or one with the time of the
// release just before it, is a repeat.

#include <cstdint>
#include <optional>

namespace kavrel {

class HeldKey {
public:
    // A press in a run of presses without a release that comes this long or more after the
    // previous one is a new press: the release went to another program (the operator switched
    // windows with the key down). Keyboards repeat every few tens of milliseconds after a
    // first delay of at most about a second.
    static constexpr std::uint64_t kLongestRepeatGapMs = 1500;

    // A press of the key at time (milliseconds, 0 when the event carries none), marked as a
    // repeat or not by the window system. True when it is a new press, false for a repeat.
    bool Press(std::uint64_t time, bool markedRepeat);
    // A release of the key at time.
    void Release(std::uint64_t time);

private:
    bool down_ = false;
    std::uint64_t lastPress_ = 0;
    std::optional<std::uint64_t> lastRelease_;
};

} // namespace kavrel
