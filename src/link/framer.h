#pragma once
// ComDataPacket1's framing: cuts the received byte stream into packets that begin with "<"
// and end with the first ">" after it, and hands out the text between them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

class PacketFramer {
public:
    // The framing buffer is dropped whole when this much or more is left after a batch.
    static constexpr std::size_t kMaxBufferSize = 1024;
    // The port's designed input queue: the most bytes one batch of received bytes can hold.
    static constexpr std::size_t kInputQueueSize = 1024;

    // Frames one batch of received bytes: appends the text of every complete packet in the
    // batch (frame characters removed) to `packets`, in arrival order. Bytes before a "<" are
    // dropped; a further "<" inside a packet is an ordinary character; an unfinished packet
    // or unframed bytes wait for the next batch, unless kMaxBufferSize or more remain, when
    // all of it is dropped and framing starts again outside a packet.
    void Feed(std::string_view batch, std::vector<std::string>& packets);

    // Frames the bytes of one read from the port, however many, as the designed input queue
    // would have handed them over: cut into batches of kInputQueueSize bytes (the last one
    // shorter), each framed by Feed in turn. So the buffer limit applies to a long read as to
    // a stream of short ones: a packet that outgrows the limit is dropped, whatever the read.
    void FeedRead(std::string_view read, std::vector<std::string>& packets);

    // Drops an unfinished packet and unframed bytes: framing starts again outside a packet.
    void DropUnfinished() { buffer_.clear(); }

private:
    friend struct PacketFramerProbe; // tests look at what waits in the buffer

    std::string buffer_;
};

} // namespace kavrel
