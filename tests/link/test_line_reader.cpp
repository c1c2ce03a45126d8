// The reader's queue over a long day: a line that hands over its bytes a few at a time, as a
// real serial port does, passes many times the queue's bound through the reader, and
// reception never stops. The bound is made small and the reader's pause to gather a quiet
// line's bytes left out so that the day takes milliseconds; the pieces keep the sizes the
// field has, and one row keeps the pause.

#include "link/qt/line_reader.h"
#include "support/pty_peer.h"

#include <QByteArray>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <semaphore>
#include <unistd.h>

namespace {

// The slave side of a pseudo-terminal, opened as the console opens its port.
class SlaveEnd {
public:
    explicit SlaveEnd(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~SlaveEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    SlaveEnd(const SlaveEnd&) = delete;
    SlaveEnd& operator=(const SlaveEnd&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

class TestLineReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void smallPiecesPassTheBoundManyTimes_data() {
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("bound");
        QTest::addColumn<bool>("gathered");
        QTest::newRow("a byte at a time") << 1 << 2048 << false;
        QTest::newRow("a position packet at a time") << 14 << 16 * 1024 << false;
        QTest::newRow("4,000-byte writes") << 4000 << 64 * 1024 << false;
        QTest::newRow("position packets, gathered") << 14 << 1024 << true;
    }
    // Each piece is taken before the next is written, so every piece takes the path of a
    // quiet line; eight times the bound passes through the queue.
    void smallPiecesPassTheBoundManyTimes() {
        QFETCH(int, pieceSize);
        QFETCH(int, bound);
        QFETCH(bool, gathered);
        PtyPeer peer;
        SlaveEnd slave(peer.slavePath());
        QVERIFY(slave.fd() >= 0);
        std::counting_semaphore<> wakes(0);
        kavrel::LineReader reader(
            slave.fd(), [&wakes] { wakes.release(); }, static_cast<std::size_t>(bound),
            gathered ? kavrel::LineDevice::kGather : std::chrono::milliseconds(0));

        const QByteArray piece(pieceSize, 'p');
        const qint64 total = 8LL * bound;
        qint64 received = 0;
        QByteArray bytes;
        while (received < total) {
            peer.write(piece);
            qint64 got = 0;
            while (got < pieceSize) {
                if (reader.Take(bytes, 1 << 20)) {
                    got += bytes.size();
                    continue;
                }
                QVERIFY2(wakes.try_acquire_for(std::chrono::seconds(5)),
                         qPrintable(QStringLiteral("reception stopped after %1 of %2 bytes")
                                        .arg(received + got)
                                        .arg(total)));
            }
            QCOMPARE(got, qint64(pieceSize));
            received += got;
        }
        QVERIFY(!reader.Lost());
    }
};

QTEST_GUILESS_MAIN(TestLineReader)
#include "test_line_reader.moc"
