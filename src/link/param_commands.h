#pragma once
// What the axis panels send and load: the command texts of the caption clicks and of the
// "Импорт" button, each composed in full from the fields' texts and the axis's scale before
// anything goes out, the number tests that decide whether a click goes on, and the start-up
// load of a panel from the parameter file. The window reaches its edit fields through the two
// callbacks below, so these rules are tested without one.

#include "axes/axis_table.h"
#include "axes/numbers.h"
#include "axes/scale.h"

#include <functional>
#include <string>
#include <string_view>

namespace kavrel {

// The text of the axis's edit field in a row (1 to 15), as code-page bytes, untrimmed.
using FieldReader = std::function<std::string(int row)>;
// Puts a text, as code-page bytes, into the axis's edit field of a row.
using FieldWriter = std::function<void(int row, const std::string& text)>;

// The value of a row as it goes to the controller: for a row that holds a length (rows 5 and
// 14) the pulse count of LengthToPulses applied to ParseNumber of the trimmed field text;
// for every other row the trimmed field text, neither parsed nor checked. Throws the error of
// ParseNumber, with the trimmed text, or of LengthToPulses.
std::string ParamValue(const AxisParam& param, std::string_view fieldText, const AxisScale& scale,
                       char separator);

// The parameter command of a click on the row's caption: "<", the axis's name of the row,
// ParamValue, ";>" («<X_MIN_SPEED250;>», «<X_setZERO200;>»). Meant for the rows whose click
// sends (rows 1 to 7 and 14); throws as ParamValue does, before anything is composed.
std::string RowCommand(Axis axis, const AxisParam& param, std::string_view fieldText,
                       const AxisScale& scale, char separator);

// The batch command of an axis: for each row in the batch of that axis, in table order, its
// name, ParamValue of its field (read through field when its turn comes) and ";", all framed
// in "<" and ">"; eleven items for X to A, seven for B. Throws as ParamValue does for the row 5
// field, so no partial command is ever returned.
std::string AxisBatchCommand(Axis axis, const FieldReader& field, const AxisScale& scale,
                             char separator);

// Sets the factor of a scale row (PulsesPerRev for row 8, LengthPerRev for row 9) to
// ParseNumber of the trimmed field text. Throws the error of ParseNumber with the trimmed text,
// leaving the scale unchanged.
void SetScaleFactor(AxisScale& scale, ScaleFactor factor, std::string_view fieldText,
                    char separator);

// The test of the whole-number rows (10 to 13): returns when the trimmed field text reads as
// a signed 32-bit whole number; throws Error("'<trimmed text>' is not a valid integer value")
// otherwise. The number itself is of no further use.
void CheckWholeNumber(std::string_view fieldText);

// The start-up load of one axis: puts ReadParam(workDir, "MAIN", key) into the field of each
// row stored for the axis, in table order, as it comes (a missing key's default text
// included); then sets PulsesPerRev from the row 8 field and LengthPerRev from the row 9
// field, reading both back through field. Throws the ParseNumber error of the first of the two
// that fails: all the axis's fields are filled by then, and a factor is set only when its own
// text was read (PulsesPerRev alone when only row 9 failed). Never writes the file.
void LoadAxis(const std::string& workDir, Axis axis, const FieldWriter& setField,
              const FieldReader& field, AxisScale& scale, char separator);

} // namespace kavrel
