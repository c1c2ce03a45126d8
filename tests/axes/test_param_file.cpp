#include "axes/param_file.h"
#include "base/cp1251.h"
#include "base/error.h"
#include "support/special_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <random>

using namespace kavrel;
using namespace kavrel::special_files;

namespace {

std::string Std(const QByteArray& bytes) { return bytes.toStdString(); }
QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }

QByteArray Missing(const char* section, const char* key) {
    return Bytes(cp1251::FromUtf8("Ошибка в названии параметров : ")) + section + " = " + key;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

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
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

class TestParamFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Writing past the file size limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void findParam_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected"); // null when the key is missing

        // clang-format off
        QTest::newRow("section [MAIN]") << QByteArray("[MAIN]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("section [Main]") << QByteArray("[Main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("section [main]") << QByteArray("[main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("key in other case") << QByteArray("[Main]\nx_imp=5\n") << QByteArray("X_IMP") << QByteArray("5");
        QTest::newRow("LF line ends") << QByteArray("[Main]\nX_IMP=1\nX_length=5\n") << QByteArray("X_length") << QByteArray("5");
        QTest::newRow("CR LF line ends") << QByteArray("[Main]\r\nX_IMP=1\r\nX_length=5\r\n") << QByteArray("X_length") << QByteArray("5");
        QTest::newRow("no final line end") << QByteArray("[Main]\r\nX_length=5") << QByteArray("X_length") << QByteArray("5");
        QTest::newRow("blanks around key and value") << QByteArray("[Main]\n  X_IMP \t=   4000 \t\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("blanks inside value kept") << QByteArray("[Main]\nX_IMP= 40 00 \n") << QByteArray("X_IMP") << QByteArray("40 00");
        QTest::newRow("blanks inside brackets") << QByteArray(" [ Main ] \nX_IMP=1\n") << QByteArray("X_IMP") << QByteArray("1");
        QTest::newRow("double quotes removed") << QByteArray("[Main]\nX_IMP=\"4000\"\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("single quotes removed") << QByteArray("[Main]\nX_IMP= '4 000' \n") << QByteArray("X_IMP") << QByteArray("4 000");
        QTest::newRow("one pair of quotes only") << QByteArray("[Main]\nX_IMP=\"\"x\"\"\n") << QByteArray("X_IMP") << QByteArray("\"x\"");
        QTest::newRow("unmatched quotes kept") << QByteArray("[Main]\nX_IMP='x\"\n") << QByteArray("X_IMP") << QByteArray("'x\"");
        QTest::newRow("lone quote kept") << QByteArray("[Main]\nX_IMP=\"\n") << QByteArray("X_IMP") << QByteArray("\"");
        QTest::newRow("equals sign in value") << QByteArray("[Main]\nX_IMP=a=b\n") << QByteArray("X_IMP") << QByteArray("a=b");
        QTest::newRow("empty value is not missing") << QByteArray("[Main]\nX_IMP=\n") << QByteArray("X_IMP") << QByteArray("");
        QTest::newRow("value cut to 2047 bytes") << QByteArray("[Main]\nX_IMP=" + QByteArray(3000, 'a') + "\n") << QByteArray("X_IMP") << QByteArray(2047, 'a');
        QTest::newRow("Cyrillic value") << QByteArray("[Main]\nX_IMP=\xEE\xE4\xE8\xED\n") << QByteArray("X_IMP") << QByteArray("\xEE\xE4\xE8\xED");
        QTest::newRow("first of two entries") << QByteArray("[Main]\nX_IMP=1\nX_IMP=2\n") << QByteArray("X_IMP") << QByteArray("1");
        QTest::newRow("section given twice") << QByteArray("[Main]\nY_IMP=1\n[Other]\nX_IMP=2\n[MAIN]\nX_IMP=3\n") << QByteArray("X_IMP") << QByteArray("3");
        QTest::newRow("key of another section") << QByteArray("[Other]\nX_IMP=1\n[Main]\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("key before any section") << QByteArray("X_IMP=1\n[Main]\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("missing key") << QByteArray("[Main]\nX_IMPX=1\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("missing section") << QByteArray("[Mains]\nX_IMP=1\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("commented entry") << QByteArray("[Main]\n;X_IMP=1\n") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("empty file") << QByteArray("") << QByteArray("X_IMP") << QByteArray();
        QTest::newRow("UTF-8 byte-order mark before the header") << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray("4000");
        QTest::newRow("byte-order mark not at the start is no mark") << QByteArray("\r\n\xEF\xBB\xBF[Main]\r\nX_IMP=4000\r\n") << QByteArray("X_IMP") << QByteArray();
        // clang-format on
    }
    void findParam() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> found = FindParam(Std(text), "MAIN", Std(key));
        QCOMPARE(found.has_value(), !expected.isNull());
        if (found) QCOMPARE(Bytes(*found), expected);
    }

    void sectionNamesFoldRussianLetters() {
        const QByteArray text = "[\xCE\xF1\xED\xEE\xE2\xED\xE0\xFF \xA8]\nX=1\n"; // "[Основная Ё]"
        QCOMPARE(FindParam(Std(text), "\xEE\xF1\xED\xEE\xE2\xED\xE0\xDF \xB8", "x"),
                 std::optional<std::string>("1"));
    }

    void setParam_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file headed [Main]")
            << QByteArray() << QByteArray("X_MIN_SPEED") << QByteArray("250")
            << QByteArray("[Main]\r\nX_MIN_SPEED=250\r\n");
        QTest::newRow("value replaced, other lines kept")
            << QByteArray("; axes\n[MAIN]\n  X_IMP = \"4000\" \nX_length=5\n\n[Other]\nX_IMP=1\n")
            << QByteArray("X_IMP") << QByteArray("3200")
            << QByteArray("; axes\n[MAIN]\nX_IMP=3200\nX_length=5\n\n[Other]\nX_IMP=1\n");
        QTest::newRow("key of other case replaced, written as given")
            << QByteArray("[main]\r\nx_imp=1\r\n") << QByteArray("X_IMP") << QByteArray("2")
            << QByteArray("[main]\r\nX_IMP=2\r\n");
        QTest::newRow("empty value") << QByteArray("[Main]\r\nX_IMP=1\r\n") << QByteArray("X_IMP")
                                     << QByteArray("") << QByteArray("[Main]\r\nX_IMP=\r\n");
        QTest::newRow("new entry after last line of section, LF")
            << QByteArray("[Main]\nX_IMP=1\n; end of axes\n\n[Other]\nA=1\n")
            << QByteArray("X_length") << QByteArray("5")
            << QByteArray("[Main]\nX_IMP=1\n; end of axes\nX_length=5\n\n[Other]\nA=1\n");
        QTest::newRow("new entry in empty section, CR LF")
            << QByteArray("[Main]\r\n[Other]\r\n") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("[Main]\r\nX_IMP=1\r\n[Other]\r\n");
        QTest::newRow("new entry into first of two sections")
            << QByteArray("[Main]\nA=1\n[Other]\n[MAIN]\nB=2\n") << QByteArray("C")
            << QByteArray("3") << QByteArray("[Main]\nA=1\nC=3\n[Other]\n[MAIN]\nB=2\n");
        QTest::newRow("entry of later block replaced")
            << QByteArray("[Main]\nA=1\n[MAIN]\nB=2\n") << QByteArray("B") << QByteArray("3")
            << QByteArray("[Main]\nA=1\n[MAIN]\nB=3\n");
        QTest::newRow("new entry after last line without line end")
            << QByteArray("[Main]\r\nA=1") << QByteArray("B") << QByteArray("2")
            << QByteArray("[Main]\r\nA=1\r\nB=2");
        QTest::newRow("missing section added at end")
            << QByteArray("[Other]\nA=1\n") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("[Other]\nA=1\n[Main]\nX_IMP=1\n");
        QTest::newRow("missing section after last line without line end")
            << QByteArray("[Other]\nA=1") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("[Other]\nA=1\n[Main]\nX_IMP=1\n");
        QTest::newRow("mixed line ends kept byte for byte")
            << QByteArray("[Main]\r\nA=1\nB=2\r\n") << QByteArray("B") << QByteArray("3")
            << QByteArray("[Main]\r\nA=1\nB=3\r\n");
        QTest::newRow("Cyrillic value stored as given")
            << QByteArray("[Main]\n") << QByteArray("X_EndstT") << QByteArray("\xED\xE5\xF2")
            << QByteArray("[Main]\nX_EndstT=\xED\xE5\xF2\n");
        QTest::newRow("byte-order mark kept, value replaced in its section")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\n") << QByteArray("X_IMP")
            << QByteArray("2") << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=2\r\n");
        QTest::newRow("byte-order mark kept, new entry in its section")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\n") << QByteArray("X_length")
            << QByteArray("5") << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\nX_length=5\r\n");
        QTest::newRow("byte-order mark alone: section follows it")
            << QByteArray("\xEF\xBB\xBF") << QByteArray("X_IMP") << QByteArray("1")
            << QByteArray("\xEF\xBB\xBF[Main]\r\nX_IMP=1\r\n");
    }
    void setParam() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        QCOMPARE(Bytes(SetParam(Std(before), "Main", Std(key), Std(value))), after);
    }

    void setParamRefusesLineBreaks_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("CR LF and an entry") << QByteArray("250\r\nX_IMP=1");
        QTest::newRow("LF and a section") << QByteArray("250\n[Other]");
        QTest::newRow("lone CR") << QByteArray("250\r1");
    }
    void setParamRefusesLineBreaks() {
        QFETCH(QByteArray, value);
        try {
            SetParam("[Main]\r\nX_MIN_SPEED=1\r\n", "Main", "X_MIN_SPEED", Std(value));
            QFAIL("stored");
        } catch (const Error& e) {
            QCOMPARE(QByteArray(e.what()),
                     QByteArray("The value of X_MIN_SPEED holds a line break and was not stored"));
        }
    }

    // Whatever the file holds, storing a value makes that value the one read back and leaves
    // every other entry as it read before.
    void setParamChangesOnlyItsOwnEntry() {
        const std::vector<QByteArray> fragments = {
            "[Main]", "[MAIN]",   "[main]",      "[Other]",     "[]",        " [ Main ] ",
            "[Main",  "X_IMP=1",  "x_imp = '2'", "Y_IMP=\"3\"", "X_length=", ";X_IMP=9",
            "junk",   "=",        "\r\n",        "\n",          "\r",        " ",
            "\t",     "\xC0\xE1", "Z=\xEE"};
        const std::vector<QByteArray> sections = {"MAIN", "Other", ""};
        const std::vector<QByteArray> keys = {"X_IMP", "Y_IMP", "X_length", "Z"};
        const QByteArray valueBytes = "0123456789,.-+E =;[]\"'\xEE\xE4 ab";
        std::mt19937 random(7);
        const auto pick = [&](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        for (int round = 0; round < 5000; ++round) {
            QByteArray text;
            for (std::size_t n = pick(14); n > 0; --n) {
                text += fragments[pick(fragments.size())];
                if (pick(2)) text += pick(2) ? "\r\n" : "\n";
            }
            QByteArray key = keys[pick(keys.size())];
            if (pick(2)) key = key.toLower();
            QByteArray value;
            for (std::size_t n = pick(8); n > 0; --n)
                value += valueBytes[qsizetype(pick(valueBytes.size()))];
            value = value.trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value += 'x';

            const std::string after = SetParam(Std(text), "Main", Std(key), Std(value));
            QCOMPARE(FindParam(after, "MAIN", Std(key)), std::optional<std::string>(Std(value)));
            for (const QByteArray& section : sections) {
                for (const QByteArray& other : keys) {
                    if (section == "MAIN" && other.compare(key, Qt::CaseInsensitive) == 0) continue;
                    QCOMPARE(FindParam(after, Std(section), Std(other)),
                             FindParam(Std(text), Std(section), Std(other)));
                }
            }
        }
    }

    void readParam_data() {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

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
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

        WriteParam(dir.path().toStdString(), "Main", "X_length", "2,5");
        QCOMPARE(ReadFile(path),
                 QByteArray("; set up 12.03\n[MAIN]\nX_IMP = "
                            "4000\nX_length=2,5\n\n[Notes]\ntext=\xEE\xE4\xE8\xED\n"));
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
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
        QCOMPARE(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"axes.ini"});
    }

    // The message names the file in the letters of its folder's name: the system's UTF-8 name
    // reaches the code-page message as the same characters.
    void storeIntoAFolderThatCannotExist_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("nameInMessage");
        QTest::newRow("Latin name") << "plain" << QByteArray("plain");
        QTest::newRow("Cyrillic name")
            << QString::fromUtf8("Параметры") << QByteArray("\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB");
    }
    void storeIntoAFolderThatCannotExist() {
        QFETCH(QString, name);
        QFETCH(QByteArray, nameInMessage);
        QTemporaryDir dir;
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
        QCOMPARE(QDir(dir.path()).entryList(QDir::System | QDir::Files | QDir::Hidden),
                 QStringList{"Kavrel.INI"});
        if (regular) QCOMPARE(ReadFile(path), before);
    }

    void fileAtTheSizeLimitIsRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        QByteArray text = "[Main]\r\nX_IMP=4000\r\n";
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
        QTest::newRow("process id 0") << "Kavrel.INI.0.3.tmp" << false;
        QTest::newRow("process id beyond any") << "Kavrel.INI.99999999999.3.tmp" << false;
    }
    void storeRemovesOnlyCopiesOfKilledStores() {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        WriteFile(dir.filePath("Kavrel.INI"), "[Main]\r\nX_IMP=4000\r\n");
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
            FileSizeLimit limit(rlim_t(old.size() + 8));
            failure = WriteFailure(dir.path(), "X_EndstT", QByteArray(200, '1'));
        }
        QCOMPARE(failure, "Unable to write to " + QFile::encodeName(path));
        QCOMPARE(ReadFile(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kavrel.INI"});
    }

    void storeIntoReadOnlyFileFails() {
        if (::geteuid() == 0) QSKIP("root may write any file");
        QTemporaryDir dir;
        const QString path = dir.filePath("Kavrel.INI");
        const QByteArray old = "[Main]\r\nX_IMP=4000\r\n";
        WriteFile(path, old);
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
        QCOMPARE(WriteFailure(dir.path(), "X_MIN_SPEED", "250\r\nX_IMP=1"),
                 QByteArray("The value of X_MIN_SPEED holds a line break and was not stored"));
        QCOMPARE(ReadFile(path), old);
    }

    void workDirIsTheCurrentDirectory() {
        QTemporaryDir dir;
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const std::string workDir = CurrentWorkDir();
        QVERIFY(QDir::setCurrent(saved));
        QCOMPARE(QString::fromStdString(workDir), QDir(dir.path()).canonicalPath());
    }
};

QTEST_APPLESS_MAIN(TestParamFile)
#include "test_param_file.moc"
