/*
 * Judges each press by the key's last press and release: unmarked presses 1499 ms apart with the
 * key down are a repeat, 1500 ms apart not.
 */
#include "console/held_key.h"

namespace kavrel {

bool HeldKey::Press(std::uint64_t time, bool markedRepeat) {
    const bool repeat = markedRepeat || (down_ && time - lastPress_ < kLongestRepeatGapMs) ||
                        (time != 0 && lastRelease_ == time);
    down_ = true;
    lastPress_ = time;
    lastRelease_.reset();
    return !repeat;
}

void HeldKey::Release(std::uint64_t time) {
    down_ = false;
    lastRelease_ = time;
}

} // namespace kavrel
