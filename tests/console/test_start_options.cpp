// The console's start-up options: what the arguments ask for, the settings the window starts
// with, and the real program's output and exit status for --help, --version and a bad option.

#include "support/console_fixture.h"

#include "console/start_options.h"
#include "link/qt/com_port.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using kavrel::ReadStartOptions;
using kavrel::StartRequest;

// Checks the start-up options at three levels: the request that ReadStartOptions makes of an
// argument list, the window that takes the options, and the built program run as a child process.
// A request either carries options for a start or an exit status with a text to print, and the
// tables cover both outcomes. The program rows add what only a real process shows: which stream
// gets the text, the exit code, and how it ends with no display. They run in a temporary folder
// with its own parameter file, which must come out unchanged.
class TestStartOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitStatus"); // -1: the console starts
        QTest::addColumn<QString>("port");   // "-": left as it is
        QTest::addColumn<int>("baudRate");   // 0: left as it is
        QTest::addColumn<QString>("text");   // how the printed text begins
        QTest::newRow("none") << QStringList{} << -1 << "-" << 0 << QString();
        QTest::newRow("port and baud rate") << QStringList{"--port", "ttyUSB0", "--baud", "9600"}
                                            << -1 << "ttyUSB0" << 9600 << QString();
        // The value may follow the option as the next argument or after an equals sign, and a path
        // is passed on as it was written.
        QTest::newRow("port as a path, written with =")
            << QStringList{"--port=/dev/serial/by-id/usb-x"} << -1 << "/dev/serial/by-id/usb-x" << 0
            << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "-" << 0 << "Usage: kavrel";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "-" << 0 << "kavrel 1.";
        QTest::newRow("unknown option")
            << QStringList{"--colour"} << 2 << "-" << 0 << "kavrel: Unknown option 'colour'.";
        QTest::newRow("baud rate not in the list")
            << QStringList{"--baud", "12345"} << 2 << "-" << 0 << "kavrel: --baud 12345 is none";
        QTest::newRow("baud rate not a number")
            << QStringList{"--baud", "fast"} << 2 << "-" << 0 << "kavrel: --baud fast is none";
        QTest::newRow("Custom is no rate")
            << QStringList{"--baud", "0"} << 2 << "-" << 0 << "kavrel: --baud 0 is none";
        // A missing value and an empty one are separate refusals with their own texts: here
        // nothing follows the option, in the next row an empty argument does.
        QTest::newRow("port without a name")
            << QStringList{"--port"} << 2 << "-" << 0 << "kavrel: Missing value after '--port'.";
        QTest::newRow("empty port name")
            << QStringList{"--port", ""} << 2 << "-" << 0 << "kavrel: --port needs a port name.";
        QTest::newRow("stray argument")
            << QStringList{"ttyUSB0"} << 2 << "-" << 0 << "kavrel: unexpected argument 'ttyUSB0'.";
        QTest::newRow("record without a file")
            << QStringList{"--record", ""} << 2 << "-" << 0 << "kavrel: --record needs a file.";
        QTest::newRow("replace without a record")
            << QStringList{"--record-replace"} << 2 << "-" << 0
            << "kavrel: --record-replace goes with --record.";
    }
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitStatus);
        QFETCH(QString, port);
        QFETCH(int, baudRate);
        QFETCH(QString, text);
        // The first element stands for the program's name, as in argv, so the row's own arguments
        // begin at the second.
        const StartRequest request = ReadStartOptions(QStringList{"kavrel"} + arguments);
        // The absent values are folded into the table's markers: no exit status becomes -1, no
        // port "-" and no baud rate 0. A row can so tell "left as it is" from a value.
        QCOMPARE(request.exitStatus.value_or(-1), exitStatus);
        QCOMPARE(request.options.port ? QString::fromStdString(*request.options.port)
                                      : QStringLiteral("-"),
                 port);
        QCOMPARE(request.options.baudRate.value_or(0), baudRate);
        // This holds for the refused rows too: a --record with an empty name must leave no record
        // behind in the options.
        QVERIFY(!request.options.record);
        QVERIFY2(request.text.startsWith(text), qPrintable(request.text));
        // Only a refusal goes to standard error. The text of --help and --version is what was
        // asked for, so it belongs on standard output.
        QCOMPARE(request.toStandardError, exitStatus == 2);
        if (exitStatus == 2) QVERIFY(request.text.contains("Usage: kavrel"));
    }

    void recordFile() {
        const StartRequest request =
            ReadStartOptions({"kavrel", "--port", "ttyS0", "--record", "/tmp/bench.rec"});
        QVERIFY(!request.exitStatus);
        QCOMPARE(request.options.record.value_or(QString()), QStringLiteral("/tmp/bench.rec"));
    }

    // --record has no dialog that asks before it replaces a file: a file that is no line record
    // is refused unless --record-replace is given, and a device (a terminal, the port's own
    // device) always.
    void recordTarget_data() {
        QTest::addColumn<QString>("file"); // what stands at the path, made in a temporary folder
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("refusal"); // after "kavrel: --record: " and the path; empty:
                                              // the console starts
        const QString notARecord = " exists and is no line record (--record-replace replaces it).";
        // No content is listed under "missing", so the test creates nothing and the path stays
        // free.
        QTest::newRow("a missing file") << "missing" << false << QString();
        QTest::newRow("an earlier record") << "record" << false << QString();
        // The file begins with the three bytes EF BB BF and ends its line with CR LF, and must
        // still be known as a record.
        QTest::newRow("a record an editor saved")
            << "record with a byte-order mark" << false << QString();
        QTest::newRow("the parameter file") << "parameter file" << false << notARecord;
        // An empty file lacks the record's first line, so it is refused like any other foreign
        // file, although it holds nothing to lose.
        QTest::newRow("an empty file") << "empty" << false << notARecord;
        QTest::newRow("the parameter file, replace asked for")
            << "parameter file" << true << QString();
        QTest::newRow("a character device") << "/dev/null" << false << " is a device, not a file.";
        // The replace option lifts the refusal for an ordinary file, not for a device.
        QTest::newRow("a character device, replace asked for")
            << "/dev/null" << true << " is a device, not a file.";
        QTest::newRow("the port's own device") << "port" << false << " is a device, not a file.";
    }
    void recordTarget() {
        QFETCH(QString, file);
        QFETCH(bool, replace);
        QFETCH(QString, refusal);
        QTemporaryDir folder;
        PtyPeer peer;
        QString path = folder.filePath("bench.rec");
        const QMap<QString, QByteArray> contents{
            {"record", "# Kavrel line record 1; started 2026-12-16 12:51:26\n"},
            {"record with a byte-order mark", "\xEF\xBB\xBF# Kavrel line record 1\r\n"},
            {"parameter file", SampleParameterFile()},
            {"empty", ""}};
        // The file is closed at the end of this block, before ReadStartOptions looks at its
        // content.
        if (contents.contains(file)) {
            QFile made(path);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write(contents[file]);
        }
        // A name with a leading slash is used as it stands, and "port" becomes the
        // pseudo-terminal's path. The other names keep bench.rec in the temporary folder and only
        // choose what is written there.
        if (file.startsWith('/')) path = file;
        if (file == "port") path = peer.slavePath();
        // The port is the pseudo-terminal in each row, so in the "port" row the line and the
        // record name the same device.
        QStringList arguments{"kavrel", "--port", peer.slavePath(), "--record", path};
        if (replace) arguments << "--record-replace";
        const StartRequest request = ReadStartOptions(arguments);
        if (refusal.isEmpty()) {
            QVERIFY2(!request.exitStatus, qPrintable(request.text));
            QCOMPARE(request.options.record.value_or(QString()), path);
            return;
        }
        QCOMPARE(request.exitStatus.value_or(-1), 2);
        // For /dev/null the text must begin "kavrel: --record: /dev/null is a device, not a file."
        // and a line break; the usage may follow it.
        QVERIFY2(request.text.startsWith("kavrel: --record: " + path + refusal + "\n"),
                 qPrintable(request.text));
    }

    // The window takes them as "Settings" would, and nothing opens by itself.
    void windowStartsWithThem() {
        ConsoleFixture console;
        kavrel::StartOptions options;
        options.port = "ttyS3";
        options.baudRate = 57600;
        console.form().UseStartOptions(options);
        QCOMPARE(console.port().Settings().port, std::string("ttyS3"));
        QCOMPARE(console.port().Settings().baudRate, 57600);
        // The options name no data bits, so the value the port already had must survive.
        QCOMPARE(console.port().Settings().dataBits, 8);
        QVERIFY(!console.port().Connected());
    }

    // The real program: --help and --version print and end before any window; a bad option
    // says so in one line, shows the usage and ends with status 2. None of them needs a
    // display; a start without one says so in one line and ends with status 1.
    void program_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display"); // false: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("error");
        QTest::newRow("help") << QStringList{"--help"} << true << 0 << "Usage: kavrel" << QString();
        QTest::newRow("version") << QStringList{"--version"} << true << 0 << "kavrel 1."
                                 << QString();
        QTest::newRow("bad option") << QStringList{"--colour"} << true << 2 << QString()
                                    << "kavrel: Unknown option 'colour'.\n";
        // The relative name is resolved in the program's working folder, where the test has put a
        // parameter file of that name.
        QTest::newRow("record over the parameter file")
            << QStringList{"--record", "Kavrel.INI"} << true << 2 << QString()
            << "kavrel: --record: Kavrel.INI exists and is no line record (--record-replace "
               "replaces it).\n";
        // Opening a FIFO for writing normally waits until some program reads it. The expected
        // refusal shows that the start must not hang there.
        QTest::newRow("record into a FIFO that no program reads")
            << QStringList{"--record", "line.fifo"} << true << 2 << QString()
            << "kavrel: --record: Cannot record to \"line.fifo\": a FIFO that no program reads\n";
        QTest::newRow("record into a folder that is not there")
            << QStringList{"--record", "/nonexistent-kavrel/line.rec"} << true << 2 << QString()
            << "kavrel: --record: Cannot record to \"/nonexistent-kavrel/line.rec\": No such file "
               "or directory\n";
        QTest::newRow("help without a display")
            << QStringList{"--help"} << false << 0 << "Usage: kavrel" << QString();
        QTest::newRow("version without a display")
            << QStringList{"--version"} << false << 0 << "kavrel 1." << QString();
        QTest::newRow("bad option without a display")
            << QStringList{"--colour"} << false << 2 << QString()
            << "kavrel: Unknown option 'colour'.\n";
        // Options meant for Qt, in both the spaced and the equals form, must not be reported as
        // unknown: the complaint is about the baud rate alone.
        QTest::newRow("Qt's own options and a bad one without a display")
            << QStringList{"-style", "fusion", "-platform=xcb", "--baud", "fast"} << false << 2
            << QString()
            << "kavrel: --baud fast is none of the rates 110, 300, 600, 1200, 2400, 4800, 9600, "
               "14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000.";
        QTest::newRow("start without a display")
            << QStringList{"--port", "ttyS0"} << false << 1 << QString()
            << "kavrel: cannot show the window: there is no display (neither DISPLAY nor "
               "WAYLAND_DISPLAY is set).\n";
        // With the xcb platform asked for, WAYLAND_DISPLAY would be of no help, so the message
        // names DISPLAY alone.
        QTest::newRow("start on X11 without a display")
            << QStringList{"-platform", "xcb"} << false << 1 << QString()
            << "kavrel: cannot show the window: there is no display (DISPLAY is not set).\n";
    }
    void program() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitStatus);
        QFETCH(QString, out);
        QFETCH(QString, error);
        // A folder with a parameter file, so that no start-up box waits for the operator.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile parameters(folder.filePath("Kavrel.INI"));
        QVERIFY(parameters.open(QIODevice::WriteOnly));
        parameters.write(SampleParameterFile());
        parameters.close();
        // The FIFO is made for each row, though one row records to it. Nothing in the test opens
        // it, so it has no reader.
        QVERIFY(::mkfifo(QFile::encodeName(folder.filePath("line.fifo")).constData(), 0644) == 0);
        QProcess kavrel;
        // The rows' relative names, Kavrel.INI and line.fifo, depend on this folder. Without it
        // the program would look in the folder the test was started from.
        kavrel.setWorkingDirectory(folder.path());
        if (!display) {
            // As on a server or in a text console: nothing names a display or a platform.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(QString::fromLatin1(name));
            // The names are removed from the child's environment only; the test process keeps its
            // own, which the window tests here rely on.
            kavrel.setProcessEnvironment(environment);
        }
        kavrel.start(QStringLiteral(KAVREL_PATH), arguments);
        // A program that showed a window or waited on the FIFO would not end by itself, so it
        // fails here after 20 seconds.
        QVERIFY(kavrel.waitForFinished(20000));
        // The exit code means something only after a normal end, so a crash is ruled out first.
        QCOMPARE(kavrel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kavrel.exitCode(), exitStatus);
        const QString printed = QString::fromLocal8Bit(kavrel.readAllStandardOutput());
        const QString complaint = QString::fromLocal8Bit(kavrel.readAllStandardError());
        // An empty "out" demands that nothing was printed, rather than matching any output.
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        // Status 1 prints its one line and nothing else, so the whole output is compared. With
        // status 2 the usage is printed too, so the complaint need only be one of the lines;
        // trimmed drops the line break that split has already taken from them.
        if (exitStatus == 1) QCOMPARE(complaint, error);
        if (exitStatus == 2) {
            QVERIFY2(complaint.split(u'\n').contains(error.trimmed()), qPrintable(complaint));
            QVERIFY(complaint.contains("Usage: "));
        }
        // The same QFile is opened again, which needs the close above. The bytes must be as
        // written, above all after the row that asked to record over this file.
        QVERIFY(parameters.open(QIODevice::ReadOnly));
        QCOMPARE(parameters.readAll(), SampleParameterFile());
    }
};

QTEST_MAIN(TestStartOptions)
#include "test_start_options.moc"
