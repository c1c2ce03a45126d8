// Packets per second through the receive path of the core: framing of received bursts and the
// interpretation of their packets, as the window runs them for every read from the port.
//
// Usage: bench_core_replies [seconds per measurement, default 1]

#include "axes/scale.h"
#include "link/framer.h"
#include "link/replies.h"
#include "support/core_probes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

struct Result {
    double packetsPerSecond = 0;
    double bytesPerSecond = 0;
};

// The stream of `count` copies of `packet`, cut into reads of `batchSize` bytes as the port's
// reader hands them over, so packets may be split across batches.
std::vector<std::string> Bursts(std::string_view packet, std::size_t count, std::size_t batchSize) {
    std::string stream;
    stream.reserve(packet.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        stream.append(packet);
    std::vector<std::string> bursts;
    for (std::size_t at = 0; at < stream.size(); at += batchSize)
        bursts.push_back(stream.substr(at, batchSize));
    return bursts;
}

// Runs the bursts through framer and interpretation for about `seconds`, returns the best of
// kRounds rounds. `check` sees the last outcome of each round.
template <typename Check>
Result Measure(const std::vector<std::string>& bursts, double seconds, Check check) {
    kavrel::ScaleTable scales;
    scales.fill(kavrel::AxisScale{4000, 5});
    std::size_t bytesPerPass = 0;
    for (const std::string& burst : bursts)
        bytesPerPass += burst.size();

    Result best;
    for (int round = 0; round < kRounds; ++round) {
        kavrel::PacketFramer framer;
        std::vector<std::string> packets;
        kavrel::ReplyOutcome last;
        bool logNextReply = false;
        std::size_t packetCount = 0;
        std::size_t byteCount = 0;
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::duration<double>(seconds / kRounds);
        do {
            for (const std::string& burst : bursts) {
                packets.clear();
                framer.Feed(burst, packets);
                last = kavrel::InterpretPackets(packets, scales, '.', logNextReply);
                packetCount += packets.size();
            }
            byteCount += bytesPerPass;
        } while (Clock::now() < deadline);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!check(last)) {
            std::fprintf(stderr, "unexpected outcome\n");
            std::exit(1);
        }
        best.packetsPerSecond = std::max(best.packetsPerSecond, packetCount / elapsed);
        best.bytesPerSecond = std::max(best.bytesPerSecond, byteCount / elapsed);
    }
    return best;
}

void Report(const char* name, const Result& result) {
    std::printf("%-24s %12.0f packets/s %8.1f MB/s\n", name, result.packetsPerSecond,
                result.bytesPerSecond / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: bench_core_replies [seconds per measurement]\n");
        return 2;
    }

    const auto position = [](const kavrel::ReplyOutcome& o) {
        return o.coordinates[0] == "154.32" && o.failures.empty();
    };
    const std::string_view positionPacket = "<X_pos=123456;>";
    Report("positions, 4 KiB reads",
           Measure(Bursts(positionPacket, 100000, 4096), seconds, position));
    Report("positions, one per read",
           Measure(Bursts(positionPacket, 100000, positionPacket.size()), seconds, position));

    const auto inputs = Bursts("<In1=1;In2=0;In3=1;In4=0;In5=1;In6=0;In7=1;In8=0;In9=1;In10=0;"
                               "In11=1;In12=0;In13=1;In14=0;In15=1;In16=1;>",
                               20000, 4096);
    Report("inputs, 4 KiB reads", Measure(inputs, seconds, [](const kavrel::ReplyOutcome& o) {
               return o.inputs[0] == true && o.inputs[1] == false && o.inputs[15] == true;
           }));
    return 0;
}
