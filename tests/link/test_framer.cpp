/*
 * Checks how a byte stream is cut into packets framed by < and >. Each data row goes through a
 * fresh framer, which adds finished packets to a vector and keeps unfinished or unframed bytes for
 * the next call. One table passes its batches to Feed one by one, the other passes a single long
 * read to FeedRead. Both end in the same comparison of the packets delivered and the bytes still
 * held, so a row pins down what is dropped as well as what comes out.
 */
#include "link/framer.h"
#include "support/core_probes.h"

#include <QTest>

using namespace kavrel;

namespace {

// The packets delivered, and what waits in the framer afterwards, as the row expects them.
void CompareFramed(const PacketFramer& framer, const std::vector<std::string>& delivered,
                   const QByteArrayList& packets, const QByteArray& pending) {
    QByteArrayList got;
    for (const std::string& packet : delivered)
        got << QByteArray::fromStdString(packet);
    QCOMPARE(got, packets);
    // The view carries its own length, so the copy below passes the size instead of relying on a
    // terminating zero. An empty view matches the QByteArray() of the rows, since Qt compares null
    // and empty byte arrays as equal.
    const std::string_view held = PacketFramerProbe::Pending(framer);
    QCOMPARE(QByteArray(held.data(), static_cast<qsizetype>(held.size())), pending);
}

} // namespace

namespace {

QByteArray Repeated(char c, int count) { return QByteArray(count, c); }

} // namespace

