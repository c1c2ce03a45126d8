// The registry copy's file on the disk: "Save" and "Load" through it, the other keys and lines
// it keeps, and what fails them: special files in its place, a malformed copy, a folder that
// cannot be made, a full disk. The settings through the file's text are test_registry_text.

#include "base/cp1251.h"
#include "link/registry_copy.h"
#include "link/registry_copy_fixture.h"
#include "support/file_bytes.h"
#include "support/special_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace kavrel;

using namespace kavrel::registry_copy_fixture;
using namespace kavrel::special_files;

namespace {

// UTF-8 text as UTF-16LE after its byte-order mark, as the registry editor exports.
QByteArray Utf16(const QByteArray& utf8) {
    // QString::utf16() gives code units in the machine's own byte order, so the result is UTF-16LE
    // on a little-endian machine. size() counts code units, not characters, hence two bytes for
    // each one.
    const QString text = QString::fromUtf8(utf8);
    return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a partner ending in _data runs once for
// each row of it. Every run lays out its own QTemporaryDir, so no row depends on the files of
// another.
class TestRegistryCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveAndLoadThroughTheFile() {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const std::string dir = config.path().toStdString();
        // Values away from the usual: a port name with Cyrillic letters, which goes in through
        // cp1251::FromUtf8, and a baud rate that needs both the custom marker and its number to
        // come back.
        const PortSettings saved = With([](PortSettings& s) {
            s.port = cp1251::FromUtf8("/dev/ttyПорт");
            s.baudRate = kCustomBaudRate;
            s.customBaudRate = 250000;
            s.parity = Parity::Even;
        });
        // The folder is empty at first, so this save has to make Morvik and the file. The next one
        // meets an existing copy and must replace its values.
        SaveRegistryCopy(dir, PortSettings{});
        SaveRegistryCopy(dir, saved);
        QCOMPARE(QByteArray::fromStdString(RegistryCopyPath(dir)),
                 (config.path() + "/Morvik/ComPort.reg").toUtf8());
        QCOMPARE(ReadAll(config.filePath("Morvik/ComPort.reg")),
                 QByteArray::fromStdString(FormatRegistryCopy(SettingsToRegistryValues(saved))));
        // The copy is the only entry listed after two saves; a helper file left beside it under a
        // visible name would fail this.
        QCOMPARE(QDir(config.filePath("Morvik")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"ComPort.reg"});

        PortSettings loaded;
        LoadRegistryCopy(dir, loaded);
        QCOMPARE(loaded, saved);
    }

    // A missing copy is no error for "Load": the settings end as FallBack() instead of staying at
    // Before(), and the folder and file are made, holding the bare key without values.
    void loadWithoutFileCreatesTheKey() {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        PortSettings settings = Before();
        LoadRegistryCopy(config.path().toStdString(), settings);
        QCOMPARE(settings, FallBack());
        QCOMPARE(ReadAll(config.filePath("Morvik/ComPort.reg")), kHead);
    }

    // The copy file may hold other keys, which a technician merged in or another program keeps
    // there: "Save" and "Load" change only the console's own key, every other line stays.
    void saveAndLoadKeepOtherKeys_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("after");
        // The part of the designed file behind its head, that is the values alone. This works
        // because kDesignedFile starts with kHead; the CR LF forms below are built from the same
        // text.
        const QByteArray designedValues = kDesignedFile.mid(kHead.size());
        const QByteArray designedCrLf = QByteArray(designedValues).replace("\n", "\r\n");
        const QByteArray headCrLf = QByteArray(kHead).replace("\n", "\r\n");
        // A foreign key that is easy to damage: an escaped backslash in a string, and a hex value
        // that a backslash continues on a second, indented line. Both lines must come back byte
        // for byte.
        const QByteArray other =
            "[HKEY_CURRENT_USER\\Software\\ÐÑÐ¾Ð±Ð°]\n\"Path\"=\"C:\\\\x\"\n"
            "\"Bits\"=hex:01,02,\\\n  03\n";
        const QByteArray otherOnly = "Windows Registry Editor Version 5.00\r\n\r\n"
                                     "; merged 12.03\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                     "\"A\"=dword:00000001\r\n";

        QTest::newRow("Save: another key after ours stays")
            << kHead + "\"Port\"=\"COM1\"\n\n" + other << "Save" << kDesignedFile + "\n" + other;
        // mid(38) cuts off the version line, 36 characters, and the two line feeds after it, so
        // that our key's heading can follow another key. In the CR LF rows below the same cut is
        // 36 + 4 = 40.
        QTest::newRow("Save: another key before ours stays")
            << "Windows Registry Editor Version 5.00\n\n" + other + "\n" + kHead.mid(38) +
                   "\"Port\"=\"COM1\"\n"
            << "Save"
            << "Windows Registry Editor Version 5.00\n\n" + other + "\n" + kDesignedFile.mid(38);
        // Our key goes behind the last foreign line with one empty line between them. The new
        // lines end in CR LF because the file's other lines do.
        QTest::newRow("Save: file with other keys only gets ours at its end, in its line ends")
            << otherOnly << "Save" << otherOnly + "\r\n" + headCrLf.mid(40) + designedCrLf;
        QTest::newRow("Load: file with other keys only gets our key at its end")
            << otherOnly << "Load" << otherOnly + "\r\n" + headCrLf.mid(40);
        // chopped(2) takes off the last CR LF. The expected text has it again, since without it
        // the new key's heading would run on from the dword line.
        QTest::newRow("Load: file without a final line end")
            << QByteArray(otherOnly).chopped(2) << "Load" << otherOnly + "\r\n" + headCrLf.mid(40);
        QTest::newRow("Load: file holding our key is not written")
            << kHead + "\"Port\"=\"COM1\"\n\n" + other << "Load"
            << kHead + "\"Port\"=\"COM1\"\n\n" + other;
        // The old Port and BaudRate lines give way to the new values instead of standing beside
        // them. Note, which is not one of the settings, moves from the first place to behind them.
        QTest::newRow("Save: other values of our key stay after ours")
            << kHead + "\"Note\"=\"bench 3\"\n\"Port\"=\"COM1\"\n\"BaudRate\"=\"9600\"\n"
            << "Save" << kDesignedFile + "\"Note\"=\"bench 3\"\n";
        // The second section writes the key as MORVIK and still counts as ours. Its heading and
        // its Parity value go, while the comment of the first section moves behind the new values
        // and the empty lines stay.
        QTest::newRow("Save: our key given twice becomes one, comments and other keys stay")
            << kHead + "; ours\n\"Port\"=\"COM1\"\n\n" + other +
                   "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\MORVIK\\ComPort]\n\"Parity\"=\"Odd\"\n"
            << "Save" << kDesignedFile + "; ours\n\n" + other + "\n";
        QTest::newRow("Save: byte-order mark and CR LF stay")
            << "\xEF\xBB\xBF" + headCrLf + "\"Port\"=\"COM1\"\r\n"
            << "Save"
            << "\xEF\xBB\xBF" + headCrLf + designedCrLf;
        QTest::newRow("Save: UTF-16LE stays UTF-16LE")
            << Utf16(kHead + "\"Port\"=\"COM1\"\n\n" + other) << "Save"
            << Utf16(kDesignedFile + "\n" + other);
    }
    void saveAndLoadKeepOtherKeys() {
        QFETCH(QByteArray, before);
        QFETCH(QString, action);
        QFETCH(QByteArray, after);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QVERIFY(QDir(config.path()).mkpath("Morvik"));
        const QString copy = config.filePath("Morvik/ComPort.reg");
        QVERIFY(WriteAll(copy, before));
        // Only "Load" uses these settings, and this test looks just at the file; what "Load" reads
        // is checked in the other tests. "Save" writes default settings, whose values are those in
        // kDesignedFile.
        PortSettings settings = Before();
        if (action == "Save") {
            SaveRegistryCopy(config.path().toStdString(), PortSettings{});
        } else {
            LoadRegistryCopy(config.path().toStdString(), settings);
        }
        QCOMPARE(ReadAll(copy), after);
        QCOMPARE(QDir(config.filePath("Morvik")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"ComPort.reg"});
    }

