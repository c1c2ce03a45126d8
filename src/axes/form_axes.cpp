// The axis panels' behaviour: the start-up load from the parameter file, the caption clicks
// and the "Импорт" batch commands.

#include "console/main_form.h"

namespace kavrel {

void TForm1::StartupLoad() {}

void TForm1::CaptionClick(Axis, int) {}

void TForm1::ImportClick(Axis) {}

} // namespace kavrel
