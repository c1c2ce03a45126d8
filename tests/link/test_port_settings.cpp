/*
 * Checks the pure rules around a port's settings: the device path a port name stands for, the
 * texts of the setting lists in both directions, the flow control texts, and the time limit of a
 * write. Most tests are a pair of slots, where the _data slot fills a table and its partner runs
 * once per row, builds its input from the row and compares one or two results. The flow control
 * tests share the helper Flow and three constants made with it, which serve as input in one table
 * and as expected result in the other. No port is opened, and the rows do not depend on each
 * other.
 */
#include "link/port_settings.h"

#include <QTest>

using namespace kavrel;

// A type needs this to be a column of a test table, where values are kept as QVariant. The macro
// specializes a Qt template, so it stands outside namespace kavrel and takes the full type names.
Q_DECLARE_METATYPE(kavrel::FlowControl)
Q_DECLARE_METATYPE(kavrel::FlowControlKind)
Q_DECLARE_METATYPE(kavrel::StopBits)
Q_DECLARE_METATYPE(kavrel::Parity)

namespace kavrel {

// QCOMPARE calls this to print both values when two FlowControl differ. It is found by
// argument-dependent lookup, so it has to stay in the namespace of FlowControl.
char* toString(const FlowControl& flow) {
    // The UTF-8 bytes are a temporary that dies with this statement, so the text must be copied.
    // qstrdup allocates the copy with new[], and QtTest frees it with delete[].
    return qstrdup(QStringLiteral("dtr %1 rts %2 outCts %3 outDsr %4 xonOut %5 xonIn %6")
                       .arg(int(flow.dtr))
                       .arg(int(flow.rts))
                       .arg(flow.outCts)
                       .arg(flow.outDsr)
                       .arg(flow.xonXoffOut)
                       .arg(flow.xonXoffIn)
                       .toUtf8()
                       .constData());
}

} // namespace kavrel

namespace {

// The four leading parameters are those that decide the flow control text. DTR and DSR take no
// part in it, so they come last with defaults, and only the rows that prove this pass them.
FlowControl Flow(RtsControl rts, bool outCts, bool xonOut, bool xonIn,
                 DtrControl dtr = DtrControl::Enable, bool outDsr = false) {
    FlowControl flow;
    flow.dtr = dtr;
    flow.rts = rts;
    flow.outCts = outCts;
    flow.outDsr = outDsr;
    flow.xonXoffOut = xonOut;
    flow.xonXoffIn = xonIn;
    return flow;
}

// These are the exact field values behind the three names. Changing one moves both the expected
// text in flowControlText and the expected result in applyFlowControlText.
const FlowControl kHardware = Flow(RtsControl::Handshake, true, false, false);
const FlowControl kSoftware = Flow(RtsControl::Disable, false, true, true);
const FlowControl kNone = Flow(RtsControl::Disable, false, false, false);

} // namespace

class TestPortSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The port naming rule: a name with "/" is the path, any other is a name in /dev. On
    // Windows every name is a device name, opened in the device namespace (so that COM10 and
    // above open too).
    void devicePathOfPortName_data() {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<bool>("isPath");
        QTest::addColumn<QByteArray>("device");
#ifdef _WIN32
        // Without the C++ escapes the expected path is \\.\COM4.
        QTest::newRow("the designed name")
            << QByteArray("COM4") << false << QByteArray("\\\\.\\COM4");
        QTest::newRow("a two-digit number")
            << QByteArray("COM12") << false << QByteArray("\\\\.\\COM12");
        // A slash does not make a path on Windows: the prefix is added all the same and isPath
        // stays false.
        QTest::newRow("a name with a slash")
            << QByteArray("demo/ttyKAVREL") << false << QByteArray("\\\\.\\demo/ttyKAVREL");
#else
        QTest::newRow("a name") << QByteArray("ttyUSB0") << false << QByteArray("/dev/ttyUSB0");
        QTest::newRow("the designed name")
            << QByteArray("COM4") << false << QByteArray("/dev/COM4");
        // The prefix is put before the name without a check for emptiness, so the result is a
        // folder and not an error.
        QTest::newRow("an empty name is the folder /dev/")
            << QByteArray() << false << QByteArray("/dev/");
        QTest::newRow("a stable name")
            << QByteArray("/dev/serial/by-id/usb-FTDI-if00-port0") << true
            << QByteArray("/dev/serial/by-id/usb-FTDI-if00-port0");
        // A slash anywhere in the name is enough, not just a leading one, and the path is passed
        // on unchanged, not made absolute.
        QTest::newRow("a relative path")
            << QByteArray("demo/ttyKAVREL") << true << QByteArray("demo/ttyKAVREL");
#endif
    }
    void devicePathOfPortName() {
        QFETCH(QByteArray, port);
        QFETCH(bool, isPath);
        QFETCH(QByteArray, device);
        QCOMPARE(PortNameIsPath(port.toStdString()), isPath);
        QCOMPARE(QByteArray::fromStdString(DevicePath(port.toStdString())), device);
    }

    void valueOfText_data() {
        QTest::addColumn<QByteArray>("text");
        // The -1 comes from value_or in the test, so kCustomBaudRate must differ from it for the
        // rows to tell a match from a miss.
        QTest::addColumn<int>("baudRate"); // -1: not in the list
        QTest::newRow("listed rate") << QByteArray("115200") << 115200;
        QTest::newRow("Custom as listed") << QByteArray("Custom") << kCustomBaudRate;
        QTest::newRow("Custom in lower case") << QByteArray("custom") << kCustomBaudRate;
        QTest::newRow("Custom in upper case") << QByteArray("CUSTOM") << kCustomBaudRate;
        // One off a listed rate must give no value; the text is neither parsed as a number nor
        // rounded to the nearest entry.
        QTest::newRow("unlisted rate") << QByteArray("115201") << -1;
        QTest::newRow("blank before a rate is not trimmed") << QByteArray(" 9600") << -1;
        QTest::newRow("empty text") << QByteArray() << -1;
    }
    void valueOfText() {
        QFETCH(QByteArray, text);
        QFETCH(int, baudRate);
        // The view is built with an explicit length and points into the fetched array, which
        // outlives the call.
        QCOMPARE(
            ValueOf(kBaudRateTexts, std::string_view(text.constData(), text.size())).value_or(-1),
            baudRate);
    }

    void textOfValue() {
        QCOMPARE(TextOf(kStopBitsTexts, StopBits::OnePointFive), std::string_view("1.5"));
        QCOMPARE(TextOf(kParityTexts, Parity::Space), std::string_view("Space"));
        // A value that is not in the list gives an empty view, not the number as text.
        QCOMPARE(TextOf(kBaudRateTexts, 12345), std::string_view());
    }

    void flowControlText_data() {
        QTest::addColumn<FlowControl>("flow");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("designed settings") << FlowControl{} << QByteArray("None");
        QTest::newRow("RTS handshake, CTS, no XON/XOFF") << kHardware << QByteArray("Hardware");
        QTest::newRow("XON/XOFF both ways") << kSoftware << QByteArray("Software");
        // DTR is off here and still the text is None. The next row does the same for DTR handshake
        // and DSR flow with Hardware.
        QTest::newRow("DTR off takes no part")
            << Flow(RtsControl::Disable, false, false, false, DtrControl::Disable)
            << QByteArray("None");
        QTest::newRow("DTR handshake and DSR flow take no part")
            << Flow(RtsControl::Handshake, true, false, false, DtrControl::Handshake, true)
            << QByteArray("Hardware");
        // None needs RTS to be Disable exactly: RTS held on without any handshake is already
        // Custom.
        QTest::newRow("RTS on is none of the three")
            << Flow(RtsControl::Enable, false, false, false) << QByteArray("Custom");
        QTest::newRow("RTS toggle is none of the three")
            << Flow(RtsControl::Toggle, false, false, false) << QByteArray("Custom");
        // Hardware needs both halves, RTS handshake and CTS flow. This row and the next each leave
        // one out.
        QTest::newRow("RTS handshake without CTS")
            << Flow(RtsControl::Handshake, false, false, false) << QByteArray("Custom");
        QTest::newRow("CTS flow with RTS off")
            << Flow(RtsControl::Disable, true, false, false) << QByteArray("Custom");
        QTest::newRow("hardware with XON/XOFF as well")
            << Flow(RtsControl::Handshake, true, true, true) << QByteArray("Custom");
        // Software needs XON/XOFF in both directions, so either one alone is Custom.
        QTest::newRow("XON/XOFF on output only")
            << Flow(RtsControl::Disable, false, true, false) << QByteArray("Custom");
        QTest::newRow("XON/XOFF on input only")
            << Flow(RtsControl::Disable, false, false, true) << QByteArray("Custom");
    }
    void flowControlText() {
        QFETCH(FlowControl, flow);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray(FlowControlText(flow).data(), FlowControlText(flow).size()), text);
    }

    void applyFlowControlText_data() {
        QTest::addColumn<FlowControl>("before");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<FlowControl>("after");
        // Going from hardware to None turns RTS from Handshake to Disable and clears outCts, while
        // DTR stays at Enable.
        QTest::newRow("None leaves DTR on") << kHardware << QByteArray("None") << kNone;
        QTest::newRow("Hardware from the designed settings")
            << FlowControl{} << QByteArray("Hardware") << kHardware;
        QTest::newRow("Software from hardware") << kHardware << QByteArray("Software") << kSoftware;
        QTest::newRow("lower case text") << kNone << QByteArray("hardware") << kHardware;
        // The start is a mix that has no name of its own, so any field the call touched would show
        // up in the comparison.
        QTest::newRow("Custom changes nothing")
            << Flow(RtsControl::Enable, true, true, false) << QByteArray("Custom")
            << Flow(RtsControl::Enable, true, true, false);
        QTest::newRow("unknown text changes nothing")
            << kSoftware << QByteArray("XonXoff") << kSoftware;
        QTest::newRow("empty text changes nothing") << kHardware << QByteArray() << kHardware;
        // RTS goes from Enable to Disable, yet the DTR handshake and outDsr survive, because the
        // text speaks only for RTS, CTS and XON/XOFF.
        QTest::newRow("DTR mode and DSR flow are kept")
            << Flow(RtsControl::Enable, false, false, false, DtrControl::Handshake, true)
            << QByteArray("None")
            << Flow(RtsControl::Disable, false, false, false, DtrControl::Handshake, true);
    }
    void applyFlowControlText() {
        QFETCH(FlowControl, before);
        QFETCH(QByteArray, text);
        QFETCH(FlowControl, after);
        // ApplyFlowControlText changes its argument in place, so it works on a copy of the row's
        // value.
        FlowControl flow = before;
        ApplyFlowControlText(flow, std::string_view(text.constData(), text.size()));
        QCOMPARE(flow, after);
    }

    // The time a write may take: 1000 ms plus twice the line time of its frames at the baud
    // rate, never more than 1000 ms plus 100 ms per byte.
    void writeTimeout_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("customBaudRate");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<StopBits>("stopBits");
        QTest::addColumn<Parity>("parity");
        QTest::addColumn<qint64>("timeoutMs");
        const StopBits one = StopBits::One;
        const Parity none = Parity::None;
        // With no bytes the per-byte bound is 1000 + 0 ms, and it wins over every longer time.
        QTest::newRow("nothing to write")
            << qint64(0) << 115200 << 9600 << 8 << one << none << qint64(1000);
        QTest::newRow("one byte at 115200 keeps 1000 ms plus 100 ms")
            << qint64(1) << 115200 << 9600 << 8 << one << none << qint64(1100);
        // The line time is under 2 ms, but the expected 3000 is the whole per-byte bound, 1000 +
        // 20 * 100.
        QTest::newRow("20 bytes held off by flow control keep their 3 s")
            << qint64(20) << 115200 << 9600 << 8 << one << none << qint64(3000);
        // 327680 bits at 115200 take about 2844 ms, so 1000 plus twice that is about 6689. The
        // expected 10000 lies above this sum and far below the bound of 3277800: ten seconds act
        // as a floor under the sum, as long as the bound allows them.
        QTest::newRow("32 KB at 115200 is cut to 10 s, not the bound's hour")
            << qint64(32768) << 115200 << 9600 << 8 << one << none << qint64(10000);
        QTest::newRow("40,000 bytes at 115200 are cut to 10 s")
            << qint64(40000) << 115200 << 9600 << 8 << one << none << qint64(10000);
        // Here the sum is past ten seconds and counts itself: 327680 / 9600 is 34133.3 ms, twice
        // that plus 1000 is 69266.7, and the expected value is the next whole millisecond.
        QTest::newRow("32 KB at 9600")
            << qint64(32768) << 9600 << 9600 << 8 << one << none << qint64(69267);
        // Twice the line time would be about 5958 s, so the bound 1000 + 32768 * 100 wins. It also
        // shows that customBaudRate is ignored for a listed rate, as 9600 would give 69267.
        QTest::newRow("32 KB at 110 is held to 100 ms per byte")
            << qint64(32768) << 110 << 9600 << 8 << one << none << qint64(3277800);
        QTest::newRow("one byte at 110 is held to 100 ms per byte")
            << qint64(1) << 110 << 9600 << 8 << one << none << qint64(1100);
        // One start bit, 7 data bits, parity and 2 stop bits make 11. 300 frames at 300 baud take
        // 11 s, and twice that plus 1 s is 23 s.
        QTest::newRow("seven data bits, even parity and two stop bits make an 11-bit frame")
            << qint64(300) << 300 << 9600 << 7 << StopBits::Two << Parity::Even << qint64(23000);
        QTest::newRow("mark parity counts its bit too")
            << qint64(300) << 300 << 9600 << 8 << one << Parity::Mark << qint64(23000);
        // The half stop bit must not be rounded: 8000 * 7.5 bits at 9600 take 6.25 s, which gives
        // 13500, whereas 8 bits per frame would give 14333.
        QTest::newRow("five data bits and one and a half stop bits make a 7.5-bit frame")
            << qint64(8000) << 9600 << 9600 << 5 << StopBits::OnePointFive << none << qint64(13500);
        // baudRate holds only the marker, so the rate is taken from customBaudRate: 10000000 bits
        // at 100000 take 100 s, twice that plus 1 s is 201 s.
        QTest::newRow("custom rate is the one in force")
            << qint64(1000000) << kCustomBaudRate << 100000 << 8 << one << none << qint64(201000);
        // A rate of 0 gives no line time to divide by, so the bound alone is the result: 1000 + 10
        // * 100. The negative rate below has to end the same way.
        QTest::newRow("custom rate of 0 falls back to 100 ms per byte")
            << qint64(10) << kCustomBaudRate << 0 << 8 << one << none << qint64(2000);
        QTest::newRow("negative custom rate falls back to 100 ms per byte")
            << qint64(10) << kCustomBaudRate << -9600 << 8 << one << none << qint64(2000);
    }
    void writeTimeout() {
        QFETCH(qint64, bytes);
        QFETCH(int, baudRate);
        QFETCH(int, customBaudRate);
        QFETCH(int, dataBits);
        QFETCH(StopBits, stopBits);
        QFETCH(Parity, parity);
        QFETCH(qint64, timeoutMs);
        PortSettings settings;
        settings.baudRate = baudRate;
        settings.customBaudRate = customBaudRate;
        settings.dataBits = dataBits;
        settings.stopBits = stopBits;
        settings.parity = parity;
        // Both sides are cast to qint64 because QCOMPARE wants operands of one type.
        QCOMPARE(qint64(WriteTimeoutMs(static_cast<std::size_t>(bytes), settings)), timeoutMs);
    }
};

// No application object is created, as none of these tests needs an event loop.
QTEST_APPLESS_MAIN(TestPortSettings)
#include "test_port_settings.moc"
