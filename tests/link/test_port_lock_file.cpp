// The lock file of a serial device over real files and a real pseudo-terminal: which locks of
// other programs keep the console's port from opening, in the system's lock folder, whatever
// name the port is typed by; which folder the lock stands in, what a thing in its place comes
// to, and what the console leaves there. The rules of the lock's bytes are test_port_lock.

#include "link/port_lock.h"
#include "link/qt/com_port.h"
#include "support/file_bytes.h"
#include "support/pty_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrel;

namespace {

// What a lock file in the port's place holds.
enum class Content {
    None,    // there is no lock file
    Text,    // the process id as "%10d\n"
    Binary,  // the process id as a native int
    QtForm,  // Qt's lock file: the id, the program and the host on lines of their own
    Empty,   // nothing, as a lock just made and not yet written
    Garbage, // text that names no process
};

// Whose process a lock names.
enum class Owner {
    Nobody,      // it names none
    Live,        // a program that runs
    Ended,       // a program that has ended and been reaped
    ThisProcess, // the console's own process: a left-over of an earlier one with its id
};

} // namespace

Q_DECLARE_METATYPE(kavrel::LockOutcome)
Q_DECLARE_METATYPE(Content)
Q_DECLARE_METATYPE(Owner)

namespace {

// The lock folder of the system, where the console keeps its locks.
const QString kSystemLocks = "/run/lock";

// Sets the time the file at path (a link itself, not what it points to) last changed to
// ageSeconds ago.
bool SetAge(const QString& path, int ageSeconds) {
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= ageSeconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

// The lock file that a PortLock over folder makes for the device at device.
QString LockIn(const QString& folder, const QString& device) {
    return folder + '/' + QString::fromStdString(LockFileName(device.toStdString()));
}

QByteArray TextLock(qint64 pid) { return QByteArray::fromStdString(LockFileText(int(pid))); }

// The name of this process as the system gives it (/proc/self/comm).
QByteArray OwnName() { return ReadAll("/proc/self/comm").trimmed(); }

// The bytes of a lock of pid in the form content.
QByteArray LockBytes(Content content, qint64 pid) {
    switch (content) {
    case Content::Text:
        return TextLock(pid);
    case Content::Binary: {
        const int id = int(pid);
        return QByteArray(reinterpret_cast<const char*>(&id), sizeof id);
    }
    case Content::QtForm:
        return QByteArray::number(pid) + "\ncutecom\n" + QSysInfo::machineHostName().toUtf8() +
               '\n';
    case Content::Garbage:
        return "not a process id\n";
    case Content::None:
    case Content::Empty:
        break;
    }
    return {};
}

// The permission bits of the file at path; all of them when there is none.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// A file as it stands: its bytes, which file it is, and when it last changed.
struct FileState {
    QByteArray bytes;
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileState& other) const {
        return bytes == other.bytes && inode == other.inode &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileState StateOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {"(missing)", 0, {}};
    return {ReadAll(path), info.st_ino, info.st_mtim};
}

// Records every open of a file from the watch's making on.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 &&
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Whether the file has been opened since; the events are read, so the next call tells
    // only of later opens.
    bool opened() const {
        char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// Opens port on path with its designed settings; the failure's message and detail, both
// empty when it opened.
std::pair<QString, QString> OpenOn(ComPort& port, const QString& path) {
    PortSettings settings = port.Settings();
    settings.port = path.toStdString();
    try {
        port.SetSettings(settings);
        port.Open();
    } catch (const Error& error) {
        return {QString::fromStdString(error.what()), QString::fromStdString(error.Detail())};
    }
    return {};
}

} // namespace

class TestPortLockFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A program that holds a port all along, as a terminal program does, and one that has
    // ended and been reaped, whose id no process has.
    void initTestCase() {
        holder_.start("sleep", {"300"});
        QVERIFY2(holder_.waitForStarted(), qPrintable(holder_.errorString()));
        QProcess ended;
        ended.start("true");
        QVERIFY2(ended.waitForStarted(), qPrintable(ended.errorString()));
        ended_ = ended.processId();
        QVERIFY(ended.waitForFinished());
        QVERIFY(::kill(pid_t(ended_), 0) != 0 && errno == ESRCH);
    }
    void cleanupTestCase() {
        holder_.kill();
        holder_.waitForFinished();
    }

    // The port, typed as its device or through a symbolic link to it, with a lock in the
    // system's lock folder: the lock of a running program keeps the console off the port
    // (the device is not opened at all) and stays as it was, and the failure names it; one of
    // a program that has ended, one of the console's own id, and an empty or garbage one of
    // some age are left-overs, which the console replaces by its own text lock while the port
    // is open and removes at the close. The age of a lock that names a process does not count.
    void lockOfAnotherProgram_data() {
        QTest::addColumn<Content>("content");
        QTest::addColumn<Owner>("owner");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("opens");
        struct Row {
            const char* name;
            Content content;
            Owner owner;
            int ageSeconds;
            bool opens;
        };
        using enum Content;
        using enum Owner;
        // clang-format off
        const Row rows[] = {
            {"no lock",                                       None,    Nobody,      0,   true},
            {"text form of a live program, long held",        Text,    Live,        600, false},
            {"text form of an ended program, just written",   Text,    Ended,       0,   true},
            {"text form of this process's id, just written",  Text,    ThisProcess, 0,   true},
            {"binary form of a live program, long held",      Binary,  Live,        600, false},
            {"binary form of an ended program, just written", Binary,  Ended,       0,   true},
            {"Qt's form of a live program, long held",        QtForm,  Live,        600, false},
            {"Qt's form of an ended program, just written",   QtForm,  Ended,       0,   true},
            {"empty, just written",                           Empty,   Nobody,      0,   false},
            {"empty, long ago",                               Empty,   Nobody,      600, true},
            {"garbage, just written",                         Garbage, Nobody,      0,   false},
            {"garbage, long ago",                             Garbage, Nobody,      600, true},
        };
        // clang-format on
        for (const bool throughLink : {false, true}) {
            for (const Row& row : rows) {
                QTest::addRow("%s, typed %s", row.name,
                              throughLink ? "through a link" : "as the device")
                    << row.content << row.owner << row.ageSeconds << throughLink << row.opens;
            }
        }
    }
    void lockOfAnotherProgram() {
        QFETCH(Content, content);
        QFETCH(Owner, owner);
        QFETCH(int, ageSeconds);
        QFETCH(bool, throughLink);
        QFETCH(bool, opens);
        if (::access(QFile::encodeName(kSystemLocks).constData(), W_OK | X_OK) != 0)
            QSKIP("the system's lock folder cannot be written here");
        PtyPeer peer;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString device = peer.slavePath();
        const QString typed = throughLink ? dir.filePath("ttyLINK") : device;
        if (throughLink) QVERIFY(QFile::link(device, typed));
        const QString file = LockIn(kSystemLocks, device);
        // The terminal is this test's: a lock of its name is one that a program which had an
        // earlier terminal of the same number left behind.
        QFile::remove(file);
        const auto removeLock = qScopeGuard([&file] { QFile::remove(file); });
        const qint64 pid = owner == Owner::Live    ? holder_.processId()
                           : owner == Owner::Ended ? ended_
                                                   : ::getpid();
        const QByteArray bytes = LockBytes(content, pid);
        if (content != Content::None) {
            QVERIFY(WriteAll(file, bytes));
            QVERIFY(SetAge(file, ageSeconds));
        }
        const FileState before = StateOf(file);
        const OpenWatch watch(device);
        QVERIFY(watch.ok());
        ComPort port;
        const auto [failure, detail] = OpenOn(port, typed);
        QCOMPARE(port.Connected(), opens);
        if (!opens) {
            QCOMPARE(failure, QStringLiteral("Unable to open com port (win error code: 32)"));
            const QString lockLine =
                owner == Owner::Live
                    ? QString("Lock: %1, held by process %2 (sleep)").arg(file).arg(pid)
                    : QString("Lock: %1, being written by another program or unreadable").arg(file);
            const QStringList lines = detail.split('\n');
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines[0], "Device: " + typed);
            QCOMPARE(lines[1], "Reason: " + QString::fromLocal8Bit(std::strerror(EBUSY)));
            QCOMPARE(lines[2], lockLine);
            QVERIFY2(lines[3].startsWith("Another program has the port open."), qPrintable(detail));
            QVERIFY(!watch.opened());
            QVERIFY(StateOf(file) == before);
            return;
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure + '\n' + detail));
        QCOMPARE(ReadAll(file), TextLock(::getpid()));
        QCOMPARE(ModeOf(file), mode_t(0644));
        if (throughLink)
            QVERIFY(!QFile::exists(LockIn(kSystemLocks, typed))); // not the link's name
        port.Close();
        QTRY_VERIFY(!QFile::exists(file)); // the port may let go of the device after Close returns
    }

    // The lock goes into the first folder that exists and can be written; with none, or for a
    // device path that does not resolve, the port stays unguarded by a lock file.
    void lockFolder_data() {
        QTest::addColumn<QStringList>("folders"); // "first", "second", "missing", "file"
        QTest::addColumn<QString>("device");      // "pty", or a path
        QTest::addColumn<QString>("used");        // the folder of the lock; empty for none
        QTest::newRow("the first folder") << QStringList{"first", "second"} << "pty"
                                          << "first";
        QTest::newRow("a missing folder passed over") << QStringList{"missing", "second"} << "pty"
                                                      << "second";
        QTest::newRow("a file passed over") << QStringList{"file", "second"} << "pty"
                                            << "second";
        QTest::newRow("no folder that exists") << QStringList{"missing", "file"} << "pty"
                                               << "";
        QTest::newRow("no folder given") << QStringList{} << "pty"
                                         << "";
        QTest::newRow("a device that does not exist")
            << QStringList{"first"} << "/dev/kavrel-no-such-port"
            << "";
    }
    void lockFolder() {
        QFETCH(QStringList, folders);
        QFETCH(QString, device);
        QFETCH(QString, used);
        PtyPeer peer;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* folder : {"first", "second"})
            QVERIFY(QDir(dir.path()).mkdir(folder));
        QVERIFY(WriteAll(dir.filePath("file"), "a file, not a folder"));
        std::vector<std::string> paths;
        for (const QString& folder : folders)
            paths.push_back(dir.filePath(folder).toStdString());
        const QString path = device == "pty" ? peer.slavePath() : device;
        PortLock lock(paths);
        const LockAttempt attempt = lock.Acquire(path.toStdString());
        if (used.isEmpty()) {
            QCOMPARE(attempt.outcome, LockOutcome::Unguarded);
            QCOMPARE(lock.Path(), std::string());
            QCOMPARE(QDir(dir.filePath("first")).isEmpty(), true);
            return;
        }
        const QString file = LockIn(dir.filePath(used), path);
        QCOMPARE(attempt.outcome, LockOutcome::Taken);
        QCOMPARE(QString::fromStdString(lock.Path()), file);
        QCOMPARE(QDir(dir.filePath(used)).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(file).fileName()});
        QCOMPARE(ReadAll(file), TextLock(::getpid()));
        QCOMPARE(ModeOf(file), mode_t(0644));
        lock.Release();
        QVERIFY(!QFile::exists(file));
    }

    // What stands in the lock's place besides a lock: a folder is nothing the console may
    // remove, and keeps the port while it may be a lock under way; a symbolic link is not
    // followed (its target is another file, whatever it says) and is removed once old.
    void thingInTheLocksPlace_data() {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<LockOutcome>("outcome");
        QTest::newRow("a fresh folder") << "folder" << 0 << LockOutcome::Held;
        QTest::newRow("an old folder") << "folder" << 600 << LockOutcome::Unguarded;
        QTest::newRow("a fresh symbolic link") << "link" << 0 << LockOutcome::Held;
        QTest::newRow("an old symbolic link") << "link" << 600 << LockOutcome::Taken;
    }
    void thingInTheLocksPlace() {
        QFETCH(QString, thing);
        QFETCH(int, ageSeconds);
        QFETCH(LockOutcome, outcome);
        PtyPeer peer;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = LockIn(dir.path(), peer.slavePath());
        const QString target = dir.filePath("target");
        QVERIFY(WriteAll(target, TextLock(holder_.processId())));
        QVERIFY(thing == "folder" ? QDir(dir.path()).mkdir(QFileInfo(file).fileName())
                                  : QFile::link(target, file));
        QVERIFY(SetAge(file, ageSeconds));
        PortLock lock({dir.path().toStdString()});
        const LockAttempt attempt = lock.Acquire(peer.slavePath().toStdString());
        QCOMPARE(attempt.outcome, outcome);
        QCOMPARE(ReadAll(target), TextLock(holder_.processId()));
        const QFileInfo left(file);
        if (outcome == LockOutcome::Taken) {
            QVERIFY(!left.isSymLink());
            QCOMPARE(ReadAll(file), TextLock(::getpid()));
            return;
        }
        QCOMPARE(left.isSymLink(), thing == "link");
        QCOMPARE(left.isDir(), thing == "folder");
        if (outcome == LockOutcome::Held)
            QCOMPARE(attempt.holder, (LockHolder{file.toStdString(), 0, {}}));
    }

    // Two port objects of one process: the second finds the first one's lock, which names its
    // own process, held and not a left-over; once the first gives it back, the second has it.
    void twoPortObjectsOfOneProcess() {
        PtyPeer peer;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string device = peer.slavePath().toStdString();
        PortLock first({dir.path().toStdString()});
        PortLock second({dir.path().toStdString()});
        QCOMPARE(first.Acquire(device).outcome, LockOutcome::Taken);
        const LockAttempt refused = second.Acquire(device);
        QCOMPARE(refused.outcome, LockOutcome::Held);
        QCOMPARE(refused.holder,
                 (LockHolder{first.Path(), int(::getpid()), OwnName().toStdString()}));
        QCOMPARE(ReadAll(QString::fromStdString(first.Path())), TextLock(::getpid()));
        first.Release();
        QCOMPARE(second.Acquire(device).outcome, LockOutcome::Taken);
    }

    // A lock that another program put in the console's place (one that took it for a
    // left-over) is that program's: the console's release leaves it as it is.
    void releaseLeavesAnotherProgramsLock() {
        PtyPeer peer;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PortLock lock({dir.path().toStdString()});
        QCOMPARE(lock.Acquire(peer.slavePath().toStdString()).outcome, LockOutcome::Taken);
        const QString file = QString::fromStdString(lock.Path());
        QVERIFY(QFile::remove(file));
        QVERIFY(WriteAll(file, TextLock(holder_.processId())));
        lock.Release();
        QCOMPARE(lock.Path(), std::string());
        QCOMPARE(ReadAll(file), TextLock(holder_.processId()));
    }

private:
    QProcess holder_;
    qint64 ended_ = 0; // the id of a program that has ended
};

QTEST_GUILESS_MAIN(TestPortLockFile)
#include "test_port_lock_file.moc"
