// Received packets at the real window over a real pseudo-terminal: the two logs, the
// bracketing after a request, positions in length units, input boxes, and failed packets.

#include "support/console_fixture.h"

#include "axes/axis_table.h"
#include "axes/param_file.h"
#include "base/qt/qt_text.h"
#include "console/receive_log_view.h"
#include "link/qt/com_port.h"
#include "support/port_probe.h"
#include "support/received_bytes.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
QStringList Bracket(const QString& packet) { return {"---Beg----", packet, "----End----"}; }

// Writes copies of packet to the line until it holds no more, or kMaxFloodCopies were
// written (the port's reader thread drains the line meanwhile, into a queue far larger than
// the line's), from this thread, so that the window handles none of them meanwhile; a copy
// that went out in part is finished. Returns the number of copies. The flood is many times
// what the window takes in one pass of its budget, however fast the machine.
constexpr int kMaxFloodCopies = 1000000;
constexpr int kCopiesPerWrite = 1000;
int QueueFlood(PtyPeer& peer, const QByteArray& packet) {
    const QByteArray copies = packet.repeated(kCopiesPerWrite);
    for (int count = 0;; count += kCopiesPerWrite) {
        if (count == kMaxFloodCopies) return count;
        const ssize_t n = ::write(peer.masterFd(), copies.constData(), size_t(copies.size()));
        if (n == copies.size()) continue;
        if (n <= 0) return count;
        const qsizetype whole = n / packet.size();
        const qsizetype part = n % packet.size();
        if (part == 0) return count + int(whole);
        peer.write(packet.mid(part));
        return count + int(whole) + 1;
    }
}

} // namespace

