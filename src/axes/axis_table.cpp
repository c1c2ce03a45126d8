/*
 * Holds the constant row and panel tables and answers questions about them for a given axis. Both
 * tables are looked up by position: a row number less one picks a row, an axis's place in the
 * enumeration picks a panel, so the order of the entries must match. A row's flags and click kind
 * describe it for the axes it serves; the query functions pass them through RowServes, which
 * switches rows 10 to 13 off for axis B. Code that reads the fields directly bypasses that rule.
 */
#include "axes/axis_table.h"

namespace kavrel {

namespace {

using K = ClickKind;
using S = ScaleFactor;

// Row, caption, suffix, edit top, stored, in batch, in pulses, click, scale, serves B,
// caption labels X..B, edit fields X..B.
// clang-format off
const std::array<AxisParam, kRowCount> kParams = {{
    {1, "Скорость баз.", "MIN_SPEED", 16, true, true, false, K::SendAndSave, S::None, true,
     {"Label69", "Label60", "Label17", "Label8", "Label30"}, {"Edit19", "Edit10", "Edit1", "Edit28", "Edit37"}},
    {2, "Скорость раб.", "setSpeed", 40, true, true, false, K::SendAndSave, S::None, true,
     {"Label70", "Label61", "Label18", "Label22", "Label78"}, {"Edit20", "Edit11", "Edit2", "Edit29", "Edit38"}},
    {3, "Ускорение баз.", "minAccel", 64, true, true, false, K::SendAndSave, S::None, true,
     {"Label71", "Label62", "Label53", "Label23", "Label79"}, {"Edit21", "Edit12", "Edit3", "Edit30", "Edit39"}},
    {4, "Ускорение раб.", "setAccel", 88, true, true, false, K::SendAndSave, S::None, true,
     {"Label72", "Label63", "Label54", "Label24", "Label80"}, {"Edit22", "Edit13", "Edit4", "Edit31", "Edit40"}},
    {5, "Домаш. позиц.", "setZERO", 112, true, true, true, K::SendInPulsesAndSave, S::None, true,
     {"Label73", "Label64", "Label55", "Label25", "Label81"}, {"Edit23", "Edit14", "Edit5", "Edit32", "Edit41"}},
    {6, "Тип датчика", "EndstT", 136, true, true, false, K::SendAndSave, S::None, true,
     {"Label74", "Label65", "Label56", "Label26", "Label82"}, {"Edit24", "Edit15", "Edit6", "Edit33", "Edit42"}},
    {7, "Направление", "DIRECTION", 160, true, true, false, K::SendAndSave, S::None, true,
     {"Label75", "Label66", "Label57", "Label27", "Label83"}, {"Edit25", "Edit16", "Edit7", "Edit34", "Edit43"}},
    {8, "Кол. имп. на обор.", "IMP", 184, true, false, false, K::SetScaleAndSave, S::PulsesPerRev, true,
     {"Label59", "Label77", "Label92", "Label94", "Label96"}, {"Edit8", "Edit26", "Edit44", "Edit52", "Edit54"}},
    {9, "Длина на оборот", "length", 208, true, false, false, K::SetScaleAndSave, S::LengthPerRev, true,
     {"Label68", "Label85", "Label91", "Label93", "Label95"}, {"Edit17", "Edit35", "Edit51", "Edit53", "Edit55"}},
    {10, "Дельта", "setjitter", 231, true, true, false, K::SaveWholeNumber, S::None, false,
     {"Label97", "Label101", "Label105", "Label109", "Label113"}, {"Edit56", "Edit60", "Edit64", "Edit68", "Edit72"}},
    {11, "Кол имп * 4", "ENCODER_PULSE", 255, true, true, false, K::SaveWholeNumber, S::None, false,
     {"Label98", "Label102", "Label106", "Label110", "Label114"}, {"Edit57", "Edit61", "Edit65", "Edit69", "Edit73"}},
    {12, "Кол шагов двиг", "MOTOR_PULSE", 279, true, true, false, K::SaveWholeNumber, S::None, false,
     {"Label99", "Label103", "Label107", "Label111", "Label115"}, {"Edit58", "Edit62", "Edit66", "Edit70", "Edit74"}},
    {13, "Энкодер", "EncDis", 303, true, true, false, K::SaveWholeNumber, S::None, false,
     {"Label100", "Label104", "Label108", "Label112", "Label116"}, {"Edit59", "Edit63", "Edit67", "Edit71", "Edit75"}},
    {14, "Установить коор.", "setPos", 329, false, false, true, K::SendInPulses, S::None, true,
     {"Label76", "Label67", "Label58", "Label28", "Label84"}, {"Edit27", "Edit18", "Edit9", "Edit36", "Edit45"}},
    {15, "Текущее коор.", "", 353, false, false, false, K::None, S::None, true,
     {"Label86", "Label87", "Label88", "Label89", "Label90"}, {"Edit46", "Edit47", "Edit48", "Edit49", "Edit50"}},
}};
// clang-format on

const std::array<AxisPanel, 5> kPanels = {{
    {Axis::X, "GroupBox6", "Axas X", 244, "SpeedButton6", "SpeedButton7", 377},
    {Axis::Y, "GroupBox5", "Axas Y", 436, "SpeedButton4", "SpeedButton5", 376},
    {Axis::Z, "GroupBox4", "Axas Z", 628, "SpeedButton2", "SpeedButton3", 376},
    {Axis::A, "GroupBox1", "Axas A", 820, "SpeedButton1", "SpeedButton8", 376},
    {Axis::B, "GroupBox2", "Axas B", 1012, "SpeedButton9", "SpeedButton10", 376},
}};

} // namespace

// The letters stand in the order of the Axis enumerators, which index the string: Axis::A has the
// value 3 and gives 'A'.
char AxisLetter(Axis axis) { return "XYZAB"[AxisIndex(axis)]; }

// Hands out a reference to the table itself, which lives as long as the program, so references to
// its rows stay valid.
const std::array<AxisParam, kRowCount>& AxisParams() { return kParams; }

// Rows count from 1, so row 8 is read from index 7. The row field is not searched. Row 0 wraps to
// a huge index and, like row 16, makes at() throw std::out_of_range.
const AxisParam& AxisRow(int row) { return kParams.at(static_cast<std::size_t>(row - 1)); }

bool RowServes(const AxisParam& param, Axis axis) { return axis != Axis::B || param.servesAxisB; }

// The stored flag alone is not enough: row 10 has it set, yet the answer for axis B is false.
bool IsStored(const AxisParam& param, Axis axis) { return param.stored && RowServes(param, axis); }

// Differs from IsStored in rows 8 and 9, which are stored but stay out of the batch.
bool IsInBatch(const AxisParam& param, Axis axis) {
    return param.inBatch && RowServes(param, axis);
}

// Row 12 gives SaveWholeNumber for axis X but None for axis B.
ClickKind ClickOf(const AxisParam& param, Axis axis) {
    return RowServes(param, axis) ? param.click : ClickKind::None;
}

// Row 1 of axis X gives "X_MIN_SPEED". Nothing is checked here: row 15 gives a bare "X_", and row
// 10 of axis B gives "B_setjitter" although that row is inert, so a name does not show that the
// row is stored or sent.
std::string ParamName(Axis axis, const AxisParam& param) {
    std::string name(1, AxisLetter(axis));
    name += '_';
    name += param.suffix;
    return name;
}

// The index is not range-checked, and the entry's own axis field is not consulted.
const AxisPanel& PanelOf(Axis axis) { return kPanels[AxisIndex(axis)]; }

} // namespace kavrel
