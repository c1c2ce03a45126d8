#pragma once
// The axis parameter table: the five axes and the fifteen rows of every axis panel, with
// their captions, file keys and command names, controls, geometry and click kinds. The
// window's panels, the start-up load, the caption clicks and the batch commands are all
// driven from this one table.

#include <array>
#include <string>
#include <string_view>

namespace kavrel {

enum class Axis { X, Y, Z, A, B };

// Panels from left to right, start-up load and every per-axis table run in this order.
inline constexpr std::array<Axis, 5> kAxes = {Axis::X, Axis::Y, Axis::Z, Axis::A, Axis::B};

// The axis's place in kAxes, for indexing the per-axis arrays.
constexpr std::size_t AxisIndex(Axis axis) { return static_cast<std::size_t>(axis); }
char AxisLetter(Axis axis);

// What a click on a row's caption does.
enum class ClickKind {
    None,                // no action (current coordinate; rows 10 to 13 of axis B)
    SendAndSave,         // send the trimmed text as a parameter command, then store it
    SendInPulsesAndSave, // send the pulse count of the length, then store the text as typed
    SendInPulses,        // send the pulse count of the length, store nothing
    SetScaleAndSave,     // set PulsesPerRev (row 8) or LengthPerRev (row 9), then store
    SaveWholeNumber,     // store the text when it reads as a whole number
};

enum class ScaleFactor { None, PulsesPerRev, LengthPerRev };

struct AxisParam {
    int row;                  // 1 to 15, top to bottom
    std::string_view caption; // caption label text, UTF-8, the same in every panel
    std::string_view suffix;  // key and command name behind "X_"; empty for row 15
    int editTop;              // top of the edit field within the panel
    bool stored;              // has a key in the parameter file (for every axis it serves)
    bool inBatch;             // item of the axis's batch command, in table order
    bool valueInPulses;       // a length that goes to the controller as a pulse count
    ClickKind click;
    ScaleFactor scale;
    bool servesAxisB; // false for rows 10 to 13: shown but inert in the B panel
    std::array<std::string_view, 5> labelNames; // per axis, X to B
    std::array<std::string_view, 5> editNames;
};

inline constexpr int kRowCount = 15;
const std::array<AxisParam, kRowCount>& AxisParams();
const AxisParam& AxisRow(int row);

// Whether a row does anything for this axis: every row but rows 10 to 13 of axis B.
bool RowServes(const AxisParam& param, Axis axis);
bool IsStored(const AxisParam& param, Axis axis);
bool IsInBatch(const AxisParam& param, Axis axis);
ClickKind ClickOf(const AxisParam& param, Axis axis);

// "X_" followed by the row's suffix: the file key and the parameter command name.
std::string ParamName(Axis axis, const AxisParam& param);

// The panel of an axis: group box, caption, place, and its two buttons at the foot.
struct AxisPanel {
    Axis axis;
    std::string_view groupName;
    std::string_view caption;
    int left;
    std::string_view homeButton;   // "Базировать"
    std::string_view importButton; // "Импорт"
    int homeButtonTop;
};

inline constexpr int kPanelTop = 2;
inline constexpr int kPanelWidth = 185;
inline constexpr int kPanelHeight = 407;
inline constexpr int kLabelLeft = 8;
inline constexpr int kEditLeft = 104;
inline constexpr int kEditWidth = 73;
inline constexpr int kEditHeight = 21;
inline constexpr int kFootButtonTop = 376;
inline constexpr int kFootButtonWidth = 83;
inline constexpr int kFootButtonHeight = 22;
inline constexpr int kHomeButtonLeft = 5;
inline constexpr int kImportButtonLeft = 95;

const AxisPanel& PanelOf(Axis axis);

// Keyboard focus order: the panels Z, Y, X, A, B; inside a panel rows 1 to 7, 14, 15, 8, 9
// and 10 to 13.
inline constexpr std::array<Axis, 5> kPanelFocusOrder = {Axis::Z, Axis::Y, Axis::X, Axis::A,
                                                         Axis::B};
inline constexpr std::array<int, kRowCount> kRowFocusOrder = {1,  2, 3, 4,  5,  6,  7, 14,
                                                              15, 8, 9, 10, 11, 12, 13};

} // namespace kavrel
