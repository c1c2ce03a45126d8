#pragma once
// What tests, fuzz targets and benchmarks use of the core beyond what the program itself
// calls: the framer's unfinished packet, and a burst of packets interpreted in one call.
// Header only and free of Qt, so that the core's own test programs can take it.

#include "link/framer.h"
#include "link/replies.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

struct PacketFramerProbe {
    // What waits in the framer's buffer: an unfinished packet or unframed bytes.
    static std::string_view Pending(const PacketFramer& framer) { return framer.buffer_; }
};

// Handles the packets of one burst in order as ReplyBatch::Add does and returns their outcome.
inline ReplyOutcome InterpretPackets(const std::vector<std::string>& packets,
                                     const ScaleTable& scales, char separator, bool& logNextReply) {
    ReplyBatch batch;
    for (const std::string& packet : packets)
        batch.Add(packet, scales, logNextReply);
    return batch.Finish(separator);
}

} // namespace kavrel
