#include "sim/noise.h"

namespace kavrel::sim {

std::uint64_t NoiseMixer::Next() {
    // splitmix64: small, fast and the same on every platform, unlike the standard distributions.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void NoiseMixer::Junk(std::string& out, std::size_t count, bool inPacket) {
    while (count > 0) {
        const char c = static_cast<char>(Below(256));
        if (c == '<' || (inPacket && (c == '>' || c == '\0'))) continue;
        out += c;
        --count;
    }
}

std::string NoiseMixer::Mix(std::string_view packet) {
    std::string out;
    if (Below(4) == 0) Junk(out, 1 + Below(16), false);
    if (Below(16) == 0) {
        out.append("<~noise");
        Junk(out, Below(32), true);
        ++swallowed_;
    }
    if (Below(4) == 0 && packet.size() >= 2) {
        // NUL bytes at random places between the frame characters.
        std::string body(packet.substr(1, packet.size() - 2));
        for (std::uint64_t n = 1 + Below(3); n > 0; --n)
            body.insert(static_cast<std::size_t>(Below(body.size() + 1)), 1, '\0');
        out.append("<").append(body).append(">");
    } else {
        out.append(packet);
    }
    return out;
}

} // namespace kavrel::sim
