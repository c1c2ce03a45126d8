// The Windows error number and the detail text of a failed open, from the system's errno.

#include "link/open_failure.h"

#include <QTest>

#include <cerrno>

using namespace kavrel;

// Checks, row by row, how the errno of a failed open becomes a Windows error number, and how
// device, reason, an optional lock line and a hint are joined into the detail text. Each _data
// method fills a table, and Qt Test runs the method of the same name once per row, fetching the
// columns by name. The last test passes a lock line and needs no table. The tests share no state,
// so they can run in any order.
class TestOpenFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsErrorOfOpen_data() {
        QTest::addColumn<int>("systemError");
        QTest::addColumn<int>("code");
        // Errors that mean the name leads to no usable serial device share 2, file not found. A
        // directory or an ordinary file therefore reads the same as a missing port.
        QTest::newRow("no such file") << ENOENT << 2;
        QTest::newRow("a part of the path is no folder") << ENOTDIR << 2;
        QTest::newRow("no such device") << ENODEV << 2;
        QTest::newRow("no such device or address") << ENXIO << 2;
        QTest::newRow("a name too long") << ENAMETOOLONG << 2;
        QTest::newRow("an invalid name") << EINVAL << 2;
        QTest::newRow("a directory") << EISDIR << 2;
        QTest::newRow("a file that is no terminal") << ENOTTY << 2;
        // Refusals by rights share 5, access denied, whether they come from the file, the
        // operation or the file system.
        QTest::newRow("access refused by the file's rights") << EACCES << 5;
        QTest::newRow("operation not permitted") << EPERM << 5;
        QTest::newRow("a read-only file system") << EROFS << 5;
        // A device in use gives 32, a sharing violation. EAGAIN belongs here because a
        // non-blocking attempt on a held lock reports it.
        QTest::newRow("a terminal opened exclusively") << EBUSY << 32;
        QTest::newRow("a lock another program holds") << EAGAIN << 32;
        QTest::newRow("too many open files in the program") << EMFILE << 4;
        QTest::newRow("too many open files in the system") << ENFILE << 4;
        QTest::newRow("out of memory") << ENOMEM << 8;
        QTest::newRow("an input/output error") << EIO << 31;
        QTest::newRow("interrupted") << EINTR << 31;
        // Zero and negative values fall to 31 like other errors without a number of their own, so
        // a failed open does not come out as 0, the Windows number for success.
        QTest::newRow("no error number") << 0 << 31;
        QTest::newRow("a negative number") << -1 << 31;
    }
    void windowsErrorOfOpen() {
        QFETCH(int, systemError);
        QFETCH(int, code);
        QCOMPARE(WindowsErrorOfOpen(systemError), code);
    }

    void openFailureDetail_data() {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("detail");
        // ENOENT brings no hint: the text ends right after the reason, without a trailing newline.
        QTest::newRow("not found: the device and the reason")
            << QByteArray("/dev/ttyUSB0") << ENOENT << QByteArray("No such file or directory")
            << QByteArray("Device: /dev/ttyUSB0\nReason: No such file or directory");
        // An empty name gets a placeholder, so the first line still says something about the
        // device.
        QTest::newRow("an empty name")
            << QByteArray() << ENOENT << QByteArray("No such file or directory")
            << QByteArray("Device: (no port name)\nReason: No such file or directory");
        // The errno selects the hint, while the reason is a separate argument that appears as
        // given. The quotes around $USER belong to the expected text, so the command can be pasted
        // into a shell.
        QTest::newRow("access denied: the dialout hint with its command")
            << QByteArray("/dev/ttyACM0") << EACCES << QByteArray("Permission denied")
            << QByteArray("Device: /dev/ttyACM0\nReason: Permission denied\n"
                          "Serial devices belong to the group dialout. Add yourself to it once, "
                          "then log out and in again:\nsudo usermod -aG dialout \"$USER\"");
        QTest::newRow("not permitted reads as access denied")
            << QByteArray("/dev/ttyS0") << EPERM << QByteArray("Operation not permitted")
            << QByteArray("Device: /dev/ttyS0\nReason: Operation not permitted\n"
                          "Serial devices belong to the group dialout. Add yourself to it once, "
                          "then log out and in again:\nsudo usermod -aG dialout \"$USER\"");
        QTest::newRow("in use: another program holds it")
            << QByteArray("/dev/serial/by-id/usb-FTDI-if00-port0") << EBUSY
            << QByteArray("Device or resource busy")
            << QByteArray("Device: /dev/serial/by-id/usb-FTDI-if00-port0\n"
                          "Reason: Device or resource busy\n"
                          "Another program has the port open. Close that program (a terminal "
                          "program, or a modem manager that took the device) and open again.");
        // These bytes are not valid UTF-8, so any conversion on the way would change them. When
        // editing the literals, keep a letter from a to f or a digit from directly following a hex
        // escape, as the escape would swallow it.
        QTest::newRow("a code page 1251 path and reason stay as they are")
            << QByteArray("/dev/\xCF\xEE\xF0\xF2") << EIO << QByteArray("\xCE\xF8\xE8\xE1\xEA\xE0")
            << QByteArray("Device: /dev/\xCF\xEE\xF0\xF2\nReason: \xCE\xF8\xE8\xE1\xEA\xE0");
    }
    void openFailureDetail() {
        QFETCH(QByteArray, device);
        QFETCH(int, systemError);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, detail);
        // The lock argument is left out here, and the expected texts then have neither a lock line
        // nor an empty line in its place.
        const std::string text =
            OpenFailureDetail(device.toStdString(), systemError, reason.toStdString());
        QCOMPARE(QByteArray::fromStdString(text), detail);
    }

    // A port that another program's lock file keeps: the lock and its holder come between the
    // reason and the hint.
    void lockLineFollowsTheReason() {
        // The lock text is passed without a newline; the result adds the line break, and EBUSY
        // still brings its hint after it.
        const std::string text =
            OpenFailureDetail("/dev/ttyUSB0", EBUSY, "Device or resource busy",
                              "Lock: /run/lock/LCK..ttyUSB0, held by process 1234 (minicom)");
        QCOMPARE(QByteArray::fromStdString(text),
                 QByteArray("Device: /dev/ttyUSB0\n"
                            "Reason: Device or resource busy\n"
                            "Lock: /run/lock/LCK..ttyUSB0, held by process 1234 (minicom)\n"
                            "Another program has the port open. Close that program (a terminal "
                            "program, or a modem manager that took the device) and open again."));
    }
};

// No application object is created, which suits functions that only map values to text; a test
// that needs an event loop would need another main macro.
QTEST_APPLESS_MAIN(TestOpenFailure)
#include "test_open_failure.moc"
