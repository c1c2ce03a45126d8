// The parameter file on the disk: reading a parameter from it and storing one into it, what is
// kept and what fails a store, and the working folder it is found in. Its text alone is
// test_param_text.

#include "axes/param_file.h"
#include "base/cp1251.h"
#include "base/error.h"
#include "support/special_files.h"
#include "support/std_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace kavrel;
using namespace kavrel::special_files;

namespace {

// Builds the text that ReadParam gives in place of a value when the parameter is not found. The
// literal is UTF-8 in this source, while the result is in code page 1251, hence the conversion
// before the names are added. Missing("MAIN", "X_IMP") ends in "MAIN = X_IMP", with the section
// spelled as in the query, not as in the file.
QByteArray Missing(const char* section, const char* key) {
    return Bytes(cp1251::FromUtf8("Ошибка в названии параметров : ")) + section + " = " + key;
}

// Replaces whatever the file held. A failing QVERIFY or QCOMPARE in here marks the test as failed
// but returns from this helper only, so the calling slot runs on. The file is closed on return,
// before the code under test opens it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that can't be opened gives a null array, which compares equal to an empty one.
// Comparisons with a non-empty text therefore also prove that the file exists.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The message of WriteParam's failure, or an empty text when it stored the value.
QByteArray WriteFailure(const QString& workDir, const char* key, const QByteArray& value) {
    try {
        WriteParam(workDir.toStdString(), "Main", key, Std(value));
        return QByteArray();
    } catch (const Error& e) {
        return QByteArray(e.what());
    }
}

// Lowers the largest file this process may write, as a full disk would, until destroyed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Only the soft limit goes down. The hard limit keeps its old value, which is what allows
        // the destructor to raise the soft limit again without special rights.
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

// Each test works in a temporary folder of its own, which is passed as the work folder and in
// which the parameter file is named Kavrel.INI. Stores are judged by the bytes left in the file,
// and several also by the folder listing, which shows a temporary copy left behind.
class TestParamFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Writing past the file size limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void readParam_data() {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

