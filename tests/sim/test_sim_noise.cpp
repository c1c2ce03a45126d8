/*
 * Checks that simulated line noise disturbs a packet stream only in the agreed ways and that a
 * seed reproduces it. A fixed list of clean packets goes through a NoiseMixer into one long line.
 * The first test then acts as the receiver, framing that line and matching the result with the
 * clean list; the second compares whole lines from different mixers.
 */
#include "link/framer.h"
#include "sim/controller.h"
#include "sim/noise.h"

#include <QTest>

#include <numeric>

using namespace kavrel;
using namespace kavrel::sim;

namespace {

// Every seventh packet is an input report with one input on, the others are positions from -1499
// to 1499. As i - 1500 differs each time, a lost or swapped position packet is noticed.
std::vector<std::string> CleanPackets() {
    std::vector<std::string> packets;
    for (int i = 0; i < 3000; ++i) {
        if (i % 7 == 0) {
            std::array<bool, kInputCount> inputs{};
            inputs[static_cast<std::size_t>(i % kInputCount)] = true;
            packets.push_back(InputReport(inputs));
        } else {
            packets.push_back(PositionPacket(kAxes[static_cast<std::size_t>(i % 5)], i - 1500));
        }
    }
    return packets;
}

std::string MixAll(NoiseMixer& mixer, const std::vector<std::string>& packets) {
    std::string line;
    for (const std::string& packet : packets)
        line += mixer.Mix(packet);
    return line;
}

} // namespace

class TestSimNoise : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a receiver gets after dropping NUL bytes and framing: every packet intact in order,
    // except that each unfinished packet swallows the one after it.
    void receiverGetsPacketsIntactOrSwallowed() {
        const std::vector<std::string> clean = CleanPackets();
        NoiseMixer mixer(7);
        std::string line = MixAll(mixer, clean);
        QVERIFY(line.find('\0') != std::string::npos);
        std::erase(line, '\0');

        std::vector<std::string> received;
        PacketFramer framer;
        // Chunks of 97 bytes cut packets at varying places, so the framer has to carry partial
        // ones over.
        for (std::size_t at = 0; at < line.size(); at += 97)
            framer.Feed(std::string_view(line).substr(at, 97), received);

        // The counts still match because an unfinished packet has no ">" of its own: it and the
        // packet after it arrive as one frame.
        QCOMPARE(received.size(), clean.size());
        std::uint64_t swallowed = 0;
        for (std::size_t i = 0; i < clean.size(); ++i) {
            const std::string body = clean[i].substr(1, clean[i].size() - 2);
            if (received[i].starts_with("~noise")) {
                // The swallowed packet is still whole at the end of the frame, with its "<" but
                // without the ">", which the framer removes.
                QVERIFY(received[i].ends_with("<" + body));
                ++swallowed;
            } else {
                QCOMPARE(received[i], body);
            }
        }
        QCOMPARE(swallowed, mixer.Swallowed());
        QVERIFY(swallowed > 0);
        // Even with the NUL bytes gone, the line must exceed the clean packets plus seven bytes,
        // the length of "<~noise", for each swallowed one.
        QVERIFY(line.size() >
                std::accumulate(clean.begin(), clean.end(), std::size_t{0},
                                [](std::size_t n, const std::string& p) { return n + p.size(); }) +
                    swallowed * 7);
    }

    void sameSeedSameNoise() {
        const std::vector<std::string> clean = CleanPackets();
        NoiseMixer first(42);
        NoiseMixer again(42);
        NoiseMixer other(43);
        const std::string line = MixAll(first, clean);
        QCOMPARE(MixAll(again, clean), line);
        // A seed that had no effect would pass the comparison above, so a different seed must give
        // a different line.
        QVERIFY(MixAll(other, clean) != line);
    }
};

QTEST_GUILESS_MAIN(TestSimNoise)
#include "test_sim_noise.moc"
