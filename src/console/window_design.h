#pragma once
// The design of the main window as one table: every control with its design name, kind,
// parent, place and size (pixels at 96 dpi, relative to its parent's top-left corner),
// caption and hint. TForm1 builds itself from this table, and the layout test checks it.

#include "link/qt/com_led.h"

#include <array>
#include <string>
#include <vector>

namespace kavrel {

enum class ControlKind {
    GroupBox,
    Panel,        // a panel with a raised inner and a lowered outer bevel
    Label,        // plain caption
    CaptionLabel, // caption of an axis parameter row, reacts to a click
    Edit,         // one-line edit field
    CheckBox,
    Button,      // push button, takes the keyboard focus
    SpeedButton, // flat-action button that never takes the keyboard focus
    Memo,        // multi-line text pane
    LogPane,     // read-only multi-line pane that only grows, built for floods of lines
    Lamp,        // line lamp of the serial port
};

struct ControlDesign {
    std::string name;
    ControlKind kind;
    std::string parent; // empty: the window's client area
    int left, top, width, height;
    std::string caption; // UTF-8
    std::string hint;    // UTF-8, shown as a tool tip
};

// Every control of the window, parents before their children, in keyboard focus order for
// the controls that take the focus.
const std::vector<ControlDesign>& WindowDesign();

// The six line lamps on their panel, each with its caption below it, in the order of
// LineLamps::Lamp: CTS, DSR, RLSD, ring, Tx, Rx.
struct LampDesign {
    const char* lamp;
    int left;
    const char* label;
    int labelLeft;
    const char* caption;
    ComLed::Colour colour;
};
// clang-format off
inline constexpr std::array<LampDesign, 6> kLamps = {{
    {"ComLed1",   7, "Label2",   7, "CTS",  ComLed::Colour::Purple},
    {"ComLed2",  39, "Label3",  39, "DSR",  ComLed::Colour::Purple},
    {"ComLed3",  71, "Label4",  71, "RLSD", ComLed::Colour::Purple},
    {"ComLed4", 135, "Label5", 135, "Ring", ComLed::Colour::Yellow},
    {"ComLed5", 223, "Label1", 229, "Tx",   ComLed::Colour::Red},
    {"ComLed6", 255, "Label6", 261, "Rx",   ComLed::Colour::Red},
}};
// clang-format on

inline constexpr char kApplicationTitle[] = "Zuvo 5 Zizo Kavrel";
inline constexpr char kWindowCaption[] = "Kavrel Для версии 5 Ziva 1.4 29.06.20";
inline constexpr int kWindowLeft = 108;
inline constexpr int kWindowTop = 89;
// The designed outer size is 1213 x 614 with Windows borders; the client area the layout
// needs is the part inside them.
inline constexpr int kClientWidth = 1197;
inline constexpr int kClientHeight = 575;

} // namespace kavrel
