#pragma once
// The one error type of the console. Its message is the system's own text in code page 1251,
// shown to the operator as it stands (with the full-stop rule of ErrorBoxText). A failure may
// carry a detail text besides, also in code page 1251, which the error box shows under the
// message as it stands: what the operator needs to act on it, such as the device and the
// system's reason when the port cannot be opened.

#include <stdexcept>
#include <string>
#include <utility>

namespace kavrel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    Error(const std::string& message, std::string detail)
        : std::runtime_error(message), detail_(std::move(detail)) {}

    // The detail text; empty when the failure has none.
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// The text the error box shows for a failure's message: the message with "." appended when
// it is not empty and its last byte sorts after "." (0x2E), so "...value" gets a full stop
// and "... (win error code: 2)" or "Failed." do not.
std::string ErrorBoxText(const std::string& message);

} // namespace kavrel