    // Something in the copy's place that is no copy file fails both "Load" and "Save" at once,
    // without holding the console up or filling its memory, and stays as it was.
    void specialFileIsNeitherReadNorReplaced_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero";
        QTest::newRow("one byte over the size limit") << "over the size limit";
    }
    void specialFileIsNeitherReadNorReplaced() {
        QFETCH(QString, layout);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QVERIFY(QDir(config.path()).mkpath("Morvik"));
        const QString copy = config.filePath("Morvik/ComPort.reg");
        QVERIFY(MakeSpecialFile(copy, layout));
        const std::string dir = config.path().toStdString();

        PortSettings settings = Before();
        // A plain open of a FIFO for reading waits until some program opens it for writing, and
        // none does here. The call therefore runs inside EndsWithoutAWriter, whose result must be
        // true for "Load" and "Save" alike.
        QString loadError;
        QVERIFY(EndsWithoutAWriter(
            copy, [&] { loadError = ErrorOf([&] { LoadRegistryCopy(dir, settings); }); }));
        QCOMPARE(loadError, QString("Failed to load settings"));
        // Unlike a missing copy, one that cannot be read must not bring in the fallback values:
        // the settings stay exactly as they were.
        QCOMPARE(settings, Before());
        QString saveError;
        QVERIFY(EndsWithoutAWriter(
            copy, [&] { saveError = ErrorOf([&] { SaveRegistryCopy(dir, PortSettings{}); }); }));
        QCOMPARE(saveError, QString("Failed to store settings"));

        const QFileInfo info(copy);
        // Each layout has its own sign of being untouched: the FIFO still exists and is no regular
        // file, the link still points at its target, and the large file keeps its length of one
        // byte over the limit.
        if (layout == "FIFO") QVERIFY(!info.isFile() && info.exists());
        if (layout == "link to /dev/zero") QCOMPARE(info.symLinkTarget(), QString("/dev/zero"));
        if (layout == "over the size limit") QCOMPARE(info.size(), kSizeLimit + 1);
        // QDir lists FIFOs and device files only with QDir::System; without that flag the copy
        // itself would be absent from the list.
        QCOMPARE(QDir(config.filePath("Morvik"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"ComPort.reg"});
    }

    // Each row lays out the configuration folder in a way that makes "Load" fail and checks
    // that neither the settings nor what was on the disk changed.
    void loadFailure_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("malformed file") << "malformed";
        QTest::newRow("the copy is a folder") << "copy is folder";
        QTest::newRow("Morvik is a file, so the key cannot be created") << "Morvik is file";
    }
    void loadFailure() {
        QFETCH(QString, layout);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString copy = config.filePath("Morvik/ComPort.reg");
        if (layout == "Morvik is file") {
            QVERIFY(WriteAll(config.filePath("Morvik"), "not a folder"));
        } else {
            QVERIFY(QDir(config.path()).mkpath("Morvik"));
            // mkpath makes a folder named ComPort.reg, so the path exists but cannot be read as a
            // file.
            if (layout == "copy is folder") QVERIFY(QDir().mkpath(copy));
            // The value lacks its closing quote, which makes the text malformed although the head
            // before it is good.
            if (layout == "malformed") QVERIFY(WriteAll(copy, kHead + "\"Port\"=\"COM"));
        }
        const QStringList entries =
            QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        PortSettings settings = Before();
        QCOMPARE(ErrorOf([&] { LoadRegistryCopy(config.path().toStdString(), settings); }),
                 QString("Failed to load settings"));
        QCOMPARE(settings, Before());
        QCOMPARE(QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
        if (layout == "malformed") QCOMPARE(ReadAll(copy), kHead + "\"Port\"=\"COM");
        if (layout == "Morvik is file")
            QCOMPARE(ReadAll(config.filePath("Morvik")), QByteArray("not a folder"));
    }

    // Each row makes "Save" fail for real (also when running as root, who passes every
    // permission check) and checks that the previous state of the disk stands whole.
    void saveFailure_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("write cut short by the file size limit") << "size limit";
        QTest::newRow("the copy's path is a folder") << "copy is folder";
        QTest::newRow("Morvik is a file") << "Morvik is file";
        QTest::newRow("a malformed copy is kept, not overwritten") << "malformed";
    }
    void saveFailure() {
        QFETCH(QString, layout);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const std::string dir = config.path().toStdString();
        const QString morvik = config.filePath("Morvik");
        const QString copy = config.filePath("Morvik/ComPort.reg");
        if (layout == "Morvik is file") QVERIFY(WriteAll(morvik, "not a folder"));
        if (layout == "copy is folder") QVERIFY(QDir().mkpath(copy));
        // A good copy has to be there first, so that the failing save has something to lose. The
        // last check of this test confirms that it was the designed file.
        if (layout == "size limit") SaveRegistryCopy(dir, PortSettings{});
        if (layout == "malformed")
            QVERIFY(QDir(config.path()).mkpath("Morvik") &&
                    WriteAll(copy, kHead + "\"Port\"=\"COM"));
        const QByteArray before = ReadAll(layout == "Morvik is file" ? morvik : copy);
        // The folder in which a save would leave traces: Morvik, or the one above it when Morvik
        // is itself a file. A partly written file left behind would show as a further entry.
        const QStringList entries = QDir(layout == "Morvik is file" ? config.path() : morvik)
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        // The port name alone is 4096 bytes, four times the 1024 allowed below, so the write
        // passes the limit whatever else the file holds.
        const PortSettings longName =
            With([](PortSettings& s) { s.port = std::string(4096, 'x'); });
        QString error;
        if (layout == "size limit") {
            // Writing past the limit fails with EFBIG instead of ending the process.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            // Only the soft limit is lowered. The hard one stays, so the process may raise the
            // soft limit again afterwards without special rights.
            rlimit small = old;
            small.rlim_cur = 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            error = ErrorOf([&] { SaveRegistryCopy(dir, longName); });
            // The limit goes back up before the signal's old handler returns, and both before the
            // results are compared, because a failing QCOMPARE leaves the function at once and the
            // reads and later rows need the normal limit.
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            error = ErrorOf([&] { SaveRegistryCopy(dir, longName); });
        }
        QCOMPARE(error, QString("Failed to store settings"));
        QCOMPARE(ReadAll(layout == "Morvik is file" ? morvik : copy), before);
        QCOMPARE(QDir(layout == "Morvik is file" ? config.path() : morvik)
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 entries);
        if (layout == "size limit") QCOMPARE(before, kDesignedFile);
    }
};

// This main makes no application object, which is enough here: the tests call the functions
// directly and wait for no events.
QTEST_APPLESS_MAIN(TestRegistryCopy)
#include "test_registry_copy.moc"
