// The six line lamps of the real window. Transmit and receive with real traffic over a
// pseudo-terminal; the modem lines, which a pseudo-terminal lacks, through a line-state
// source the test sets while the data still flows over the pseudo-terminal.

#include "support/console_fixture.h"

#include "link/qt/com_led.h"
#include "link/qt/com_port.h"
#include "link/qt/line_lamps.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using kavrel::ComLed;
using kavrel::ModemLines;

namespace kavrel {
// What the test may do to the lamps that the program does not: stand in for the modem lines
// and read a lamp's state.
struct LineLampsProbe {
    static void SetSource(LineLamps& lamps, std::unique_ptr<LineStateSource> source) {
        lamps.SetSource(std::move(source));
    }
    static bool IsLit(const ComLed& lamp) { return lamp.lit_; }
};
} // namespace kavrel

namespace {

struct TestLines : kavrel::LineStateSource {
    std::optional<ModemLines> lines = ModemLines{};
    std::optional<ModemLines> Read() override { return lines; }
};

TestLines& DriveLines(ConsoleFixture& console) {
    auto source = std::make_unique<TestLines>();
    TestLines& lines = *source;
    kavrel::LineLampsProbe::SetSource(*console.form().findChild<kavrel::LineLamps*>("LineLamps"),
                                      std::move(source));
    return lines;
}

// CTS, DSR, RLSD, Ring, Tx, Rx as a text of 0 and 1, "000000" when all are dark.
QString Lit(ConsoleFixture& console) {
    QString lit;
    for (const char* name : {"ComLed1", "ComLed2", "ComLed3", "ComLed4", "ComLed5", "ComLed6"})
        lit += kavrel::LineLampsProbe::IsLit(*console.get<ComLed>(name)) ? '1' : '0';
    return lit;
}

} // namespace

class TestLineLamps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modemLinesShownAtTheOpenAndFollowed() {
        ConsoleFixture console;
        TestLines& lines = DriveLines(console);
        lines.lines = ModemLines{true, false, true, false};
        console.openPort();
        QCOMPARE(Lit(console), QStringLiteral("101000"));
        lines.lines = ModemLines{false, true, false, false};
        QTRY_COMPARE(Lit(console), QStringLiteral("010000"));
        lines.lines.reset(); // unreadable lines leave the lamps as they are
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send"); // its pauses let the lines be read again
        QCOMPARE(Lit(console), QStringLiteral("010000"));
    }

    void ringLitForOneSecond() {
        ConsoleFixture console;
        TestLines& lines = DriveLines(console);
        console.openPort();
        QElapsedTimer lit; // started before the ring: the lamp cannot light any earlier
        lit.start();
        lines.lines = ModemLines{false, false, false, true};
        QTRY_COMPARE(Lit(console), QStringLiteral("000100"));
        lines.lines = ModemLines{}; // the indication is over, the lamp keeps its second
        QTRY_COMPARE_WITH_TIMEOUT(Lit(console), QStringLiteral("000000"), 5000);
        QVERIFY2(lit.elapsed() >= 1000, qPrintable(QString::number(lit.elapsed())));
    }

    void ringLineOnAtTheOpenIsNoRing() {
        ConsoleFixture console;
        TestLines& lines = DriveLines(console);
        lines.lines = ModemLines{false, false, false, true};
        console.openPort();
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(Lit(console), QStringLiteral("000000"));
    }

    void transmitAndReceiveLitWhileUnderWay() {
        ConsoleFixture console;
        console.openPort();
        QString duringWrite;
        connect(&console.port(), &kavrel::ComPort::TxStarted, this,
                [&] { duringWrite = Lit(console); });
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
        QCOMPARE(duringWrite, QStringLiteral("000010"));
        QCOMPARE(Lit(console), QStringLiteral("000000"));

        QString whileRead;
        connect(&console.port(), &kavrel::ComPort::Received, this,
                [&] { whileRead = Lit(console); });
        console.peer.write("<X_pos=8;>");
        QTRY_COMPARE(console.lines("Memo"), QStringList{"X_pos=8;"});
        QCOMPARE(whileRead, QStringLiteral("000001"));
        QCOMPARE(Lit(console), QStringLiteral("000000"));
    }

    void darkAtTheCloseAndUnchangedWhileClosed() {
        ConsoleFixture console;
        TestLines& lines = DriveLines(console);
        console.openPort();
        lines.lines = ModemLines{true, true, true, true};
        QTRY_COMPARE(Lit(console), QStringLiteral("111100"));
        QString atClosing;
        connect(&console.port(), &kavrel::ComPort::AfterClose, this,
                [&] { atClosing = Lit(console); });
        console.port().Close();
        QCOMPARE(atClosing, QStringLiteral("000000"));

        lines.lines = ModemLines{true, true, true, false};
        console.peer.write("<X_pos=8;>");
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send"); // "Порт закрыт!!!", and 200 ms of pauses
        QCOMPARE(console.boxes.texts(), QStringList{QString::fromUtf8("Порт закрыт!!!")});
        QCOMPARE(Lit(console), QStringLiteral("000000"));
    }

    // A pseudo-terminal refuses to tell its modem lines: the lamps stay dark, and the refusal
    // neither fails the open nor counts as a lost device.
    void pseudoTerminalWithoutModemLines() {
        ConsoleFixture console;
        console.openPort();
        console.get<QLineEdit>("Edit_Data")->setText("x");
        console.click("Button_Send");
        QCOMPARE(console.peer.readAtLeast(3), QByteArray("<x>"));
        console.peer.write("<X_pos=8;>");
        QTRY_COMPARE(console.lines("Memo"), QStringList{"X_pos=8;"});
        QVERIFY(console.port().Connected());
        QCOMPARE(console.get<QLabel>("Label29")->text(), QStringLiteral("!"));
        QVERIFY(console.boxes.boxes.isEmpty());
        QCOMPARE(Lit(console), QStringLiteral("000000"));
    }
};

QTEST_MAIN(TestLineLamps)
#include "test_line_lamps.moc"