        // The two texts hold the same parameters but differ in more than their line ends: the
        // second also has the section and keys in another case and double instead of single
        // quotes. The blanks inside the quotes must survive, while those around the equals sign
        // must not.
        const QByteArray crlf = "[Main]\r\nX_IMP=4000\r\nX_length=\r\nX_setZERO = ' 1,5 '\r\n";
        const QByteArray lf = "[main]\nx_imp=4000\nX_LENGTH=\nX_setZERO = \" 1,5 \"\n";
        QTest::newRow("no file") << QByteArray() << QByteArray("X_IMP") << Missing("MAIN", "X_IMP");
        QTest::newRow("CR LF file: value") << crlf << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("CR LF file: empty value")
            << crlf << QByteArray("X_length") << QByteArray("");
        QTest::newRow("CR LF file: quoted value")
            << crlf << QByteArray("X_setZERO") << QByteArray(" 1,5 ");
        QTest::newRow("CR LF file: missing key")
            << crlf << QByteArray("Y_IMP") << Missing("MAIN", "Y_IMP");
        QTest::newRow("LF file: value") << lf << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("LF file: empty value") << lf << QByteArray("X_length") << QByteArray("");
        QTest::newRow("LF file: quoted value")
            << lf << QByteArray("X_setZERO") << QByteArray(" 1,5 ");
        QTest::newRow("file without the section")
            << QByteArray("[Other]\r\nX_IMP=1\r\n") << QByteArray("X_IMP")
            << Missing("MAIN", "X_IMP");
    }
    void readParam() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Only the null array of the "no file" row leaves the folder empty.
        if (!file.isNull()) WriteFile(dir.filePath("Kavrel.INI"), file);
        QCOMPARE(Bytes(ReadParam(dir.path().toStdString(), "MAIN", Std(key))), expected);
    }

    void readParamOfAFolderNamedLikeTheFile() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Kavrel.INI"));
        QCOMPARE(Bytes(ReadParam(dir.path().toStdString(), "MAIN", "X_IMP")),
                 Missing("MAIN", "X_IMP"));
    }

    void firstStoreCreatesFileHeadedMain() {
        QTemporaryDir dir;
        const std::string workDir = dir.path().toStdString();
        WriteParam(workDir, "Main", "X_MIN_SPEED", "250");
        QCOMPARE(ReadFile(dir.filePath("Kavrel.INI")), QByteArray("[Main]\r\nX_MIN_SPEED=250\r\n"));
        // The second store finds the file made by the first and adds its line at the end of the
        // section, so the order in the file is the order of storing.
        WriteParam(workDir, "Main", "X_IMP", "4000");
        QCOMPARE(ReadFile(dir.filePath("Kavrel.INI")),
                 QByteArray("[Main]\r\nX_MIN_SPEED=250\r\nX_IMP=4000\r\n"));
        QCOMPARE(ReadParam(workDir, "MAIN", "X_IMP"), std::string("4000"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kavrel.INI"});
    }

    void storeKeepsOtherLinesAndPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        WriteFile(
            path,
            "; set up 12.03\n[MAIN]\nX_IMP = 4000\nX_length=5\n\n[Notes]\ntext=\xEE\xE4\xE8\xED\n");
        // The mode is set explicitly, so the check below doesn't depend on the umask. As a store
        // puts a new file in place of the old one, the mode survives only if it is carried over to
        // the new file.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

        WriteParam(dir.path().toStdString(), "Main", "X_length", "2,5");
        QCOMPARE(ReadFile(path),
                 QByteArray("; set up 12.03\n[MAIN]\nX_IMP = "
                            "4000\nX_length=2,5\n\n[Notes]\ntext=\xEE\xE4\xE8\xED\n"));
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
        // st_mode also holds the file type; the mask 07777 leaves the permission bits together
        // with the set-id and sticky bits.
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
    }

    // The file is replaced by a new copy; a parameter file that is a link stays a link to the
    // file that gets the new copy.
    void storeThroughALinkKeepsTheLink() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("shared"));
        const QString target = dir.filePath("shared/axes.ini");
        WriteFile(target, "[Main]\nX_IMP=4000\n");
        QVERIFY(QFile::link(target, dir.filePath("Kavrel.INI")));

        WriteParam(dir.path().toStdString(), "Main", "X_IMP", "3200");
        QCOMPARE(QFileInfo(dir.filePath("Kavrel.INI")).symLinkTarget(), target);
        QCOMPARE(ReadFile(target), QByteArray("[Main]\nX_IMP=3200\n"));
        // The target lies in a folder of its own, so this listing shows whether a temporary copy
        // was left beside the target instead of beside the link.
        QCOMPARE(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"axes.ini"});
    }

    // The message names the file in the letters of its folder's name: the system's UTF-8 name
    // reaches the code-page message as the same characters.
    void storeIntoAFolderThatCannotExist_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("nameInMessage");
        QTest::newRow("Latin name") << "plain" << QByteArray("plain");
        // The nine letters take 18 bytes in UTF-8 but nine in the message, one byte each in code
        // page 1251.
        QTest::newRow("Cyrillic name")
            << QString::fromUtf8("Параметры") << QByteArray("\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB");
    }
    void storeIntoAFolderThatCannotExist() {
        QFETCH(QString, name);
        QFETCH(QByteArray, nameInMessage);
        QTemporaryDir dir;
        // A regular file takes the name of the work folder, so nothing can be created below it.
        // Unlike a folder without write permission, this makes the store fail for root as well.
        WriteFile(dir.filePath(name), "not a folder");
        const QString workDir = dir.filePath(name);
        QCOMPARE(WriteFailure(workDir, "X_IMP", "1"), "Unable to write to " +
                                                          QFile::encodeName(dir.path()) + "/" +
                                                          nameInMessage + "/Kavrel.INI");
    }

    // Something in the file's place that is no parameter file reads as a missing file and is
    // not stored into, and neither holds the console up nor fills its memory.
    void fileThatIsNoParameterFile_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero";
        QTest::newRow("one byte over the size limit") << "over the size limit";
    }
    void fileThatIsNoParameterFile() {
        QFETCH(QString, layout);
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        QVERIFY(MakeSpecialFile(path, layout));
        const bool regular = layout == "over the size limit";
        // Only the regular file may be read here: opening a FIFO for reading would wait for a
        // writer, and reading /dev/zero would never reach an end.
        const QByteArray before = regular ? ReadFile(path) : QByteArray();

        std::string read;
        QVERIFY(EndsWithoutAWriter(path, [&] {
            read = ReadParam(QFile::encodeName(dir.path()).toStdString(), "MAIN", "X_IMP");
        }));
        QCOMPARE(Bytes(read), Missing("MAIN", "X_IMP"));
        QByteArray failure;
        QVERIFY(
            EndsWithoutAWriter(path, [&] { failure = WriteFailure(dir.path(), "X_IMP", "1"); }));
        QCOMPARE(failure, "Unable to write to " + QFile::encodeName(path));
        // QDir::System is needed for the listing to include the FIFO and the link to a device,
        // which QDir::Files alone would leave out. The single name shows that the refused store
        // left no copy behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::System | QDir::Files | QDir::Hidden),
                 QStringList{"Kavrel.INI"});
        if (regular) QCOMPARE(ReadFile(path), before);
    }

    void fileAtTheSizeLimitIsRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        QByteArray text = "[Main]\r\nX_IMP=4000\r\n";
        // The first two lines take 20 bytes, and semicolons fill the file up to exactly kSizeLimit
        // as one long comment line. The value stored below has four digits like the old one, so
        // the file stays at the limit after the store. The 21 bytes compared are the two lines and
        // the first semicolon.
        text += QByteArray(kSizeLimit - text.size(), ';');
        WriteFile(path, text);
        QCOMPARE(ReadParam(dir.path().toStdString(), "MAIN", "X_IMP"), std::string("4000"));
        WriteParam(dir.path().toStdString(), "Main", "X_IMP", "3200");
        QCOMPARE(ReadFile(path).left(21), QByteArray("[Main]\r\nX_IMP=3200\r\n;"));
    }

    // A store killed between writing its new copy and renaming it leaves the copy behind; the
    // next store removes such copies, and only those whose writer no longer runs.
    void storeRemovesOnlyCopiesOfKilledStores_data() {
        QTest::addColumn<QString>(
            "name"); // with the id of a process that has <ended> or is <running>
        QTest::addColumn<bool>("removed");
        QTest::newRow("copy of a killed store") << "Kavrel.INI.<ended>.3.tmp" << true;
        QTest::newRow("copy of a store still running") << "Kavrel.INI.<running>.3.tmp" << false;
        QTest::newRow("copy of another file") << "Other.INI.<ended>.3.tmp" << false;
        QTest::newRow("name with a word for the number") << "Kavrel.INI.<ended>.x.tmp" << false;
        QTest::newRow("name with another ending") << "Kavrel.INI.<ended>.3.tmp.bak" << false;
        QTest::newRow("name without the number") << "Kavrel.INI.<ended>.tmp" << false;
        // Neither this id nor the next can name a single process: kill takes 0 as the caller's own
        // process group, and 99999999999 is beyond the largest 32-bit id, 2147483647. Such names
        // are left alone, not taken for copies of ended stores.
        QTest::newRow("process id 0") << "Kavrel.INI.0.3.tmp" << false;
        QTest::newRow("process id beyond any") << "Kavrel.INI.99999999999.3.tmp" << false;
    }
    void storeRemovesOnlyCopiesOfKilledStores() {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        WriteFile(dir.filePath("Kavrel.INI"), "[Main]\r\nX_IMP=4000\r\n");
        // The parent's id stands for a running store because it belongs to a living process other
        // than this test. Names without a placeholder pass through unchanged.
        const QString leftover = QString(name)
                                     .replace("<ended>", QString::number(EndedProcessId()))
                                     .replace("<running>", QString::number(::getppid()));
        WriteFile(dir.filePath(leftover), "[Main]\r\nX_IMP=4000\r\n");

        WriteParam(dir.path().toStdString(), "Main", "X_IMP", "3200");
        QCOMPARE(QFile::exists(dir.filePath(leftover)), !removed);
        QCOMPARE(ReadFile(dir.filePath("Kavrel.INI")), QByteArray("[Main]\r\nX_IMP=3200\r\n"));
    }

    // A full disk in the middle of writing leaves the old file whole and no temporary file.
    void failedStoreLeavesOldFileWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        const QByteArray old = "[Main]\r\nX_IMP=4000\r\nX_length=5\r\n";
        WriteFile(path, old);

        QByteArray failure;
        {
            // The old text has 32 bytes, so the limit is 40. The new entry adds 9 bytes of key and
            // equals sign, 200 digits and a line end, 243 bytes in total, so writing starts well
            // and then fails partway. The block ends before the checks so that the limit no longer
            // applies to the test's own output.
            FileSizeLimit limit(rlim_t(old.size() + 8));
            failure = WriteFailure(dir.path(), "X_EndstT", QByteArray(200, '1'));
        }
        QCOMPARE(failure, "Unable to write to " + QFile::encodeName(path));
        QCOMPARE(ReadFile(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kavrel.INI"});
    }

    void storeIntoReadOnlyFileFails() {
        // Root passes the permission check whatever the mode is, so the store would not be
        // refused.
        if (::geteuid() == 0) QSKIP("root may write any file");
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        const QByteArray old = "[Main]\r\nX_IMP=4000\r\n";
        WriteFile(path, old);
        // Putting a new file in place of an old one needs write permission on the folder only,
        // which the test still has. The store must therefore respect the mode of the file itself.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        QCOMPARE(WriteFailure(dir.path(), "X_IMP", "1"),
                 "Unable to write to " + QFile::encodeName(path));
        QCOMPARE(ReadFile(path), old);
    }

    void valueWithLineBreakIsNotStored() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        const QByteArray old = "[Main]\r\nX_IMP=4000\r\n";
        WriteFile(path, old);
        // Written as it stands, this value would add a second line, X_IMP=1, to the section. The
        // message names the key, and the file must keep its bytes.
        QCOMPARE(WriteFailure(dir.path(), "X_MIN_SPEED", "250\r\nX_IMP=1"),
                 QByteArray("The value of X_MIN_SPEED holds a line break and was not stored"));
        QCOMPARE(ReadFile(path), old);
    }

    void workDirIsTheCurrentDirectory() {
        QTemporaryDir dir;
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const std::string workDir = CurrentWorkDir();
        // The old directory is restored before the comparison, since a failing QCOMPARE leaves the
        // slot and later tests would otherwise run in a folder that has been removed. The
        // canonical path is expected because the system reports the current directory with links
        // resolved.
        QVERIFY(QDir::setCurrent(saved));
        QCOMPARE(QString::fromStdString(workDir), QDir(dir.path()).canonicalPath());
    }
};

QTEST_APPLESS_MAIN(TestParamFile)
#include "test_param_file.moc"
