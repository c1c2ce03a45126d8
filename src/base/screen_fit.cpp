/*
 * Fits a rectangle into a free area by cutting its size to the room and then shifting it. The
 * client area variant adds the frame and any scroll bars, runs that same fit until the set of bars
 * stops changing, and takes the frame off the result. Nothing is kept between calls.
 */
#include "base/screen_fit.h"

#include <algorithm>

namespace kavrel {

namespace {

bool Within(const ScreenRect& inner, const ScreenRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top &&
           inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

// The start of a span of `size` (at most `room`) moved as little as possible into [from, from +
// room).
int Clamp(int start, int size, int from, int room) {
    // std::clamp needs its upper bound not to lie below the lower one, which holds because size is
    // at most room. With from 0, room 1000 and size 300, a start of 900 becomes 700 and one of -50
    // becomes 0.
    return std::clamp(start, from, from + room - size);
}

} // namespace

ScreenRect FitOnScreen(const ScreenRect& designed, const ScreenRect& available) {
    if (available.width <= 0 || available.height <= 0 || Within(designed, available))
        return designed;
    ScreenRect placed;
    // The sizes are cut before the positions are computed, since Clamp relies on them fitting.
    placed.width = std::min(designed.width, available.width);
    placed.height = std::min(designed.height, available.height);
    placed.left = Clamp(designed.left, placed.width, available.left, available.width);
    placed.top = Clamp(designed.top, placed.height, available.top, available.height);
    return placed;
}

ScreenRect FitClientOnScreen(int left, int top, int clientWidth, int clientHeight,
                             const FrameMargins& frame, const ScreenRect& available,
                             const ScrollBarSizes& bars) {
    // A bar once shown stays, so at most three passes settle.
    bool horizontal = false;
    bool vertical = false;
    ScreenRect client;
    for (;;) {
        const int width = clientWidth + (vertical ? bars.vertical : 0);
        const int height = clientHeight + (horizontal ? bars.horizontal : 0);
        const ScreenRect outer = FitOnScreen(
            {left, top, width + frame.left + frame.right, height + frame.top + frame.bottom},
            available);
        client = {outer.left + frame.left, outer.top + frame.top,
                  outer.width - frame.left - frame.right, outer.height - frame.top - frame.bottom};
        // The comparison is with the size including bars. A client of 800x600 without frame, with
        // bars of 20, in an area of 700x1000 first gets width 700 and so the horizontal bar; the
        // second pass asks for height 620, gets it, and 700x620 is returned.
        const bool needsHorizontal = horizontal || client.width < width;
        const bool needsVertical = vertical || client.height < height;
        if (needsHorizontal == horizontal && needsVertical == vertical) return client;
        horizontal = needsHorizontal;
        vertical = needsVertical;
    }
}

} // namespace kavrel
