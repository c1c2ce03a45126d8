#pragma once
// What the fuzz targets share: taking typed choices from the front of the fuzzer's bytes, and
// the one way a target reports a broken property (a message on stderr, then abort, which both
// libFuzzer and the corpus driver take as a failed input).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::fuzz {

// Reads the fuzzer's bytes from the front. Past the end every Take gives zeros or the empty
// text, so a short input is still a valid input.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t TakeByte();
    std::uint32_t TakeUint32();
    // A choice among `count` (at least 1) alternatives.
    std::size_t TakeIndex(std::size_t count) { return TakeByte() % count; }
    bool TakeBool() { return (TakeByte() & 1) != 0; }
    // The next `count` bytes, fewer at the end.
    std::string_view TakeBytes(std::size_t count);
    // Whatever is left; the input is empty afterwards.
    std::string_view TakeRest();
    bool Empty() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

// Does nothing when `holds`; otherwise prints the property and the input's name (when the
// corpus driver runs) and aborts.
void Require(bool holds, std::string_view property);

// The name of the input now being run, for Require's message; the corpus driver sets it.
void SetInputName(std::string name);

// The text with every byte outside the printable ASCII range written as \xHH, for messages.
std::string Printable(std::string_view bytes);

} // namespace kavrel::fuzz
