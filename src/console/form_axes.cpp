// The axis panels' behaviour: the start-up load from the parameter file, the caption clicks
// and the "Импорт" batch commands. The texts and numbers are decided in the core
// (link/param_commands.h); these handlers read the fields, send and store.

#include "console/main_form.h"

#include "axes/param_file.h"
#include "base/qt/qt_text.h"
#include "base/text.h"
#include "link/param_commands.h"
#include "link/qt/com_port.h"

#include <QLineEdit>

namespace kavrel {

namespace {

constexpr std::string_view kSection = "Main";

// The code-page text of a row's field in one panel, read anew at every call.
FieldReader ReaderOf(const std::array<QLineEdit*, kRowCount>& panel) {
    return [&panel](int row) { return ToCp1251(panel[static_cast<std::size_t>(row - 1)]->text()); };
}

} // namespace

void TForm1::StartupLoad() {
    for (Axis axis : kAxes) {
        const auto& panel = axisFields_[AxisIndex(axis)];
        const FieldWriter setField = [&panel](int row, const std::string& text) {
            SetFieldText(panel[static_cast<std::size_t>(row - 1)], FromCp1251(text));
        };
        LoadAxis(workDir_, axis, setField, ReaderOf(panel), scales_[AxisIndex(axis)],
                 LocaleDecimalSeparator());
    }
}

// The store of a click reads the field once more: SendCommand pumps events during its pauses,
// and what is stored is what the field holds when the click comes to store it.
void TForm1::CaptionClick(Axis axis, int row) {
    const AxisParam& param = AxisRow(row);
    AxisScale& scale = scales_[AxisIndex(axis)];
    const FieldReader field = ReaderOf(axisFields_[AxisIndex(axis)]);
    const auto store = [&] {
        WriteParam(workDir_, kSection, ParamName(axis, param), Trim(field(row)));
    };

    switch (ClickOf(param, axis)) {
    case ClickKind::SendAndSave:
    case ClickKind::SendInPulsesAndSave:
        SendCommand(RowCommand(axis, param, field(row), scale, LocaleDecimalSeparator()),
                    port_->Connected());
        store();
        break;
    case ClickKind::SendInPulses:
        SendCommand(RowCommand(axis, param, field(row), scale, LocaleDecimalSeparator()),
                    port_->Connected());
        break;
    case ClickKind::SetScaleAndSave:
        SetScaleFactor(scale, param.scale, field(row), LocaleDecimalSeparator());
        store();
        break;
    case ClickKind::SaveWholeNumber:
        CheckWholeNumber(field(row));
        store();
        break;
    case ClickKind::None:
        break;
    }
}

void TForm1::ImportClick(Axis axis) {
    const std::size_t index = AxisIndex(axis);
    const std::string text = AxisBatchCommand(axis, ReaderOf(axisFields_[index]), scales_[index],
                                              LocaleDecimalSeparator());
    SendCommand(text, port_->Connected());
}

} // namespace kavrel
