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

// The controller's answer to "Привет" (in the code page) as a command.
constexpr const char* kRefused = "<ERR unknown command: \xCF\xF0\xE8\xE2\xE5\xF2;>";

Micros Ms(int ms) { return Micros(ms * 1000LL); }

// The differences the replay of Session() finds when the console sends each of sends a
// second after the one before.
QStringList DifferencesOf(const QByteArrayList& sends) {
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
    return got;
}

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
        QCOMPARE(DifferencesOf(sends), differences);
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

    // One command inserted, left out, cut before its ">", or sent with or without a CR LF
    // costs one difference and no other, and every later command is still answered after it
    // is sent. Each row: what the console sends, a second apart; the differences at the end;
    // what went out after each send. A command the record does not have is at first taken for
    // the one the record expects next, so that one's replies go out after it.
    void oneFaultCostsOneDifference_data() {
        QTest::addColumn<QByteArrayList>("sends");
        QTest::addColumn<QStringList>("differences");
        QTest::addColumn<QByteArrayList>("answers");
        const QByteArray setPos = "<X_setPos1200;>", getPos = "<getPos;>",
                         hello = "<\xCF\xF0\xE8\xE2\xE5\xF2;>", setOut = "<setOut3;>",
                         crlf = "\r\n";
        const QByteArray positions = "<X_pos=1200;>", refused = kRefused, inputs = "<In3=1;>";
        QTest::newRow("the same session")
            << QByteArrayList{setPos, getPos, hello + crlf, setOut} << QStringList{}
            << QByteArrayList{"", positions, refused, inputs};
        QTest::newRow("an extra command")
            << QByteArrayList{setPos, getPos, "<RESET;>", hello + crlf, setOut}
            << QStringList{"before 2200.000 ms the console sent \"<RESET;>\", which the record "
                           "does not have"}
            << QByteArrayList{"", positions, refused, "", inputs};
        QTest::newRow("an extra command in one chunk with the next")
            << QByteArrayList{setPos, getPos, "<RESET;>" + hello + crlf, setOut}
            << QStringList{"before 2200.000 ms the console sent \"<RESET;>\", which the record "
                           "does not have"}
            << QByteArrayList{"", positions, refused, inputs};
        QTest::newRow("a command left out")
            << QByteArrayList{setPos, hello + crlf, setOut}
            << QStringList{"at 300.000 ms the console did not send \"<getPos;>\""}
            << QByteArrayList{"", positions + refused, inputs};
        QTest::newRow("a command never closed")
            << QByteArrayList{setPos, "<getPos;", hello + crlf, setOut}
            << QStringList{"at 300.000 ms the console did not send \">\""}
            << QByteArrayList{"", "", positions + refused, inputs};
        QTest::newRow("a CR LF left out")
            << QByteArrayList{setPos, getPos, hello, setOut}
            << QStringList{"at 2200.000 ms the console did not send \"\\x0D\\x0A\""}
            << QByteArrayList{"", positions, "", refused + inputs};
        QTest::newRow("a CR LF added")
            << QByteArrayList{setPos + crlf, getPos, hello + crlf, setOut}
            << QStringList{"at 100.000 ms the record has the console send \"<X_setPos1200;>\", "
                           "it sent \"<X_setPos1200;>\\x0D\\x0A\""}
            << QByteArrayList{"", positions, refused, inputs};
        QTest::newRow("a wrong command")
            << QByteArrayList{setPos, "<getPosition;>", hello + crlf, setOut}
            << QStringList{"at 300.000 ms the record has the console send \"<getPos;>\", it "
                           "sent \"<getPosition;>\""}
            << QByteArrayList{"", positions, refused, inputs};
    }
    void oneFaultCostsOneDifference() {
        QFETCH(QByteArrayList, sends);
        QFETCH(QStringList, differences);
        QFETCH(QByteArrayList, answers);
        Replay replay({
            {0, LineDirection::Event, "open ttyS0 baud 115200 data 8 parity None stop 1 flow None"},
            {100000, kSent, "<X_setPos1200;>"},
            {300000, kSent, "<getPos;>"},
            {301000, kReceived, "<X_pos=1200;>"},
            {2200000, kSent, "<\xCF\xF0\xE8\xE2\xE5\xF2;>\r\n"},
            {2200500, kReceived, kRefused},
            {2500000, kSent, "<setOut3;>"},
            {2500600, kReceived, "<In3=1;>"},
        });
        QByteArrayList got;
        int ms = 0;
        for (const QByteArray& send : sends) {
            ms += 1000;
            replay.Receive(send.toStdString(), Ms(ms));
            std::string out;
            for (int step = 1; step < 1000; ++step)
                out += replay.Due(Ms(ms + step));
            got << QByteArray::fromStdString(out);
        }
        QCOMPARE(got, answers);
        QVERIFY(replay.Done());
        replay.Finish();
        QStringList found;
        for (const std::string& difference : replay.Differences())
            found << QString::fromStdString(difference);
        QCOMPARE(found, differences);
    }

    // Several stray commands cost one difference each, wherever they are.
    void eachStrayCommandCostsOne_data() {
        QTest::addColumn<QByteArrayList>("sends");
        QTest::addColumn<QStringList>("differences");
        QTest::newRow("two extra commands in a row")
            << QByteArrayList{"<getPos;>", "<RESET;>", "<RESET;>", "<setOut1;>"}
            << QStringList{
                   "before 3000.000 ms the console sent \"<RESET;>\", which the record does not "
                   "have",
                   "before 3000.000 ms the console sent \"<RESET;>\", which the record does not "
                   "have"};
        QTest::newRow("an extra command before the first")
            << QByteArrayList{"<RESET;>", "<getPos;>", "<setOut1;>"}
            << QStringList{"before 1000.000 ms the console sent \"<RESET;>\", which the record "
                           "does not have"};
        QTest::newRow("the first command left out")
            << QByteArrayList{"<setOut1;>"}
            << QStringList{"at 1000.000 ms the console did not send \"<getPos;>\""};
        QTest::newRow("an extra and a wrong command")
            << QByteArrayList{"<getPos;>", "<RESET;>", "<setOut2;>"}
            << QStringList{
                   "before 3000.000 ms the console sent \"<RESET;>\", which the record does not "
                   "have",
                   "at 3000.000 ms the record has the console send \"<setOut1;>\", it sent "
                   "\"<setOut2;>\""};
    }
    void eachStrayCommandCostsOne() {
        QFETCH(QByteArrayList, sends);
        QFETCH(QStringList, differences);
        QCOMPARE(DifferencesOf(sends), differences);
    }

    // A console that sends something else altogether, for longer than is aligned, has its
    // commands paired in order with the record's: one difference each, found in linear time.
    void aLongStretchIsPairedInOrder() {
        constexpr int kCommands = 1000;
        std::vector<LineRecordEntry> record;
        std::string sent;
        for (int i = 0; i < kCommands; ++i) {
            record.push_back({1000LL * i, kSent, "<setOut" + std::to_string(i) + ";>"});
            sent += "<getIn" + std::to_string(i) + ";>";
        }
        Replay replay(std::move(record));
        replay.Receive(sent, Ms(0));
        replay.Finish();
        QCOMPARE(replay.Differences().size(), std::size_t(kCommands));
        QCOMPARE(replay.Differences().back(),
                 std::string("at 999.000 ms the record has the console send \"<setOut999;>\", it "
                             "sent \"<getIn999;>\""));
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