class TestFormReplies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void positionRequestBracketsTheNextPacketOnly() {
        ConsoleFixture console;
        console.openPort();
        console.click("But_getPos");
        console.peer.write("< X_pos=400; >");
        QTRY_COMPARE(console.lines("Memo1"), Bracket(" X_pos=400; "));
        console.peer.write("<Y_pos=800;>");
        QTRY_COMPARE(console.lines("Memo"), (QStringList{"X_pos=400;", "Y_pos=800;"}));
        QCOMPARE(console.lines("Memo1"), Bracket(" X_pos=400; "));
        QCOMPARE(console.get<QLineEdit>("Edit46")->text(),
                 QStringLiteral("0.5")); // 4000 pulses per 5
        QCOMPARE(console.get<QLineEdit>("Edit47")->text(), QStringLiteral("1"));
    }

    // "Show all" brackets the first packet received during its pauses and the first one after
    // it has returned.
    void stateRequestBracketsDuringAndAfter() {
        ConsoleFixture console;
        console.openPort();
        QObject::connect(
            &console.port(), &kavrel::ComPort::TxEmpty, &console.form(),
            [&console] { console.peer.write("<during;>"); }, Qt::SingleShotConnection);
        console.click("But_GET_ALL");
        console.peer.write("<after;><later;>");
        QTRY_COMPARE(console.lines("Memo").size(), 3);
        QCOMPARE(console.lines("Memo1"),
                 QStringList{"<GET_ALL;>"} + Bracket("during;") + Bracket("after;"));
    }

    void requestThatMetAClosedPortBracketsAfterOpening() {
        ConsoleFixture console;
        console.click("But_getPos");
        QCOMPARE(console.boxes.texts(), QStringList{QString::fromUtf8("Порт закрыт!!!")});
        console.openPort();
        console.peer.write("<Z_pos=-800;>");
        QTRY_COMPARE(console.lines("Memo1"), Bracket("Z_pos=-800;"));
        QCOMPARE(console.get<QLineEdit>("Edit48")->text(), QStringLiteral("-1"));
    }

    void badPositionThenGoodOne() {
        ConsoleFixture console;
        console.openPort();
        console.peer.write("<X_pos=1;Y_pos=2;><Y_pos=400;>");
        QTRY_COMPARE(console.get<QLineEdit>("Edit47")->text(), QStringLiteral("0.5"));
        QCOMPARE(console.get<QLineEdit>("Edit46")->text(), QStringLiteral("1Y_pos=2"));
        auto* box = console.form().findChild<QMessageBox*>("PacketErrorBox");
        QVERIFY(box);
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(), QStringLiteral("'1Y_pos=2' is not a valid integer value."));
        QCOMPARE(box->windowTitle(), QStringLiteral("Zuvo 5 Zizo Kavrel"));
        QVERIFY(console.port().Connected());
    }

    // A stream of bad packets shows one box, reused for the newest failure, and reception goes on.
    void streamOfBadPacketsReusesOneBox() {
        ConsoleFixture console;
        console.openPort();
        for (int i = 0; i < 50; ++i)
            console.peer.write("<A_pos=q" + QByteArray::number(i) +
                               ";>"); // not a number, in any base
        console.peer.write("<A_pos=4000;>");
        QTRY_COMPARE(console.get<QLineEdit>("Edit49")->text(), QStringLiteral("5"));
        QCOMPARE(console.form().findChildren<QMessageBox*>().size(), 1);
        QCOMPARE(console.lines("Memo").size(), 51);
    }

    void inputReport() {
        ConsoleFixture console;
        console.openPort();
        console.get<QCheckBox>("CheckBox5")->setChecked(true);
        console.peer.write("<In1=1;In2=0;In16=1;>");
        QTRY_VERIFY(console.get<QCheckBox>("CheckBox16")->isChecked());
        QVERIFY(console.get<QCheckBox>("CheckBox1")->isChecked());
        QVERIFY(!console.get<QCheckBox>("CheckBox2")->isChecked());
        QVERIFY(console.get<QCheckBox>("CheckBox5")->isChecked()); // not named: unchanged
        QCOMPARE(console.lines("Memo"), (QStringList{"In1=1;In2=0;In16=1;", "In_16"}));
    }

    // A flood queued on the line faster than the window shows it reaches the receive log in
    // slices, and the window handles its other events between them. The window shows at most
    // 20,000 lines in one go, so the flood must be longer than that.
    void floodIsShownInSlices() {
        ConsoleFixture console;
        console.openPort();
        auto* log = console.form().findChild<kavrel::ReceiveLogView*>("Memo");
        QList<qsizetype> appends;  // the log's line count after each append
        qsizetype answeredAt = -1; // the line count when a call queued at the first append ran
        QObject::connect(log->verticalScrollBar(), &QScrollBar::rangeChanged, log, [&] {
            if (!appends.isEmpty() && appends.last() == log->lineCount()) return;
            appends << log->lineCount();
            if (appends.size() == 1)
                QMetaObject::invokeMethod(
                    log, [&] { answeredAt = log->lineCount(); }, Qt::QueuedConnection);
        });
        const int packets = QueueFlood(console.peer, "<1>");
        if (packets <= 20000) QSKIP("this pseudo-terminal holds too few packets to make a flood");
        QTRY_COMPARE(log->lineCount(), qsizetype(packets));
        QVERIFY2(appends.size() > 1, qPrintable(QString("one append of %1 lines").arg(packets)));
        QVERIFY2(answeredAt >= appends.first() && answeredAt < packets,
                 qPrintable(QString("answered at %1 of %2 lines").arg(answeredAt).arg(packets)));
        QCOMPARE(log->line(packets - 1), QStringLiteral("1"));
    }

    // The port's reader drains the line while the window's thread is busy elsewhere; what it
    // read and the window had not taken when the port closed goes with the port's input queue,
    // so after the reopen the window gets the new bytes only.
    void readsBeforeACloseNeverFollowTheReopen() {
        ConsoleFixture console;
        console.openPort();
        const QByteArray flood = QByteArray("<1>").repeated(100000);
        qsizetype written = 0;
        int waiting = -1; // bytes in the line's input queue
        const QDeadlineTimer deadline(10000);
        // No event is handled here, so only the reader can empty the line.
        while ((written < flood.size() || waiting != 0) && !deadline.hasExpired()) {
            const ssize_t n = ::write(console.peer.masterFd(), flood.constData() + written,
                                      size_t(flood.size() - written));
            if (n > 0) written += n;
            if (::ioctl(static_cast<int>(kavrel::ComPortProbe::Handle(console.port())), FIONREAD,
                        &waiting) != 0)
                waiting = -1;
            pollfd out{console.peer.masterFd(), POLLOUT, 0};
            if (n <= 0) ::poll(&out, 1, 10);
        }
        QCOMPARE(written, flood.size());
        QCOMPARE(waiting, 0);
        console.port().Close();
        console.openPort();
        console.peer.write("<2>");
        QTRY_COMPARE(console.lines("Memo"), QStringList{"2"});
    }

    // The part of a packet received before the port closes is dropped with the close, so it
    // never joins the bytes of the next session into a packet the controller never sent (a
    // made-up position here); the next whole packet is read as usual.
    void unfinishedPacketDroppedWithTheClose_data() {
        QTest::addColumn<bool>("deviceLost"); // else "Close" is pressed
        QTest::newRow("Close pressed") << false;
        QTest::newRow("device lost and another opened") << true;
    }
    void unfinishedPacketDroppedWithTheClose() {
        QFETCH(bool, deviceLost);
        ConsoleFixture console;
        console.openPort();
        QSignalSpy received(&console.port(), &kavrel::ComPort::Received);
        console.peer.write("<Y_pos=123");
        QTRY_COMPARE(Joined(received), QByteArray("<Y_pos=123")); // the window has read it
        PtyPeer other;
        if (deviceLost) {
            console.peer.closeMaster();
            QTRY_VERIFY(!console.port().Connected());
            console.usePort(other.slavePath());
        } else {
            console.click("Button_Open"); // closes after its pause
            QVERIFY(!console.port().Connected());
        }
        console.openPort();
        PtyPeer& peer = deviceLost ? other : console.peer;
        peer.write("456;><Z_pos=8;>");
        QTRY_COMPARE(console.lines("Memo"), QStringList{"Z_pos=8;"});
        QCOMPARE(console.get<QLineEdit>("Edit47")->text(), QString());
    }

    // A dense flood read at once (empty packets, 32,768 in 64 KiB) reaches the window in
    // slices of at most 4096 bytes, and the receive log takes at most 20,000 lines at a time,
    // so that clicks and repaints get their turn between them; nothing is lost.
    void denseFloodIsShownInBoundedSlices() {
        ConsoleFixture console;
        console.openPort();
        auto* memo = console.get<kavrel::ReceiveLogView>("Memo");
        QSignalSpy received(&console.port(), &kavrel::ComPort::Received);
        qsizetype biggestStep = 0;
        qsizetype lastCount = 0;
        QObject::connect(memo->verticalScrollBar(), &QScrollBar::rangeChanged, memo, [&, memo] {
            biggestStep = std::max(biggestStep, memo->lineCount() - lastCount);
            lastCount = memo->lineCount();
        });
        QByteArray flood;
        for (int i = 0; i < 32768; ++i)
            flood += "<>";
        console.peer.write(flood);
        QTRY_COMPARE_WITH_TIMEOUT(memo->lineCount(), qsizetype(32768), 20000);
        for (const QList<QVariant>& signal : received)
            QVERIFY(signal.at(0).toByteArray().size() <= 4096);
        QVERIFY2(biggestStep <= 20000, qPrintable(QString::number(biggestStep)));
    }

    // A field the program fills shows the start of its text, so a long value is read from its
    // first digit: the cursor, and with it the part of the text shown, stands at the start.
    void programFilledFieldShowsItsStart_data() {
        QTest::addColumn<QByteArray>("parameterFile");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        const QByteArray thirds = SampleParameterFile()
                                      .replace("X_IMP=4000", "X_IMP=3")
                                      .replace("X_length=5", "X_length=7");
        const QString point = QChar::fromLatin1(kavrel::LocaleDecimalSeparator());
        QTest::newRow("long position from a reply")
            << thirds << QByteArray("<X_pos=1;>") << "Edit46"
            << "2" + point + "33333333333333";
        QTest::newRow("raw text of a position that failed")
            << SampleParameterFile() << QByteArray("<Y_pos=123456789012345;>") << "Edit47"
            << "123456789012345";
        QTest::newRow("missing key at a first start")
            << QByteArray() << QByteArray() << "Edit19"
            << kavrel::FromCp1251(kavrel::MissingParamText(
                   "MAIN", kavrel::ParamName(kavrel::Axis::X, kavrel::AxisRow(1))));
    }
    void programFilledFieldShowsItsStart() {
        QFETCH(QByteArray, parameterFile);
        QFETCH(QByteArray, packet);
        QFETCH(QString, field);
        QFETCH(QString, text);
        ConsoleFixture console{parameterFile};
        auto* edit = console.get<QLineEdit>(qPrintable(field));
        if (!packet.isEmpty()) {
            console.openPort();
            console.peer.write(packet);
        }
        QTRY_COMPARE(edit->text(), text);
        QVERIFY(edit->fontMetrics().horizontalAdvance(text) > edit->width()); // it does not fit
        QCOMPARE(edit->cursorPosition(), 0);
    }
};

QTEST_MAIN(TestFormReplies)
#include "test_form_replies.moc"
