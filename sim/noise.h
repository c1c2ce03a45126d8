#pragma once
// Line noise for robustness runs: bytes outside packets, NUL bytes and unfinished packets mixed
// into the simulator's replies. The choices come from a seeded generator of our own, so a
// seed gives the same bytes on every platform and standard library.
//
// Per reply packet, independently: junk bytes before it (any byte but "<"), NUL bytes inside
// it, and, more rarely, an unfinished packet before it ("<~noise" and junk without "<" or ">").
// A receiver that drops NUL bytes and frames as the console does gets every packet intact,
// except the one right after an unfinished packet: that packet's "<" becomes an ordinary
// character of the unfinished one, so the receiver gets a single packet beginning with
// "~noise" instead, as a lost ">" does on a real line.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::sim {

class NoiseMixer {
public:
    explicit NoiseMixer(std::uint64_t seed) : state_(seed) {}

    // The bytes to send for one framed packet ("<...>") with noise mixed in.
    std::string Mix(std::string_view packet);

    // Packets that went out behind an unfinished packet and so reach no receiver intact.
    std::uint64_t Swallowed() const { return swallowed_; }

private:
    std::uint64_t Next();
    std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
    void Junk(std::string& out, std::size_t count, bool inPacket);

    std::uint64_t state_;
    std::uint64_t swallowed_ = 0;
};

} // namespace kavrel::sim
