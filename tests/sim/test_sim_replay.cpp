// The replay's comparison and timing, driven directly: a record, then what the console sends
// and when, and what goes out when, and the differences kept.

#include "sim/replay.h"

#include <QTest>

using namespace kavrel;
using namespace kavrel::sim;

namespace {

constexpr auto kSent = LineDirection::Sent;
constexpr auto kReceived = LineDirection::Received;

// A short session: a command at 1 s, its reply 40 ms later in two chunks, a second command at
// 3 s with a reply 10 ms later.
std::vector<LineRecordEntry> Session() {
    return {
        {0, LineDirection::Event, "open ttyS0 baud 115200 data 8 parity None stop 1 flow None"},
        {1000000, kSent, "<getPos;>"},
        {1040000, kReceived, "<X_pos=1;>"},
        {1041000, kReceived, "<Y_pos=2;>"},
        {3000000, kSent, "<setOut1;>"},
        {3010000, kReceived, "<In1=1;>"},
    };
}

Micros Ms(int ms) { return Micros(ms * 1000LL); }

} // namespace

class TestSimReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The replies go out as long after the console's command as they came after it in the
    // record, however late the console sends it.
    void repliesKeepTheirDelayAfterTheCommand() {
        Replay replay(Session());
        QCOMPARE(replay.NextDue(), std::optional<Micros>());
        replay.Receive("<getP", Ms(5000));
        QCOMPARE(replay.NextDue(), std::optional<Micros>()); // still waits for the rest
        replay.Receive("os;>", Ms(5100));
        QCOMPARE(replay.NextDue(), std::optional<Micros>(Ms(5140)));
        QCOMPARE(replay.Due(Ms(5139)), std::string());
        QCOMPARE(replay.Due(Ms(5140)), std::string("<X_pos=1;>"));
        QCOMPARE(replay.Due(Ms(6000)), std::string("<Y_pos=2;>"));
        QCOMPARE(replay.ExpectedAt(), std::optional<Micros>(Ms(5100 + 2000)));
        replay.Receive("<setOut1;>", Ms(7000));
        QCOMPARE(replay.Due(Ms(7010)), std::string("<In1=1;>"));
        QVERIFY(replay.Done());
        replay.Finish();
        QCOMPARE(replay.Differences(), std::vector<std::string>());
    }

    // Each row: what the console sends (all at once, after the replies due), and the
    // differences at the end.
    void differences_data() {
        QTest::addColumn<QByteArrayList>("sends");
        QTest::addColumn<QStringList>("differences");
        QTest::newRow("the same session")
            << QByteArrayList{"<getPos;>", "<setOut1;>"} << QStringList{};
        QTest::newRow("commands in other chunks")
            << QByteArrayList{"<get", "Pos;><set", "Out1;>"} << QStringList{};
        QTest::newRow("another command")
            << QByteArrayList{"<getPos;>", "<setOut2;>"}
            << QStringList{"at 3000.000 ms the record has the console send \"<setOut1;>\", it "
                           "sent \"<setOut2;>\""};
        QTest::newRow("a command missing")
            << QByteArrayList{"<getPos;>"}
            << QStringList{"at 3000.000 ms the console did not send \"<setOut1;>\""};
        QTest::newRow("a command cut short")
            << QByteArrayList{"<getPos;>", "<setOu"}
            << QStringList{"at 3000.000 ms the console did not send \"t1;>\""};
        QTest::newRow("a command beyond the record")
            << QByteArrayList{"<getPos;>", "<setOut1;>", "<RESET;>\r\n"}
            << QStringList{"after the end of the record the console sent \"<RESET;>\\x0D\\x0A\""};
    }
    void differences() {
        QFETCH(QByteArrayList, sends);
        QFETCH(QStringList, differences);
        Replay replay(Session());
        int ms = 0;
        for (const QByteArray& send : sends) {
            ms += 1000;
            replay.Due(Ms(ms));
            replay.Receive(send.toStdString(), Ms(ms));
        }
        replay.Due(Ms(ms + 1000));
        replay.Finish();
        QStringList got;
        for (const std::string& difference : replay.Differences())
            got << QString::fromStdString(difference);
        QCOMPARE(got, differences);
    }

    // The console may start long after the simulator: the record's times count from its
    // first command, and nothing is expected of it by a time before that.
    void waitsForTheFirstCommand() {
        Replay replay(Session());
        QCOMPARE(replay.ExpectedAt(), std::optional<Micros>());
        QCOMPARE(replay.Due(Ms(60000)), std::string());
        replay.Receive("<getPos;>", Ms(60000));
        QCOMPARE(replay.Due(Ms(60040)), std::string("<X_pos=1;>"));
        QCOMPARE(replay.Due(Ms(60041)), std::string("<Y_pos=2;>"));
        QCOMPARE(replay.ExpectedAt(), std::optional<Micros>(Ms(62000)));
        replay.Receive("<setOut1;>", Ms(62500));
        QCOMPARE(replay.Due(Ms(62510)), std::string("<In1=1;>"));
        replay.Finish();
        QCOMPARE(replay.Differences(), std::vector<std::string>());
    }

    // A wrong command costs only its own frame: the console's next command is still compared
    // and answered, however the line chunked the two.
    void aWrongFrameDropsOnlyItself_data() {
        QTest::addColumn<QByteArrayList>("sends");
        QTest::addColumn<QStringList>("differences");
        const QStringList wrongOutput{"at 1000.000 ms the record has the console send "
                                      "\"<setOut1;>\", it sent \"<setOut2;>\""};
        QTest::newRow("in one chunk") << QByteArrayList{"<setOut2;><RESET;>"} << wrongOutput;
        QTest::newRow("the wrong frame split")
            << QByteArrayList{"<setOut2", ";><RES", "ET;>"} << wrongOutput;
        QTest::newRow("wrong from the first byte")
            << QByteArrayList{"X_setPos1;", "><RESET;>"}
            << QStringList{"at 1000.000 ms the record has the console send \"<setOut1;>\", it "
                           "sent \"X_setPos1;>\""};
    }
    void aWrongFrameDropsOnlyItself() {
        QFETCH(QByteArrayList, sends);
        QFETCH(QStringList, differences);
        Replay replay({{1000000, kSent, "<setOut1;>"},
                       {2000000, kSent, "<RESET;>"},
                       {2010000, kReceived, "<In1=0;>"}});
        for (const QByteArray& send : sends)
            replay.Receive(send.toStdString(), Ms(1000));
        QCOMPARE(replay.Due(Ms(1010)), std::string("<In1=0;>"));
        replay.Finish();
        QStringList got;
        for (const std::string& difference : replay.Differences())
            got << QString::fromStdString(difference);
        QCOMPARE(got, differences);
    }

    // Replies before the first command count from the start of the replay.
    void repliesBeforeAnyCommand() {
        Replay replay({{200000, kReceived, "<In1=1;>"}, {300000, kReceived, "<In2=1;>"}});
        QCOMPARE(replay.NextDue(), std::optional<Micros>(Ms(200)));
        QCOMPARE(replay.Due(Ms(300)), std::string("<In1=1;><In2=1;>"));
        QVERIFY(replay.Done());
    }
};

QTEST_APPLESS_MAIN(TestSimReplay)
#include "test_sim_replay.moc"
