#include "link/framer.h"

namespace kavrel {

// Between batches the buffer is in one of two states, told apart by its first byte: it starts
// with "<" and holds no ">" (an unfinished packet), or it holds no "<" at all (unframed bytes
// waiting to be dropped). So a new batch only needs searching from where it was appended, and
// framing costs time in proportion to the batch, whatever waits in the buffer.
void PacketFramer::Feed(std::string_view batch, std::vector<std::string>& packets) {
    const std::size_t held = buffer_.size();
    buffer_.append(batch);

    std::size_t start = 0; // where the unframed rest of the buffer begins
    bool inside = held > 0 && buffer_.front() == '<';
    std::size_t from = held; // where the search for the next frame character begins
    for (;;) {
        if (!inside) {
            const std::size_t open = buffer_.find('<', from);
            if (open == std::string::npos) break;
            start = open;
            inside = true;
            from = open + 1;
        }
        const std::size_t close = buffer_.find('>', from);
        if (close == std::string::npos) break;
        packets.emplace_back(buffer_, start + 1, close - start - 1);
        start = close + 1;
        inside = false;
        from = start;
    }

    // Compact once per batch: erasing each packet from the front would cost the square of the
    // batch size under a flood of short packets.
    buffer_.erase(0, start);
    if (buffer_.size() >= kMaxBufferSize) buffer_.clear();
}

void PacketFramer::FeedRead(std::string_view read, std::vector<std::string>& packets) {
    for (std::size_t at = 0; at < read.size(); at += kInputQueueSize)
        Feed(read.substr(at, kInputQueueSize), packets);
}

} // namespace kavrel
