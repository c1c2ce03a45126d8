#pragma once
// The one error type of the console. Its message is the system's own text in code page 1251,
// shown to the operator as it stands (with the full-stop rule of ErrorBoxText).

#include <stdexcept>
#include <string>

namespace kavrel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The text the error box shows for a failure's message: the message with "." appended when
// it is not empty and its last byte sorts after "." (0x2E), so "...value" gets a full stop
// and "... (win error code: 2)" or "Failed." do not.
std::string ErrorBoxText(const std::string& message);

} // namespace kavrel
