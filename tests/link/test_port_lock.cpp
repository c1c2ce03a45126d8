// The rules of a serial device's lock file: the process id its bytes name in either form, the
// text form the console writes, the file's name for a device, and the line that names the
// lock when it keeps the port. The file itself is test_port_lock_file.

#include "link/port_lock.h"

#include <QTest>

#include <climits>
#include <cstring>

using namespace kavrel;

namespace {

// The bytes of pid as a native int, the old binary form.
QByteArray BinaryPid(int pid) {
    // The buffer is as long as an int on the machine that runs the test, and the copy keeps that
    // machine's byte order: 4321 is 0x10E1, so a little-endian machine gives E1 10 00 00.
    QByteArray bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

} // namespace

// QtTest pairs the slots by name: lockFilePid_data fills a table, then lockFilePid runs once for
// each of its rows. A failed QCOMPARE leaves only the current row, so a row must not rely on one
// before it.
class TestPortLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockFilePid_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pid"); // 0: the bytes name no process
        QTest::newRow("the text form") << QByteArray("      1234\n") << 1234;
        QTest::newRow("text without blanks or newline") << QByteArray("1234") << 1234;
        QTest::newRow("text after tabs and spaces") << QByteArray("\t 77\n") << 77;
        QTest::newRow("text of leading zeros") << QByteArray("0000000042\n") << 42;
        QTest::newRow("the largest id") << QByteArray("2147483647\n") << INT_MAX;
        // The id ends at the first newline and the lines after it do not count, whereas text on
        // the id's own line spoils it (see the "1234 uucp" row).
        QTest::newRow("Qt's form: the id on the first line")
            << QByteArray("4321\nminicom\nbench\n") << 4321;
        QTest::newRow("the binary form") << BinaryPid(4321) << 4321;
        QTest::newRow("the binary form of a large id") << BinaryPid(4194303) << 4194303;
        // Four digits are as long as a 4-byte int, so the length alone cannot tell the two forms
        // apart and the text reading has to win. Taken as a little-endian int, these bytes would
        // be 909588537.
        QTest::newRow("four digits are text, not binary") << QByteArray("9876") << 9876;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("blanks only") << QByteArray("          \n") << 0;
        QTest::newRow("a newline only") << QByteArray("\n") << 0;
        QTest::newRow("garbage") << QByteArray("not a process id\n") << 0;
        QTest::newRow("an id with text after it") << QByteArray("1234 uucp\n") << 0;
        QTest::newRow("an id with a blank before the newline") << QByteArray("1234 \n") << 0;
        QTest::newRow("text of zero") << QByteArray("         0\n") << 0;
        QTest::newRow("a negative id") << QByteArray("     -1234\n") << 0;
        // This is INT_MAX plus one, which would turn negative if it wrapped, and the 20 digits of
        // the next row do not fit 64 bits either. Both must give no id instead of a truncated one.
        QTest::newRow("an id beyond an int") << QByteArray("2147483648\n") << 0;
        QTest::newRow("an id of many digits") << QByteArray("99999999999999999999\n") << 0;
        QTest::newRow("binary zero") << BinaryPid(0) << 0;
        QTest::newRow("a negative binary id") << BinaryPid(-5) << 0;
        // The binary form counts only at the exact size of an int: five bytes that begin with a
        // valid id name nothing, and neither do its first three alone.
        QTest::newRow("binary with a byte too many") << BinaryPid(4321) + '\0' << 0;
        QTest::newRow("binary with a byte too few") << BinaryPid(4321).left(3) << 0;
    }
    void lockFilePid() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pid);
        // toStdString copies by length, so the zero bytes inside a binary id survive. A missing id
        // becomes 0 here, which lets the table use 0 for it.
        QCOMPARE(LockFilePid(bytes.toStdString()).value_or(0), pid);
    }

    void lockFileText_data() {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QByteArray>("text");
        // Nine blanks and one digit fill a field of ten; 31337 gets five blanks and INT_MAX none.
        // With the newline, each text is 11 bytes long.
        QTest::newRow("a small id, right aligned") << 7 << QByteArray("         7\n");
        QTest::newRow("a usual id") << 31337 << QByteArray("     31337\n");
        QTest::newRow("ten digits fill the field") << INT_MAX << QByteArray("2147483647\n");
    }
    void lockFileText() {
        QFETCH(int, pid);
        QFETCH(QByteArray, text);
        const std::string written = LockFileText(pid);
        QCOMPARE(QByteArray::fromStdString(written), text);
        // The text must also read back as the same id, so a change to the padding has to suit
        // LockFilePid too.
        QCOMPARE(LockFilePid(written).value_or(0), pid);
    }

    void lockFileName_data() {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("a USB adapter") << QByteArray("/dev/ttyUSB0") << QByteArray("LCK..ttyUSB0");
        // Once the leading /dev/ is gone, each remaining slash becomes an underscore, as a file
        // name cannot hold a slash: pts/3 gives pts_3.
        QTest::newRow("a pseudo-terminal") << QByteArray("/dev/pts/3") << QByteArray("LCK..pts_3");
        QTest::newRow("a device in a folder of /dev")
            << QByteArray("/dev/usb/tts/0") << QByteArray("LCK..usb_tts_0");
        // With no /dev/ to drop, the leading slash is replaced as well, hence the underscore right
        // after the dots.
        QTest::newRow("a device outside /dev")
            << QByteArray("/tmp/tty1") << QByteArray("LCK.._tmp_tty1");
        QTest::newRow("/dev only at the start counts")
            << QByteArray("/srv/dev/ttyS1") << QByteArray("LCK.._srv_dev_ttyS1");
    }
    void lockFileName() {
        QFETCH(QByteArray, device);
        QFETCH(QByteArray, name);
        QCOMPARE(QByteArray::fromStdString(LockFileName(device.toStdString())), name);
    }

    void lockLine_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("pid");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("a process and its name")
            << QByteArray("/run/lock/LCK..ttyUSB0") << 1234 << QByteArray("minicom")
            << QByteArray("Lock: /run/lock/LCK..ttyUSB0, held by process 1234 (minicom)");
        QTest::newRow("a process of unknown name")
            << QByteArray("/run/lock/LCK..ttyS0") << 99 << QByteArray()
            << QByteArray("Lock: /run/lock/LCK..ttyS0, held by process 99");
        // Pid 0 selects the other wording. An empty program with a real pid, as in the row above,
        // only drops the part in parentheses.
        QTest::newRow("a file that names no process")
            << QByteArray("/var/lock/LCK..ttyACM0") << 0 << QByteArray()
            << QByteArray("Lock: /var/lock/LCK..ttyACM0, being written by another program or "
                          "unreadable");
#ifndef _WIN32
        // A path is the system's UTF-8 bytes only on Unix, where lock files are.
        QTest::newRow("a UTF-8 folder and program in code page 1251")
            << QByteArray("/run/\xD0\x97/LCK..ttyS1") << 5 << QByteArray("\xD0\xAF")
            << QByteArray("Lock: /run/\xC7/LCK..ttyS1, held by process 5 (\xDF)");
#endif
    }
    void lockLine() {
        QFETCH(QByteArray, path);
        QFETCH(int, pid);
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, line);
        const LockHolder holder{path.toStdString(), pid, program.toStdString()};
        // The line is compared as bytes, since in the code page row a two-byte sequence comes out
        // as a single byte, D0 97 as C7.
        QCOMPARE(QByteArray::fromStdString(LockLine(holder)), line);
    }
};

QTEST_APPLESS_MAIN(TestPortLock)
#include "test_port_lock.moc"
