// The one policy of the files the console keeps, the parameter file Kavrel.INI and the
// settings copy ComPort.reg alike: links are written through, modes kept, a file that may not
// be written is refused, a file in a folder without write access is rewritten in place, two
// consoles never lose each other's store, and a failure names the file or folder and the
// reason. The read-only cases run as an ordinary user: when the test runs as root (who may
// write any file) they run in a child process that has given up root.

#include "axes/param_file.h"
#include "base/error.h"
#include "base/whole_file.h"
#include "link/registry_copy.h"
#include "link/registry_copy_fixture.h"
#include "support/file_bytes.h"
#include "support/special_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavrel;
using namespace kavrel::registry_copy_fixture;
using namespace kavrel::special_files;

namespace {

// The user and group "nobody", whom root becomes for the cases of an ordinary user.
constexpr uid_t kOrdinaryUser = 65534;
constexpr gid_t kOrdinaryGroup = 65534;
// Another technician, and a group of the bench that both of them are members of.
constexpr uid_t kOtherUser = 1000;
constexpr gid_t kBenchGroup = 1234;

const QByteArray kIniBefore = "[Main]\r\nX_IMP=4000\r\n";

mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The owner and group of the file, as "uid:gid".
QString OwnerOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return "(none)";
    return QString("%1:%2").arg(info.st_uid).arg(info.st_gid);
}

bool Chown(const QString& path, uid_t owner, gid_t group) {
    return ::chown(QFile::encodeName(path).constData(), owner, group) == 0;
}

bool Chmod(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The message and, on a line of its own, the detail of what action threw; empty when it ended
// without a failure.
QString FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return QString::fromStdString(e.what()) + "\n" + QString::fromStdString(e.Detail());
    }
    return {};
}

// Runs action as an ordinary user and returns what it returned: in a child process that has
// become "nobody", a member of the given groups besides its own, when this test runs as root,
// else here.
QString AsOrdinaryUser(const std::function<QString()>& action,
                       const std::vector<gid_t>& groups = {}) {
    if (::geteuid() != 0) return action();
    int pipe[2];
    if (::pipe(pipe) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kOrdinaryGroup) != 0 ||
            ::setuid(kOrdinaryUser) != 0) {
            ::_exit(2);
        }
        const QByteArray said = action().toUtf8();
        const bool written = ::write(pipe[1], said.constData(), said.size()) == said.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        said.append(buffer, count);
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QString("(the ordinary user's process failed: %1)").arg(status);
    return QString::fromUtf8(said);
}

// Hands everything under root, root included, to the ordinary user when this test runs as
// root, so that the files are that user's own as they are a technician's.
void GiveToOrdinaryUser(const QString& root) {
    if (::geteuid() != 0) return;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths{root};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths)
        QVERIFY(::lchown(QFile::encodeName(path).constData(), kOrdinaryUser, kOrdinaryGroup) == 0);
}

// One of the two stored files in a temporary folder: where it lies, what it holds before a
// store, and the store that the console makes of it, with what the store's failure says.
class StoredFile {
public:
    StoredFile(const QString& root, const QString& which)
        : ini_(which == "Kavrel.INI"), root_(root) {}

    QString Folder() const { return ini_ ? root_ + "/bench" : root_ + "/config/Morvik"; }
    QString Path() const { return Folder() + (ini_ ? "/Kavrel.INI" : "/ComPort.reg"); }
    QByteArray Before() const { return ini_ ? kIniBefore : kDesignedFile; }
    // What the file holds once Store went through.
    QByteArray After() const {
        return ini_ ? QByteArray("[Main]\r\nX_IMP=3200\r\n")
                    : QByteArray(kDesignedFile).replace("COM4", "ttyUSB7");
    }
    // The message of a failed store.
    QString Message() const {
        return ini_ ? "Unable to write to " + Path() : QString("Failed to store settings");
    }
    bool MakeFolder() const { return QDir().mkpath(Folder()); }

