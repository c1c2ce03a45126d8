#pragma once
// What the tests of the stored files share: files that are not regular files in the places of
// the parameter file and the settings copy, and the id of a process that has ended, for the
// leftovers of a store that was killed.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel::special_files {

// The largest file the console reads; one byte more is refused.
inline constexpr qsizetype kSizeLimit = qsizetype{4} << 20;

// Puts at path what the layout names: "FIFO" (a named pipe without a writer), "link to
// /dev/zero" (a device without end) or "over the size limit" (a parameter-like text one byte
// longer than the limit). False when it cannot be made.
inline bool MakeSpecialFile(const QString& path, const QString& layout) {
    const QByteArray name = QFile::encodeName(path);
    if (layout == "FIFO") return ::mkfifo(name.constData(), 0644) == 0;
    if (layout == "link to /dev/zero") return ::symlink("/dev/zero", name.constData()) == 0;
    if (layout == "over the size limit") {
        QByteArray text = "[Main]\r\nX_IMP=4000\r\n";
        text += QByteArray(kSizeLimit + 1 - text.size(), ';');
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    return false;
}

// Runs action on a thread of its own and waits for it to end, at most five seconds. Should it
// hang in reading the FIFO at fifo (a blocking open or read waits for a writer that never
// comes), a writer opens and closes the FIFO until the reader sees its end, so the test fails
// instead of hanging. True when action ended by itself.
inline bool EndsWithoutAWriter(const QString& fifo, const std::function<void()>& action) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        action();
        done = true;
    });
    const bool alone = QTest::qWaitFor([&] { return done.load(); }, 5000);
    while (!done) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        QTest::qWait(10);
    }
    worker.join();
    return alone;
}

// The id of a child process that has ended and been reaped, so that no process runs under it
// (until the system hands the id out again, which takes a full turn of the ids).
inline pid_t EndedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace kavrel::special_files
