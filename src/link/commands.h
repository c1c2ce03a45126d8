#pragma once
// The texts the console sends to the controller. Every message is "<", a body and ">",
// composed in full before it goes out through SendCommand in one write; items are a name,
// a value written directly after it, and ";". Nothing is quoted, escaped or validated.

#include "axes/axis_table.h"

#include <string>
#include <string_view>

namespace kavrel {

inline constexpr std::string_view kGetPos = "<getPos;>";
inline constexpr std::string_view kGetAll = "<GET_ALL;>";
inline constexpr std::string_view kEStopOn = "<E_STOP_ON;>";
inline constexpr std::string_view kEStopOff = "<E_STOP_OFF;>";
inline constexpr std::string_view kReset = "<RESET;>";

inline constexpr int kOutputCount = 16;
inline constexpr int kInputCount = 16;

// "<name;>": a fixed command, one item with an empty value.
std::string FixedCommand(std::string_view name);

// "<X_goHOME;>" for the axis.
std::string HomeCommand(Axis axis);

// "<setOutN;>" when on, "<resetOutN;>" when off; n from 1 to 16 in decimal.
std::string OutputCommand(int n, bool on);

// "<", name, value, ";>": one parameter of one axis ("<X_MIN_SPEED250;>").
std::string ParameterCommand(std::string_view name, std::string_view value);

// The batch command of one axis: items appended in order, framed as "<" items ">".
class BatchCommand {
public:
    void Add(std::string_view name, std::string_view value);
    std::string Text() const;

private:
    std::string items_;
};

// "<", the typed text trimmed of bytes 0 to 32 at both ends, ">", and CR LF when newLine.
// Nothing is added inside the frame: typing "<getPos;>" sends "<<getPos;>>".
std::string RawCommand(std::string_view typed, bool newLine);

} // namespace kavrel
