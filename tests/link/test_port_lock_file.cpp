// The lock file of a serial device over real files and a real pseudo-terminal: which folder
// it stands in, what another lock or a thing in its place comes to, and what the console
// leaves there. The rules of the lock's bytes are test_port_lock.

#include "link/port_lock.h"
#include "support/file_bytes.h"
#include "support/pty_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrel;

Q_DECLARE_METATYPE(kavrel::LockOutcome)

namespace {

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

} // namespace

class TestPortLockFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A program that holds a port all along, as a terminal program does.
    void initTestCase() {
        holder_.start("sleep", {"300"});
        QVERIFY2(holder_.waitForStarted(), qPrintable(holder_.errorString()));
    }
    void cleanupTestCase() {
        holder_.kill();
        holder_.waitForFinished();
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
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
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
};

QTEST_GUILESS_MAIN(TestPortLockFile)
#include "test_port_lock_file.moc"
