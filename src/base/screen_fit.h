#pragma once
// Where a window goes on a screen: at its designed place when it fits there, else moved, and
// where needed shrunk, so that all of it, the window manager's frame included, is within the
// screen's free area (the area without task bars and docks).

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

// The frame that the window manager draws around a window's client area (title bar and
// borders), in pixels on each side; all 0 where it draws none or has not drawn it yet.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const FrameMargins&) const = default;
};

// The room the client area's scroll bars take when they show: the vertical bar's width and
// the horizontal bar's height, in pixels.
struct ScrollBarSizes {
    int vertical = 0;
    int horizontal = 0;
};

// The place of the client area of a window whose frame is designed with its top left corner
// at (left, top) around a client area of clientWidth x clientHeight: the window with its frame
// is fitted by FitOnScreen, so the title bar and the borders are on the screen too, and the
// client area is what lies inside the frame. A client area made narrower than clientWidth
// shows the horizontal scroll bar, which takes its height from the area: the window is then
// fitted as if the client area were that much higher, so that no vertical bar comes where the
// screen has room for the height; a lower one likewise is fitted that much wider. Where the
// screen has no room for it either, the client area gets what there is, and both bars show.
// Never fails.
ScreenRect FitClientOnScreen(int left, int top, int clientWidth, int clientHeight,
                             const FrameMargins& frame, const ScreenRect& available,
                             const ScrollBarSizes& bars = {});

} // namespace kavrel