// Qt Test pairs each test with its table by name, feed with feed_data, so the two must be renamed
// together.
class TestFramer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row feeds its batches in order to one framer and compares every packet delivered
    // and what waits in the buffer at the end.
    void feed_data() {
        QTest::addColumn<QByteArrayList>("batches");
        QTest::addColumn<QByteArrayList>("packets");
        QTest::addColumn<QByteArray>("pending");

        // The opening < counts towards the limit: 1 + 1022 bytes stay held, while 1 + 1023 make
        // 1024 and are dropped. The two values sit on either side of that edge.
        const QByteArray held1023 = "<" + Repeated('a', 1022);
        const QByteArray held1024 = "<" + Repeated('a', 1023);

        QTest::newRow("bytes before a start dropped, bytes after a packet wait")
            << QByteArrayList{"abc<X_pos=1;>def"} << QByteArrayList{"X_pos=1;"}
            << QByteArray("def");
        QTest::newRow("waiting bytes dropped when the next start arrives")
            << QByteArrayList{"abc<X_pos=1;>def", "<Y_pos=2;>"}
            << QByteArrayList{"X_pos=1;", "Y_pos=2;"} << QByteArray();
        QTest::newRow("a further start inside a packet is an ordinary character")
            << QByteArrayList{"<X_pos=<1;>"} << QByteArrayList{"X_pos=<1;"} << QByteArray();
        QTest::newRow("three packets in one batch, in order")
            << QByteArrayList{"<In1=1;><X_pos=5;>\r\n<GET_ALL_OK;>"}
            << QByteArrayList{"In1=1;", "X_pos=5;", "GET_ALL_OK;"} << QByteArray();
        // A list with one empty element means that one empty packet was delivered; an empty list
        // would mean none.
        QTest::newRow("empty packet") << QByteArrayList{"<>"} << QByteArrayList{""} << QByteArray();
        QTest::newRow("stop outside a packet is dropped or waits")
            << QByteArrayList{"x>y<a>>"} << QByteArrayList{"a"} << QByteArray(">");
        QTest::newRow("blanks inside the frame are delivered")
            << QByteArrayList{"< X_pos=1 ;\r\n>"} << QByteArrayList{" X_pos=1 ;\r\n"}
            << QByteArray();
        QTest::newRow("Cyrillic bytes pass unchanged")
            << QByteArrayList{"<\xCE\xEA>"} << QByteArrayList{"\xCE\xEA"} << QByteArray();
        // The first two batches leave <X_p and then <X_pos=1 held, and the third completes the
        // packet.
        QTest::newRow("packet split across batches, as over a close and reopen")
            << QByteArrayList{"<X_p", "os=1", ";>"} << QByteArrayList{"X_pos=1;"} << QByteArray();
        QTest::newRow("start alone at the end of a batch")
            << QByteArrayList{"ab<", "cd>"} << QByteArrayList{"cd"} << QByteArray();
        QTest::newRow("unfinished packet waits with the next start")
            << QByteArrayList{"<a><b"} << QByteArrayList{"a"} << QByteArray("<b");
        QTest::newRow("1023 characters held wait")
            << QByteArrayList{held1023} << QByteArrayList{} << held1023;
        QTest::newRow("1023 characters held, then completed")
            << QByteArrayList{held1023, ">"} << QByteArrayList{Repeated('a', 1022)} << QByteArray();
        QTest::newRow("unfinished packet dropped once 1024 are held")
            << QByteArrayList{held1024, "b>"} << QByteArrayList{} << QByteArray("b>");
        QTest::newRow("framing resumes at the next start after the drop")
            << QByteArrayList{held1024, "b>", "<c>"} << QByteArrayList{"c"} << QByteArray();
        // After the second batch 1 + 1000 + 100 = 1101 bytes are held and dropped, start included,
        // so z> arrives outside a packet and waits.
        QTest::newRow("unfinished packet growing past the limit over batches")
            << QByteArrayList{"<" + Repeated('a', 1000), Repeated('a', 100), "z>"}
            << QByteArrayList{} << QByteArray("z>");
        QTest::newRow("unframed bytes dropped once 1024 are held")
            << QByteArrayList{Repeated('x', 1000), Repeated('x', 24)} << QByteArrayList{}
            << QByteArray();
        QTest::newRow("limit counts what is left after the batch's packets")
            << QByteArrayList{"<a>" + held1024} << QByteArrayList{"a"} << QByteArray();
        QTest::newRow("complete packet delivered whatever its length")
            << QByteArrayList{"<" + Repeated('a', 5000) + ">"}
            << QByteArrayList{Repeated('a', 5000)} << QByteArray();
        // The 1001 bytes held after the first batch are under the limit. The second batch brings
        // the stop with it, so the packet is complete before the limit is applied to what is left.
        QTest::newRow("long packet completed by a later batch under the limit")
            << QByteArrayList{"<" + Repeated('a', 1000), Repeated('a', 3000) + ">"}
            << QByteArrayList{Repeated('a', 4000)} << QByteArray();
        QTest::newRow("long packet followed by an unfinished one")
            << QByteArrayList{"<" + Repeated('a', 2000) + "><b"}
            << QByteArrayList{Repeated('a', 2000)} << QByteArray("<b");
    }
    void feed() {
        QFETCH(QByteArrayList, batches);
        QFETCH(QByteArrayList, packets);
        QFETCH(QByteArray, pending);

        PacketFramer framer;
        std::vector<std::string> delivered;
        // The batches must stay separate calls, because the limit applies at the end of each one:
        // held1024 and b> joined into one batch would deliver a packet instead of dropping it.
        for (const QByteArray& batch : batches)
            framer.Feed(std::string_view(batch.constData(), batch.size()), delivered);

        CompareFramed(framer, delivered, packets, pending);
    }

    // One read from the port brings any number of bytes (reads wait while a command is being
    // written); it is framed as the designed input queue of 1024 bytes would hand it over.
    void feedRead_data() {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArrayList>("packets");
        QTest::addColumn<QByteArray>("pending");

        QTest::newRow("packet of 1024 bytes with its frame in one read")
            << "<" + Repeated('a', 1022) + ">" << QByteArrayList{Repeated('a', 1022)}
            << QByteArray();
        // The first 1024 bytes and the next 1024 are dropped in turn. The last 964 begin with 953
        // letters and the stop, which the start of the second packet discards.
        QTest::newRow("packet longer than the limit dropped, the next one delivered")
            << "<" + Repeated('a', 3000) + "><X_pos=1;>" << QByteArrayList{"X_pos=1;"}
            << QByteArray();
        // Of 5002 bytes, four batches of 1024 are dropped, which leaves 5002 - 4096 = 906: 905
        // letters and the stop.
        QTest::newRow("packet of 5000 bytes in one read: only its tail waits")
            << "<" + Repeated('a', 5000) + ">" << QByteArrayList{} << Repeated('a', 905) + ">";
        QTest::newRow("unfinished packet of 1025 bytes: its first 1024 dropped")
            << "<" + Repeated('a', 1024) << QByteArrayList{} << QByteArray("a");
        // The first batch ends after 1000 + 1 + 23 bytes. The start has already discarded the 1000
        // before it, so 24 are held and the packet survives the cut.
        QTest::newRow("short packet across the cut between two batches")
            << Repeated('x', 1000) + "<" + Repeated('b', 100) + ">"
            << QByteArrayList{Repeated('b', 100)} << QByteArray();
        // Each frame is 10 bytes, so the cuts at 1024 and 2048 fall inside a packet, after 4 and 8
        // of its bytes.
        QTest::newRow("many short packets in a long read")
            << QByteArray("<X_pos=1;>").repeated(300) << QByteArrayList(300, "X_pos=1;")
            << QByteArray();
    }
    void feedRead() {
        QFETCH(QByteArray, read);
        QFETCH(QByteArrayList, packets);
        QFETCH(QByteArray, pending);

        PacketFramer framer;
        std::vector<std::string> delivered;
        framer.FeedRead(std::string_view(read.constData(), read.size()), delivered);

        CompareFramed(framer, delivered, packets, pending);
    }
};

QTEST_APPLESS_MAIN(TestFramer)
#include "test_framer.moc"
