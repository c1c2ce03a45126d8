#pragma once
// Where a window goes on a screen: at its designed place when it fits there, else moved, and
// where needed shrunk, so that all of it is within the screen's free area (the area without
// task bars and docks).

namespace kavrel {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The place for a window whose frame is designed at `designed`, on a screen whose free area
// is `available`. Returns `designed` unchanged when it lies wholly within `available`.
// Otherwise the width becomes the smaller of the designed width and the free width, the
// height likewise, and each side is moved as little as needed to bring the window within the
// free area: a window off the right or bottom edge moves left or up, one off the left or top
// edge moves right or down. A free area of no width or height (a screen not known yet) leaves
// `designed` unchanged. Never fails.
ScreenRect FitOnScreen(const ScreenRect& designed, const ScreenRect& available);

} // namespace kavrel
