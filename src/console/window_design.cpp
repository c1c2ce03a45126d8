/*
 * Builds the table of the main window's controls, one row per control, out of loops and fixed
 * rows. BuildDesign calls the Add helpers in turn; each appends to the same vector, so the order
 * of the calls and of the rows inside them becomes the order of the table. A helper that adds a
 * container also adds its children after it, which keeps parents ahead of children. WindowDesign
 * is the only way in and hands out one shared, constant table.
 */
#include "console/window_design.h"

#include "axes/axis_table.h"

#include <algorithm>

namespace kavrel {

namespace {

using K = ControlKind;

void AddIoPanel(std::vector<ControlDesign>& d) {
    d.push_back({"Label7", K::Label, "", 160, 11, 33, 13, "OutPut", ""});
    d.push_back({"Label52", K::Label, "", 214, 11, 25, 13, "InPut", ""});
    // The numbers in these names have gaps (16 to 19, 21 to 32), so the names are listed instead
    // of computed from n.
    static const char* const outNumbers[16] = {
        "Label9",  "Label10", "Label11", "Label12", "Label13", "Label14", "Label15", "Label16",
        "Label19", "Label20", "Label21", "Label32", "Label33", "Label34", "Label35", "Label36"};
    static const char* const inNumbers[16] = {
        "Label31", "Label37", "Label38", "Label39", "Label40", "Label41", "Label42", "Label43",
        "Label44", "Label45", "Label46", "Label47", "Label48", "Label49", "Label50", "Label51"};
    for (int n = 1; n <= 16; ++n) {
        // Tops run from 49 for n = 2 to 273 for n = 16, one pixel below the top of the box beside
        // them. The first row stands apart: the formula would give 33, the design has 35.
        const int top = n == 1 ? 35 : 17 + 16 * n;
        const int shift = n == 1 ? 1 : n == 14 ? -1 : 0;
        // One digit takes 6 pixels and two take 12, so a number from 10 on, placed at 153, ends at
        // 165, just before the output box at 166.
        const int width = n <= 9 ? 6 : 12;
        d.push_back(
            {outNumbers[n - 1], K::Label, "", 153 + shift, top, width, 13, std::to_string(n), ""});
        d.push_back(
            {inNumbers[n - 1], K::Label, "", 209 + shift, top, width, 13, std::to_string(n), ""});
    }
    // All output boxes come before the first input box, so the keyboard focus runs down one column
    // and then the other. One loop adding both would make it jump across at every row.
    for (int n = 1; n <= 16; ++n)
        d.push_back({"OutBox" + std::to_string(n), K::CheckBox, "", 166, 32 + 16 * (n - 1), 17, 17,
                     "", ""});
    for (int n = 1; n <= 16; ++n)
        d.push_back({"CheckBox" + std::to_string(n), K::CheckBox, "", 222, 32 + 16 * (n - 1), 17,
                     17, "", ""});
}

void AddAxisPanels(std::vector<ControlDesign>& d) {
    // This order sets only where the rows stand in the table, and with that the focus order; the
    // place on the window comes from panel.left.
    for (Axis axis : kPanelFocusOrder) {
        const AxisPanel& panel = PanelOf(axis);
        const std::string group(panel.groupName);
        // Picks this axis's own control names out of each parameter row; the caption and the
        // height of the row are the same for all axes.
        const auto i = AxisIndex(axis);
        d.push_back({group, K::GroupBox, "", panel.left, kPanelTop, kPanelWidth, kPanelHeight,
                     std::string(panel.caption), ""});
        for (int row : kRowFocusOrder) {
            const AxisParam& param = AxisRow(row);
            // The caption sits 5 pixels below the top of its edit field, and its width leaves a
            // gap of 2 pixels before the field.
            d.push_back({std::string(param.labelNames[i]), K::CaptionLabel, group, kLabelLeft,
                         param.editTop + 5, kEditLeft - kLabelLeft - 2, 13,
                         std::string(param.caption), ""});
            d.push_back({std::string(param.editNames[i]), K::Edit, group, kEditLeft, param.editTop,
                         kEditWidth, kEditHeight, "", ""});
        }
        d.push_back({std::string(panel.homeButton), K::SpeedButton, group, kHomeButtonLeft,
                     panel.homeButtonTop, kFootButtonWidth, kFootButtonHeight, "Базировать", ""});
        d.push_back({std::string(panel.importButton), K::SpeedButton, group, kImportButtonLeft,
                     kFootButtonTop, kFootButtonWidth, kFootButtonHeight, "Импорт", ""});
    }
}

void AddCommandRow(std::vector<ControlDesign>& d) {
    d.push_back({"But_Clear", K::Button, "", 312, 420, 57, 25, "Clean", ""});
    d.push_back(
        {"But_GET_ALL", K::SpeedButton, "", 375, 420, 138, 25, "Show all", "Команда \"GET_ALL\""});
    d.push_back({"But_getPos", K::SpeedButton, "", 519, 421, 138, 25, "Показать координаты",
                 "Команда \"getPos\""});
    d.push_back(
        {"But_E_STOP", K::SpeedButton, "", 659, 421, 118, 25, "STOP", "Команда \"E_STOP_ON\""});
    d.push_back({"SpeedButton11", K::SpeedButton, "", 786, 421, 57, 25, "Reset", ""});
}

void AddPortGroup(std::vector<ControlDesign>& d) {
    d.push_back({"Set_ComPort", K::GroupBox, "", 8, 412, 297, 49, "Set ComPort", ""});
    // Places inside the group count from its corner: 4, 15 here is 12, 427 in the window.
    d.push_back({"Button_Open", K::Button, "Set_ComPort", 4, 15, 65, 25, "Open", ""});
    d.push_back({"Button_Settings", K::Button, "Set_ComPort", 73, 15, 65, 25, "Settings", ""});
    d.push_back({"Bt_Store", K::Button, "Set_ComPort", 142, 15, 65, 25, "Save", ""});
    d.push_back({"Bt_Load", K::Button, "Set_ComPort", 214, 15, 65, 25, "Load", ""});
}

void AddLampPanel(std::vector<ControlDesign>& d) {
    d.push_back({"Panel1", K::Panel, "", 8, 465, 297, 57, "", ""});
    for (const LampDesign& lamp : kLamps) {
        d.push_back({lamp.lamp, K::Lamp, "Panel1", lamp.left, 8, 25, 25, "", ""});
        d.push_back({lamp.label, K::Label, "Panel1", lamp.labelLeft, 32, 30, 13, lamp.caption, ""});
    }
}

std::vector<ControlDesign> BuildDesign() {
    std::vector<ControlDesign> d;
    d.push_back({"Memo", K::LogPane, "", 3, 8, 145, 353, "", ""});
    AddIoPanel(d);
    AddAxisPanels(d);
    AddCommandRow(d);
    AddPortGroup(d);
    AddLampPanel(d);
    d.push_back({"Edit_Data", K::Edit, "", 312, 484, 177, 21, "", ""});
    d.push_back({"Button_Send", K::Button, "", 496, 481, 75, 25, "Send", ""});
    d.push_back({"NewLine_CB", K::CheckBox, "", 584, 481, 33, 17, "", ""});
    // Six pixels hold just the "!". SendCommand and ComPortLost later put a longer text here and
    // call adjustSize, without which it would be cut off.
    d.push_back({"Label29", K::Label, "", 592, 457, 6, 13, "!", ""});
    d.push_back({"Memo1", K::Memo, "", 656, 448, 537, 121, "", ""});
    return d;
}

} // namespace

const std::vector<ControlDesign>& WindowDesign() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference and to pointers into the rows.
    static const std::vector<ControlDesign> design = BuildDesign();
    return design;
}

} // namespace kavrel
