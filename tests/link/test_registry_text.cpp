// The port settings through the registry copy's text: "Save" as the file text of the values of
// the settings, "Load" as the settings from a file's text, every encoding, escape, line end and
// malformed file. The file on the disk is test_registry_copy.

#include "base/cp1251.h"
#include "link/registry_copy.h"
#include "link/registry_copy_fixture.h"

#include <QString>
#include <QTest>

using namespace kavrel;

using namespace kavrel::registry_copy_fixture;

namespace {

// The string is built from the array's size, so a NUL byte inside a row's file reaches the parser
// instead of ending the text early.
std::string Bytes(const QByteArray& data) { return data.toStdString(); }

} // namespace

// Qt Test runs each private slot as a test and takes a slot's rows from the slot of the same name
// ending in _data. Save is compared as exact file text, Load as the resulting settings together
// with the error message.
class TestRegistryText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void save_data() {
        QTest::addColumn<PortSettings>("settings");
        QTest::addColumn<QByteArray>("file");
        // Default settings must give the designed text byte for byte. It has no CustomBaudRate
        // line, because that value is written only when the rate is the custom one.
        QTest::newRow("designed settings, no custom rate") << PortSettings{} << kDesignedFile;
        QTest::newRow("custom rate stored as a number after the baud rate")
            << With([](PortSettings& s) {
                   // This constant stands for "Custom" in the rate field; the real rate is in
                   // customBaudRate. It is stored as eight lower-case hex digits: 250000 is
                   // 0x3d090, hence dword:0003d090.
                   s.baudRate = kCustomBaudRate;
                   s.customBaudRate = 250000;
                   s.stopBits = StopBits::OnePointFive;
                   s.dataBits = 5;
                   s.parity = Parity::Space;
                   // Handshake on RTS together with the CTS check is the pair that is stored as
                   // "Hardware".
                   s.flow.rts = RtsControl::Handshake;
                   s.flow.outCts = true;
               })
            << kHead + "\"Port\"=\"COM4\"\n"
                       "\"BaudRate\"=\"Custom\"\n"
                       "\"CustomBaudRate\"=dword:0003d090\n"
                       "\"StopBits\"=\"1.5\"\n"
                       "\"DataBits\"=\"5\"\n"
                       "\"Parity\"=\"Space\"\n"
                       "\"FlowControl\"=\"Hardware\"\n";
        QTest::newRow("backslash and quote escaped, Cyrillic in UTF-8, odd flow as Custom")
            << With([](PortSettings& s) {
                   // The settings hold the port name in code page 1251 while the file is UTF-8, so
                   // this row checks conversion and escaping together. In the file each backslash
                   // becomes two and each quote gets a backslash before it.
                   s.port = cp1251::FromUtf8("C:\\\"Порт\"");
                   // This flow matches none of the named kinds, so "Custom" is stored and the
                   // individual flags are not.
                   s.flow.rts = RtsControl::Enable;
               })
            << kHead + "\"Port\"=\"C:\\\\\\\"Порт\\\"\"\n"
                       "\"BaudRate\"=\"115200\"\n"
                       "\"StopBits\"=\"1\"\n"
                       "\"DataBits\"=\"8\"\n"
                       "\"Parity\"=\"None\"\n"
                       "\"FlowControl\"=\"Custom\"\n";
    }
    void save() {
        QFETCH(PortSettings, settings);
        QFETCH(QByteArray, file);
        // The whole text is compared, so the header, the order of the values and the line ends
        // count as much as the values.
        QCOMPARE(QByteArray::fromStdString(FormatRegistryCopy(SettingsToRegistryValues(settings))),
                 file);
    }

    void unlistedValueIsNotStored() {
        // 12345 is neither a listed rate nor the custom marker, so there is no text for it and the
        // store has to fail instead of writing something that Load could not read back.
        const PortSettings odd = With([](PortSettings& s) { s.baudRate = 12345; });
        QCOMPARE(ErrorOf([&] { FormatRegistryCopy(SettingsToRegistryValues(odd)); }),
                 QString("Failed to store settings"));
    }

    // Each row reads a file's text onto Before() as "Load" does; a failing row shows what the
    // values read before the failure left behind.
    void load_data() {
        // Each row must stream its values in the order and with the types of these columns.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<PortSettings>("after");
        QTest::addColumn<bool>("fails");

        // The designed file holds no custom rate, so the previous one stays.
        const PortSettings designed = With([](PortSettings& s) { s.customBaudRate = 31250; });
        QTest::newRow("designed file") << kDesignedFile << designed << false;
        // Texts from a list match in any case, and so do the hex digits of a number. The port name
        // belongs to no list and is kept as written, so "com7" stays in lower case.
        QTest::newRow("texts in lower case")
            << kHead + "\"Port\"=\"com7\"\n\"BaudRate\"=\"custom\"\n"
                       "\"CustomBaudRate\"=dword:0003D090\n\"StopBits\"=\"1.5\"\n"
                       "\"DataBits\"=\"5\"\n\"Parity\"=\"odd\"\n\"FlowControl\"=\"software\"\n"
            << With([](PortSettings& s) {
                   s.port = "com7";
                   s.baudRate = kCustomBaudRate;
                   s.customBaudRate = 250000;
                   s.stopBits = StopBits::OnePointFive;
                   s.dataBits = 5;
                   s.parity = Parity::Odd;
                   s.flow.rts = RtsControl::Disable;
                   s.flow.outCts = false;
                   // Software flow control means XON/XOFF in both directions, with the two
                   // hardware signals off.
                   s.flow.xonXoffOut = s.flow.xonXoffIn = true;
               })
            << false;
        QTest::newRow("texts and value names in upper case")
            << kHead + "\"PORT\"=\"COM1\"\n\"BAUDRATE\"=\"9600\"\n\"STOPBITS\"=\"2\"\n"
                       "\"DATABITS\"=\"6\"\n\"PARITY\"=\"MARK\"\n\"FLOWCONTROL\"=\"NONE\"\n"
            << With(
                   [](PortSettings& s) {
                       s.port = "COM1";
                       s.baudRate = 9600;
                       s.stopBits = StopBits::Two;
                       s.dataBits = 6;
                       s.parity = Parity::Mark;
                       // "None" resets the entire flow, unlike a text in no list, which leaves the
                       // flow as it was.
                       s.flow = FlowControl{};
                   },
                   Before())
            << false;
        // A missing value is no failure: each setting takes its fall-back. The rows below that
        // expect FallBack() with one change rely on this for the values they leave out.
        QTest::newRow("key without values") << kHead << FallBack() << false;
        QTest::newRow("file without the key reads as a key without values")
            << QByteArray("Windows Registry Editor Version 5.00\n") << FallBack() << false;
        // 115201 is one above a listed rate, so a near match does not count. The empty port name
        // ends up the same as a missing one.
        QTest::newRow("texts in no list give the fall-backs, flow unchanged")
            << kHead + "\"Port\"=\"\"\n\"BaudRate\"=\"115201\"\n\"StopBits\"=\"3\"\n"
                       "\"DataBits\"=\"9\"\n\"Parity\"=\"Parity\"\n\"FlowControl\"=\"Xon\"\n"
            << FallBack() << false;
        // Save writes "Custom" for any flow without a name, so the text cannot be turned back into
        // flags and the present flow is kept.
        QTest::newRow("flow control Custom changes nothing")
            << kHead + "\"FlowControl\"=\"Custom\"\n"
            << FallBack() << false;
        // "fast" would fail if it were read as a number. That the row passes shows that
        // CustomBaudRate is looked at only after "Custom".
        QTest::newRow("custom rate not read for a listed rate")
            << kHead + "\"BaudRate\"=\"19200\"\n\"CustomBaudRate\"=\"fast\"\n"
            << With([](PortSettings& s) { s.baudRate = 19200; }, FallBack()) << false;
        // Settings are assigned one by one in the order port, baud rate, custom rate, stop bits.
        // The missing number stops the load after the first two, so those keep their new values
        // and the rest stay as in Before().
        QTest::newRow("Custom without a number fails after the baud rate")
            << kHead + "\"Port\"=\"COM9\"\n\"BaudRate\"=\"Custom\"\n\"StopBits\"=\"1\"\n"
            << With(
                   [](PortSettings& s) {
                       s.port = "COM9";
                       s.baudRate = kCustomBaudRate;
                   },
                   Before())
            << true;
        // The digits stand in quotes, which makes them a text value; a text is not converted to
        // the number that is needed here.
        QTest::newRow("Custom with a text for the number fails")
            << kHead + "\"Port\"=\"COM9\"\n\"BaudRate\"=\"Custom\"\n"
                       "\"CustomBaudRate\"=\"250000\"\n"
            << With(
                   [](PortSettings& s) {
                       s.port = "COM9";
                       s.baudRate = kCustomBaudRate;
                   },
                   Before())
            << true;
        // The first four values are already applied when the parity turns out to be a number. The
        // valid flow control behind it is never reached.
        QTest::newRow("number where a text belongs fails midway")
            << kHead + "\"Port\"=\"COM9\"\n\"BaudRate\"=\"57600\"\n\"StopBits\"=\"1\"\n"
                       "\"DataBits\"=\"8\"\n\"Parity\"=dword:00000000\n"
                       "\"FlowControl\"=\"None\"\n"
            << With(
                   [](PortSettings& s) {
                       s.port = "COM9";
                       s.baudRate = 57600;
                       s.stopBits = StopBits::One;
                       s.dataBits = 8;
                   },
                   Before())
            << true;
        // The port is the first value applied, so the good baud rate after it has no effect
        // either.
        QTest::newRow("port name as a number fails before anything")
            << kHead + "\"Port\"=dword:00000004\n\"BaudRate\"=\"9600\"\n"
            << Before() << true;
        // The type of the value decides, whatever its bytes are.
        QTest::newRow("binary value where a text belongs fails")
            << kHead + "\"Port\"=hex:43,4f,4d,34\n"
            << Before() << true;
        // An empty file lacks the header line and is refused, whereas a file with only the header
        // loads as fall-backs.
        QTest::newRow("empty file fails") << QByteArray() << Before() << true;
        QTest::newRow("file cut inside the port name fails")
            << kHead + "\"Port\"=\"/dev/tty" << Before() << true;
        QTest::newRow("file cut inside the escape of the port name fails")
            << kHead + "\"Port\"=\"COM4\\" << Before() << true;
        // Port and BaudRate are complete here, yet nothing changes: the whole text is parsed
        // before any value is applied. A malformed file therefore leaves Before() untouched, while
        // a wrong type in a well-formed file can leave part of the settings changed.
        QTest::newRow("file cut inside a number fails")
            << kHead + "\"Port\"=\"COM4\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:0003"
            << Before() << true;
        QTest::newRow("file cut inside the key line fails")
            << QByteArray("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Soft")
            << Before() << true;
        // In the file the name reads a\\b\"c, which unescapes to a\b"c.
        QTest::newRow("escapes in the port name")
            << kHead + "\"Port\"=\"a\\\\b\\\"c\"\n"
            << With([](PortSettings& s) { s.port = "a\\b\"c"; }, FallBack()) << false;
        // The file holds a backslash and the letter n, not a line break. Only an escaped backslash
        // and an escaped quote are accepted in these rows.
        QTest::newRow("unknown escape fails") << kHead + "\"Port\"=\"a\\nb\"\n" << Before() << true;
        QTest::newRow("text after the closing quote fails") << kHead + "\"Port\"=\"COM4\"x\n"
                                                            << Before() << true;
        QTest::newRow("Cyrillic port name converted to code page 1251")
            << kHead + "\"Port\"=\"Порт\"\n"
            << With([](PortSettings& s) { s.port = cp1251::FromUtf8("Порт"); }, FallBack())
            << false;
        // The first byte opens a two-byte UTF-8 sequence, but the second is not a continuation
        // byte.
        QTest::newRow("invalid UTF-8 fails") << kHead + "\"Port\"=\"\xCF\xEE\"\n"
                                             << Before() << true;
        // The NUL is added as a character of its own, since a string literal would be read only up
        // to it.
        QTest::newRow("NUL byte fails") << kHead + "\"Port\"=\"CO" + '\0' + "M4\"\n"
                                        << Before() << true;
        // The replacement works in place, so it is done on a copy and the shared constant stays as
        // it is.
        QTest::newRow("CR LF line ends")
            << QByteArray(kDesignedFile).replace("\n", "\r\n") << designed << false;
        QTest::newRow("UTF-8 byte-order mark")
            << "\xEF\xBB\xBF" + kDesignedFile << designed << false;
        {
            const QString text = QString::fromUtf8(QByteArray(kDesignedFile).replace("\n", "\r\n"));
            // The size counts 16-bit units, hence the factor of two. The units are in the byte
            // order of the host, so the bytes are UTF-16LE on a little-endian machine.
            const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            QTest::newRow("UTF-16LE with its byte-order mark")
                << "\xFF\xFE" + utf16 << designed << false;
            // Dropping one byte leaves an odd count, so the last unit is only half there.
            QTest::newRow("UTF-16LE cut inside a character fails")
                << "\xFF\xFE" + utf16.left(utf16.size() - 1) << Before() << true;
        }
        QTest::newRow("missing header fails")
            << kDesignedFile.mid(kDesignedFile.indexOf('[')) << Before() << true;
        // A value line needs a key line above it, even when the header is right.
        QTest::newRow("value before any key fails")
            << QByteArray("Windows Registry Editor Version 5.00\n\"Port\"=\"COM4\"\n") << Before()
            << true;
        // COM8 under the other key must not be taken. The trailing backslash continues the binary
        // value on the next line, and its type does no harm because no setting reads "Note".
        QTest::newRow("other keys, comments and continued binary data are passed over")
            << QByteArray("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Morvik\\Other]\n"
                          "\"Port\"=\"COM8\"\n\n"
                          "; copied by hand\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvik\\ComPort]\n"
                          "\"Note\"=hex(2):43,00,4f,00,\\\n"
                          "  4d,00,00,00\n"
                          "\"Port\"=\"COM5\"\n")
            << With([](PortSettings& s) { s.port = "COM5"; }, FallBack()) << false;
        // The deletion names the value in lower case and still removes the COM5 set one line
        // earlier, so the port falls back.
        QTest::newRow("deleted value reads as missing") << kHead + "\"Port\"=\"COM5\"\n\"port\"=-\n"
                                                        << FallBack() << false;
    }
    void load() {
        QFETCH(QByteArray, file);
        QFETCH(PortSettings, after);
        QFETCH(bool, fails);
        PortSettings settings = Before();
        // Parsing and applying run under one guard. The settings are changed through a reference,
        // so whatever was assigned before a failure is still there to compare.
        const QString error = ErrorOf([&] {
            // A parse without a result counts as a key without values and so leads to the
            // fall-backs, not to an error.
            ApplyRegistryValues(ParseRegistryCopy(Bytes(file)).value_or(RegistryValues{}),
                                settings);
        });
        QCOMPARE(error, fails ? QString("Failed to load settings") : QString());
        // This is checked for failing rows too, which pins down how far a load got before it
        // stopped.
        QCOMPARE(settings, after);
    }
};

QTEST_APPLESS_MAIN(TestRegistryText)
#include "test_registry_text.moc"
