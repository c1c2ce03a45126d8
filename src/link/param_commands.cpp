/*
 * Turns the text of an axis's edit fields into controller commands, and fills those fields and the
 * axis's scale from stored parameters. Single and batch commands both take their values from
 * ParamValue, so a row is converted alike in either. Length rows depend on the scale, which
 * SetScaleFactor changes one factor at a time.
 */
#include "link/param_commands.h"

#include "axes/param_file.h"
#include "base/text.h"
#include "link/commands.h"

namespace kavrel {

std::string ParamValue(const AxisParam& param, std::string_view fieldText, const AxisScale& scale,
                       char separator) {
    const std::string_view trimmed = TrimView(fieldText);
    if (!param.valueInPulses) return std::string(trimmed);
    return LengthToPulses(scale, ParseNumber(trimmed, separator), separator);
}

std::string RowCommand(Axis axis, const AxisParam& param, std::string_view fieldText,
                       const AxisScale& scale, char separator) {
    return ParameterCommand(ParamName(axis, param), ParamValue(param, fieldText, scale, separator));
}

std::string AxisBatchCommand(Axis axis, const FieldReader& field, const AxisScale& scale,
                             char separator) {
    // The batch is local, so a throw from ParamValue discards the items already added.
    BatchCommand batch;
    for (const AxisParam& param : AxisParams()) {
        if (!IsInBatch(param, axis)) continue;
        batch.Add(ParamName(axis, param), ParamValue(param, field(param.row), scale, separator));
    }
    return batch.Text();
}

void SetScaleFactor(AxisScale& scale, ScaleFactor factor, std::string_view fieldText,
                    char separator) {
    // Parsing comes before both assignments, so a throw leaves the scale as it was.
    const Extended value = ParseNumber(TrimView(fieldText), separator);
    if (factor == ScaleFactor::PulsesPerRev) scale.PulsesPerRev = value;
    if (factor == ScaleFactor::LengthPerRev) scale.LengthPerRev = value;
}

void CheckWholeNumber(std::string_view fieldText) { ParseWholeNumber(TrimView(fieldText)); }

void LoadAxis(const std::string& workDir, Axis axis, const FieldWriter& setField,
              const FieldReader& field, AxisScale& scale, char separator) {
    // Fields are filled in a pass of their own, because the scale pass can throw and would
    // otherwise leave later rows unfilled.
    for (const AxisParam& param : AxisParams()) {
        if (IsStored(param, axis))
            setField(param.row, ReadParam(workDir, "MAIN", ParamName(axis, param)));
    }
    for (const AxisParam& param : AxisParams()) {
        if (param.scale != ScaleFactor::None)
            SetScaleFactor(scale, param.scale, field(param.row), separator);
    }
}

} // namespace kavrel