    // Stores X_IMP=3200, or "Save" of the port ttyUSB7: the failure, or an empty text.
    QString Store() const {
        return FailureOf([this] {
            if (ini_) {
                WriteParam(QFile::encodeName(Folder()).toStdString(), "Main", "X_IMP", "3200");
            } else {
                SaveRegistryCopy(QFile::encodeName(root_ + "/config").toStdString(),
                                 With([](PortSettings& s) { s.port = "ttyUSB7"; }));
            }
        });
    }

    // Stores the value 1 under each key in turn, as a console storing row after row; false at
    // the first failure.
    bool StoreEach(const QStringList& keys) const {
        for (const QString& key : keys) {
            const QString failure = FailureOf([&] {
                WriteParam(QFile::encodeName(Folder()).toStdString(), "Main", key.toStdString(),
                           "1");
            });
            if (!failure.isEmpty()) return false;
        }
        return true;
    }

private:
    bool ini_;
    QString root_;
};

} // namespace

class TestStoredFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row lays out a stored file as a technician may find it and stores into it as an
    // ordinary user; "stored" says whether the store goes through, "mode" the file's mode
    // after it, "owner" its owner and group after it where the row is about them, and "detail"
    // what a failure says under its message (<file> and <folder> stand for the stored file and
    // its folder). In the rows of the bench group the file belongs to that group, of which the
    // writer is a member, and the folder is writable to the group.
    void storePolicy_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("owner");
        for (const char* name : {"Kavrel.INI", "ComPort.reg"}) {
            const QString file = QString::fromLatin1(name);
            const auto row = [&file](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(file), name) << file;
            };
            const QString mine = QString("%1:%2").arg(kOrdinaryUser).arg(kBenchGroup);
            const QString others = QString("%1:%2").arg(kOtherUser).arg(kBenchGroup);
            row("a link is written through to its target")
                << "link" << true << 0644 << QString() << QString();
            row("a file of mode 0600 keeps it") << "0600" << true << 0600 << QString() << QString();
            row("a file of mode 0640 keeps it") << "0640" << true << 0640 << QString() << QString();
            row("a read-only file is refused")
                << "0444" << false << 0444 << "<file>: Permission denied" << QString();
            row("a link to a read-only file is refused")
                << "link to 0444" << false << 0444 << "<target>: Permission denied" << QString();
            row("a writable file in a read-only folder is rewritten in place")
                << "read-only folder" << true << 0644 << QString() << QString();
            row("a missing file in a read-only folder is refused, naming the folder")
                << "read-only folder, no file" << false << 0 << "<folder>: Permission denied"
                << QString();
            row("the writer's own file of the bench group keeps its group")
                << "bench group, the writer's" << true << 0640 << QString() << mine;
            row("another member's file of the bench group keeps its owner and group")
                << "bench group, another member's" << true << 0660 << QString() << others;
        }
    }
    void storePolicy() {
        QFETCH(QString, file);
        QFETCH(QString, layout);
        QFETCH(bool, stored);
        QFETCH(int, mode);
        QFETCH(QString, detail);
        QFETCH(QString, owner);
        const bool bench = layout.startsWith("bench group");
        if (bench && ::geteuid() != 0) QSKIP("only root can lay out files of other users");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const StoredFile stored_(root.path(), file);
        QVERIFY(stored_.MakeFolder());
        const QString target = root.filePath("shared/kept");
        const bool linked = layout.startsWith("link");
        const QString content = linked ? target : stored_.Path();
        QVERIFY(QDir().mkpath(root.filePath("shared")));
        if (layout != "read-only folder, no file") {
            QVERIFY(WriteAll(content, stored_.Before()));
            QVERIFY(Chmod(content, 0644));
        }
        if (linked) QVERIFY(QFile::link(target, stored_.Path()));
        if (layout == "0600" || layout == "0640" || layout.endsWith("0444"))
            QVERIFY(Chmod(content, mode_t(mode)));
        GiveToOrdinaryUser(root.path());
        if (layout.startsWith("read-only folder")) QVERIFY(Chmod(stored_.Folder(), 0555));
        if (layout == "bench group, the writer's") {
            QVERIFY(Chown(content, kOrdinaryUser, kBenchGroup));
            QVERIFY(Chmod(content, mode_t(mode)));
        }
        if (layout == "bench group, another member's") {
            QVERIFY(Chown(content, kOtherUser, kBenchGroup));
            QVERIFY(Chmod(content, mode_t(mode)));
            QVERIFY(Chown(stored_.Folder(), kOtherUser, kBenchGroup));
            QVERIFY(Chmod(stored_.Folder(), 0770));
        }

        const QString failure =
            AsOrdinaryUser([&] { return stored_.Store(); },
                           bench ? std::vector<gid_t>{kBenchGroup} : std::vector<gid_t>{});
        QVERIFY(Chmod(stored_.Folder(), 0755));

        if (stored) {
            QCOMPARE(failure, QString());
            QCOMPARE(ReadAll(content), stored_.After());
        } else {
            QString expected = detail;
            expected.replace("<file>", stored_.Path())
                .replace("<target>", target)
                .replace("<folder>", stored_.Folder());
            QCOMPARE(failure, stored_.Message() + "\n" + expected);
            if (layout != "read-only folder, no file") QCOMPARE(ReadAll(content), stored_.Before());
        }
        if (mode != 0) QCOMPARE(ModeOf(content), mode_t(mode));
        if (!owner.isEmpty()) QCOMPARE(OwnerOf(content), owner);
        if (linked) QCOMPARE(QFileInfo(stored_.Path()).symLinkTarget(), target);
        // No new file is left beside the stored one, nor beside the link's target.
        const QStringList expectedEntries = layout == "read-only folder, no file"
                                                ? QStringList()
                                                : QStringList{QFileInfo(stored_.Path()).fileName()};
        QCOMPARE(QDir(stored_.Folder())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 expectedEntries);
        QCOMPARE(QDir(root.filePath("shared")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 linked ? QStringList{"kept"} : QStringList());
    }

    // Every failure names the file (or folder) and the system's reason under its message.
    void failureSaysWhy_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("expected"); // <file> stands for the stored file
        QTest::newRow("Kavrel.INI: store into a FIFO")
            << "store Kavrel.INI"
            << "FIFO"
            << "Unable to write to <file>\n<file>: not a regular file";
        QTest::newRow("Kavrel.INI: store into a file over the size limit")
            << "store Kavrel.INI"
            << "over the size limit"
            << "Unable to write to <file>\n<file>: larger than 4 MiB";
        QTest::newRow("Kavrel.INI: store into a folder")
            << "store Kavrel.INI"
            << "folder"
            << "Unable to write to <file>\n<file>: Is a directory";
        QTest::newRow("ComPort.reg: Save into a folder")
            << "save ComPort.reg"
            << "folder"
            << "Failed to store settings\n<file>: Is a directory";
        QTest::newRow("ComPort.reg: Save into a malformed copy")
            << "save ComPort.reg"
            << "malformed"
            << "Failed to store settings\n<file>: not a registry export that the console can read";
        QTest::newRow("ComPort.reg: Load of a FIFO")
            << "load ComPort.reg"
            << "FIFO"
            << "Failed to load settings\n<file>: not a regular file";
        QTest::newRow("ComPort.reg: Load of a malformed copy")
            << "load ComPort.reg"
            << "malformed"
            << "Failed to load settings\n<file>: not a registry export that the console can read";
        QTest::newRow("ComPort.reg: Load of a value of the wrong type")
            << "load ComPort.reg"
            << "wrong type"
            << "Failed to load settings\n<file>: a value of the key has the wrong type, or "
               "CustomBaudRate is missing after Custom";
    }
    void failureSaysWhy() {
        QFETCH(QString, action);
        QFETCH(QString, layout);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const StoredFile stored(root.path(), action.section(' ', 1));
        QVERIFY(stored.MakeFolder());
        const QString path = stored.Path();
        if (layout == "FIFO" || layout == "over the size limit")
            QVERIFY(MakeSpecialFile(path, layout));
        if (layout == "folder") QVERIFY(QDir().mkpath(path));
        if (layout == "malformed") QVERIFY(WriteAll(path, kHead + "\"Port\"=\"COM"));
        if (layout == "wrong type") QVERIFY(WriteAll(path, kHead + "\"Port\"=dword:00000001\n"));

        QString failure;
        QVERIFY(EndsWithoutAWriter(path, [&] {
            failure = action.startsWith("load") ? FailureOf([&] {
                PortSettings settings;
                LoadRegistryCopy(QFile::encodeName(root.filePath("config")).toStdString(),
                                 settings);
            })
                                                : stored.Store();
        }));
        QCOMPARE(failure, QString(expected).replace("<file>", path));
    }

    // Two consoles in one folder store row after row at the same time; every row of both is in
    // the file afterwards.
    void twoConsolesKeepEachOthersStores() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const StoredFile stored(root.path(), "Kavrel.INI");
        QVERIFY(stored.MakeFolder());
        QVERIFY(WriteAll(stored.Path(), kIniBefore));
        constexpr int kRows = 40;
        int start[2];
        QVERIFY(::pipe(start) == 0);
        pid_t consoles[2];
        for (int console = 0; console < 2; ++console) {
            QStringList keys;
            for (int row = 0; row < kRows; ++row)
                keys << QString("%1_KEY%2").arg(QChar('A' + console)).arg(row);
            consoles[console] = ::fork();
            if (consoles[console] == 0) {
                ::close(start[1]);
                char go = 0;
                // Both begin when the pipe closes, so that their stores overlap.
                [[maybe_unused]] const ssize_t got = ::read(start[0], &go, 1);
                ::_exit(stored.StoreEach(keys) ? 0 : 1);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t console : consoles) {
            int status = 0;
            QCOMPARE(::waitpid(console, &status, 0), console);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        const QByteArray text = ReadAll(stored.Path());
        QStringList lost;
        for (int console = 0; console < 2; ++console) {
            for (int row = 0; row < kRows; ++row) {
                const QString key = QString("%1_KEY%2").arg(QChar('A' + console)).arg(row);
                if (!text.contains("\r\n" + key.toUtf8() + "=1\r\n")) lost << key;
            }
        }
        QCOMPARE(lost, QStringList());
        QVERIFY(text.startsWith(kIniBefore));
    }

    // Another program holds the file's lock for longer than a store waits: the store fails
    // with the specified message, says so under it, and leaves the file as it was.
    void storeGivesUpOnAHeldLock_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("Kavrel.INI") << "Kavrel.INI";
        QTest::newRow("ComPort.reg") << "ComPort.reg";
    }
    void storeGivesUpOnAHeldLock() {
        QFETCH(QString, file);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const StoredFile stored(root.path(), file);
        QVERIFY(stored.MakeFolder());
        QVERIFY(WriteAll(stored.Path(), stored.Before()));
        const int holder = ::open(QFile::encodeName(stored.Path()).constData(), O_RDONLY);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);

        const QString failure = stored.Store();
        ::close(holder);
        QCOMPARE(failure, stored.Message() + "\n" + stored.Path() +
                              ": another program has been storing into this file for more "
                              "than 2 seconds");
        QCOMPARE(ReadAll(stored.Path()), stored.Before());
        QCOMPARE(stored.Store(), QString());
        QCOMPARE(ReadAll(stored.Path()), stored.After());
    }
};

QTEST_APPLESS_MAIN(TestStoredFiles)
#include "test_stored_files.moc"
