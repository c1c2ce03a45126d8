/*
 * Composes the framed command texts; fixed, home and output commands all go through FixedCommand,
 * which adds the closing ";", while a raw command gets the frame alone.
 */
#include "link/commands.h"

#include "base/text.h"

namespace kavrel {

std::string FixedCommand(std::string_view name) {
    std::string text = "<";
    text.append(name).append(";>");
    return text;
}

std::string HomeCommand(Axis axis) {
    std::string name(1, AxisLetter(axis));
    name += "_goHOME";
    return FixedCommand(name);
}

std::string OutputCommand(int n, bool on) {
    return FixedCommand((on ? "setOut" : "resetOut") + std::to_string(n));
}

std::string ParameterCommand(std::string_view name, std::string_view value) {
    std::string text = "<";
    text.append(name).append(value).append(";>");
    return text;
}

void BatchCommand::Add(std::string_view name, std::string_view value) {
    // Each item brings its own ";", so A with 1 and B with 2 come out of Text as "<A1;B2;>".
    items_.append(name).append(value).append(";");
}

std::string BatchCommand::Text() const { return "<" + items_ + ">"; }

std::string RawCommand(std::string_view typed, bool newLine) {
    std::string text = "<";
    text.append(TrimView(typed)).append(">");
    if (newLine) text.append("\r\n");
    return text;
}

} // namespace kavrel
