// "Record…" of the receive log: the real window on a real pseudo-terminal records every chunk
// sent and received and every port event into a real file, as it goes, until "Stop recording",
// a new record or the window's close; a path that cannot be created gets the error box.

#include "support/console_fixture.h"
#include "support/file_bytes.h"

#include "base/error.h"
#include "link/line_record.h"
#include "link/qt/com_port.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using kavrel::LineDirection;
using kavrel::LineRecordEntry;

namespace {

// Opens the receive log's context menu as the menu key does and chooses `entry` when it is
// there and enabled. Returns the entries' texts, a disabled one followed by " (disabled)".
QStringList ChooseInContextMenu(QWidget* pane, const QString& entry) {
    QStringList entries;
    QTimer poll;
    bool chosen = false;
    QObject::connect(&poll, &QTimer::timeout, pane, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            entries << action->text() + (action->isEnabled() ? "" : " (disabled)");
            if (action->text() == entry && action->isEnabled()) {
                menu->setActiveAction(action);
                chosen = true;
            }
        }
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            pane->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(pane, &event);
    return entries;
}

std::vector<LineRecordEntry> ReadRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return kavrel::ParseRecord(file.readAll().toStdString());
}

// The record with the chunks of each direction run together, as chunking depends on timing:
// one entry per run of the same direction; the event texts cut after their first word.
QStringList Flow(const std::vector<LineRecordEntry>& entries) {
    QStringList flow;
    LineDirection last = LineDirection::Event;
    for (const LineRecordEntry& entry : entries) {
        const QString bytes = QString::fromLatin1(entry.bytes);
        if (entry.direction == LineDirection::Event) {
            flow << "* " + bytes.section(' ', 0, 0);
        } else if (!flow.isEmpty() && entry.direction == last) {
            flow.back() += bytes;
        } else {
            flow << QString(entry.direction == LineDirection::Sent ? "> " : "< ") + bytes;
        }
        last = entry.direction;
    }
    return flow;
}

bool InTimeOrder(const std::vector<LineRecordEntry>& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].micros < entries[i - 1].micros) return false;
    return true;
}

// Should the window open a FIFO for writing in a way that waits for a reader, a reader comes
// after five seconds, so that the test fails instead of hanging; Rescued() tells.
class FifoRescue {
public:
    explicit FifoRescue(const QString& fifo) {
        if (fifo.isEmpty()) return;
        thread_ = std::thread([this, name = QFile::encodeName(fifo)] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(5), [this] { return over_; })) return;
            rescued_ = true;
            const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            done_.wait(lock, [this] { return over_; });
            if (reader >= 0) ::close(reader);
        });
    }
    ~FifoRescue() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    bool Rescued() const {
        const std::lock_guard lock(mutex_);
        return rescued_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    bool rescued_ = false;
    std::thread thread_;
};

} // namespace

class TestLineRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsBothWaysAndThePortEvents() {
        ConsoleFixture console;
        const QString path = console.folder() + "/line.txt";
        kavrel::TForm1Probe::ChooseRecordFile(console.form()) = [&] { return path; };
        const QString recordEntry = QString::fromUtf8("Record…");
        QCOMPARE(
            ChooseInContextMenu(console.get<QWidget>("Memo"), recordEntry),
            (QStringList{"&Copy (disabled)", "Select All (disabled)", QString::fromUtf8("Save As…"),
                         recordEntry, "Stop recording (disabled)"}));
        QVERIFY(console.form().Recording());

        console.openPort();
        console.click("But_getPos");
        QCOMPARE(console.peer.readAtLeast(9), QByteArray("<getPos;>"));
        console.peer.write("<X_pos=4000;>\x01\r\n");
        QTRY_VERIFY(console.lines("Memo").contains("X_pos=4000;"));
        console.port().Close();

        QVERIFY(ChooseInContextMenu(console.get<QWidget>("Memo"), "Stop recording")
                    .contains("Stop recording"));
        QVERIFY(!console.form().Recording());
        const std::vector<LineRecordEntry> entries = ReadRecord(path);
        QCOMPARE(Flow(entries),
                 (QStringList{"* open", "> <getPos;>", "< <X_pos=4000;>\x01\r\n", "* close"}));
        QCOMPARE(QString::fromStdString(entries.front().bytes),
                 "open " + console.peer.slavePath() +
                     " baud 115200 data 8 parity None stop 1 flow None");
        QVERIFY(InTimeOrder(entries));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readLine().startsWith("# Kavrel line record 1; started "));
        QVERIFY(console.boxes.boxes.isEmpty());
    }

    // Nothing waits for the record's end: what passed is in the file within a second.
    void writtenAsItGoes() {
        ConsoleFixture console;
        const QString path = console.folder() + "/line.txt";
        console.form().StartRecording(path);
        console.openPort();
        console.peer.write("<In1=1;>");
        QTRY_VERIFY(Flow(ReadRecord(path)).contains("< <In1=1;>"));
        QVERIFY(console.form().Recording());
    }

    // A pulled cable and the close that follows are recorded, and the record goes on.
    void survivesALostDevice() {
        ConsoleFixture console;
        const QString path = console.folder() + "/line.txt";
        console.openPort();
        console.form().StartRecording(path); // on an open port: its settings come first
        console.peer.write("<In2=1;>");
        QTRY_VERIFY(console.lines("Memo").contains("In2=1;"));
        console.peer.closeMaster();
        QTRY_VERIFY(!console.port().Connected());
        QVERIFY(console.form().Recording());
        console.form().StopRecording();
        QCOMPARE(Flow(ReadRecord(path)),
                 (QStringList{"* open", "< <In2=1;>", "* lost:", "* close"}));
        // The loss says why, in the record and as the tool tip of the label that shows it.
        const std::string lost = ReadRecord(path)[2].bytes;
        QVERIFY2(lost == "lost: the device hung up" || lost == "lost: Input/output error",
                 lost.c_str());
        QCOMPARE(console.get<QLabel>("Label29")->toolTip(), QString::fromStdString(lost.substr(6)));
    }

    // A new record ends the one in progress, its file complete; closing the window ends it too.
    void aNewRecordAndTheCloseEndTheRecord() {
        ConsoleFixture console;
        const QString first = console.folder() + "/first.txt";
        const QString second = console.folder() + "/second.txt";
        console.openPort();
        console.form().StartRecording(first);
        console.peer.write("<In1=1;>");
        QTRY_VERIFY(console.lines("Memo").contains("In1=1;"));
        console.form().StartRecording(second);
        console.peer.write("<In3=1;>");
        QTRY_VERIFY(console.lines("Memo").contains("In3=1;"));
        console.form().close();
        QVERIFY(!console.form().Recording());
        QCOMPARE(Flow(ReadRecord(first)), (QStringList{"* open", "< <In1=1;>"}));
        QCOMPARE(Flow(ReadRecord(second)), (QStringList{"* open", "< <In3=1;>", "* close"}));
    }

    void refusedPathGetsTheErrorBox_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "no such folder/line.txt"
                                        << "No such file or directory";
        QTest::newRow("a folder in the way") << "."
                                             << "";
    }
    void refusedPathGetsTheErrorBox() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        ConsoleFixture console;
        const QString path = console.folder() + "/" + name;
        kavrel::TForm1Probe::ChooseRecordFile(console.form()) = [&] { return path; };
        ChooseInContextMenu(console.get<QWidget>("Memo"), QString::fromUtf8("Record…"));
        QTRY_COMPARE(console.boxes.boxes.size(), 1);
        const QString text = console.boxes.boxes[0].text;
        QVERIFY2(text.startsWith("Cannot record to \"" + path + "\": "), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(!console.form().Recording());
        QVERIFY(ChooseInContextMenu(console.get<QWidget>("Memo"), "Stop recording")
                    .contains("Stop recording (disabled)"));
    }

    // A file that takes no byte is refused at the start, like one that cannot be created.
    void refusedWhenTheFileTakesNothing() {
        ConsoleFixture console;
        try {
            console.form().StartRecording("/dev/full");
            QFAIL("no exception");
        } catch (const kavrel::Error& failure) {
            QCOMPARE(QString::fromStdString(failure.what()),
                     "Cannot record to \"/dev/full\": No space left on device");
        }
        QVERIFY(!console.form().Recording());
    }

    // A write that fails later (the disk full, the file too large) ends the record with the
    // error box and the system's reason, once the receive path has returned; reception goes
    // on. Each row: how many more bytes the file may take, as a disk that fills takes the
    // first part of a write and refuses the rest.
    void aFailedWriteEndsTheRecord_data() {
        QTest::addColumn<int>("room");
        QTest::newRow("no byte more") << 0;
        QTest::newRow("part of the next write") << 10;
    }
    void aFailedWriteEndsTheRecord() {
        QFETCH(int, room);
        ConsoleFixture console;
        const QString path = console.folder() + "/line.txt";
        console.openPort();
        console.form().StartRecording(path);
        // The file may grow no further than its header and room bytes: the write beyond fails
        // with EFBIG instead of raising SIGXFSZ.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + room);
        setrlimit(RLIMIT_FSIZE, &limit);
        console.peer.write("<In1=1;>");
        QTRY_COMPARE(console.boxes.boxes.size(), 1);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(console.boxes.boxes[0].text, "Cannot record to \"" + path + "\": File too large.");
        QVERIFY(!console.form().Recording());
        QVERIFY(console.lines("Memo").contains("In1=1;"));
        QVERIFY(console.port().Connected());
    }

    // A new record that cannot start leaves the running one as it was: it goes on, and
    // "Stop recording" still ends it. A FIFO that no program reads is refused at once.
    void aFailedNewRecordKeepsTheRunningOne_data() {
        QTest::addColumn<QString>("name"); // in the temporary folder, or a device
        QTest::addColumn<QString>("reason");
        QTest::newRow("a device that takes nothing") << "/dev/full"
                                                     << "No space left on device";
        QTest::newRow("a FIFO without a reader")
            << "fifo" << QString("a FIFO that no program reads");
        QTest::newRow("a folder missing") << "no such folder/line.txt"
                                          << "No such file or directory";
    }
    void aFailedNewRecordKeepsTheRunningOne() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        ConsoleFixture console;
        const QString running = console.folder() + "/running.txt";
        const QString path = name.startsWith('/') ? name : console.folder() + "/" + name;
        if (name == "fifo") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        const FifoRescue rescue(name == "fifo" ? path : QString());
        console.openPort();
        console.form().StartRecording(running);
        kavrel::TForm1Probe::ChooseRecordFile(console.form()) = [&] { return path; };
        ChooseInContextMenu(console.get<QWidget>("Memo"), QString::fromUtf8("Record…"));
        QTRY_COMPARE(console.boxes.boxes.size(), 1);
        QCOMPARE(console.boxes.boxes[0].text, "Cannot record to \"" + path + "\": " + reason + ".");
        QVERIFY(!rescue.Rescued());
        QVERIFY(console.form().Recording());
        console.peer.write("<In4=1;>");
        QTRY_VERIFY(console.lines("Memo").contains("In4=1;"));
        QVERIFY(ChooseInContextMenu(console.get<QWidget>("Memo"), "Stop recording")
                    .contains("Stop recording"));
        QVERIFY(!console.form().Recording());
        QCOMPARE(Flow(ReadRecord(running)), (QStringList{"* open", "< <In4=1;>"}));
    }

    // A command whose write fails (the port closed in its first pause) is not in the record as
    // sent: the controller never had it.
    void aFailedWriteIsNoSentEntry() {
        ConsoleFixture console;
        const QString path = console.folder() + "/line.txt";
        console.openPort();
        console.form().StartRecording(path);
        QTimer::singleShot(30, &console.form(), [&console] { console.port().Close(); });
        console.click("But_getPos");
        QVERIFY(!console.port().Connected());
        console.form().StopRecording();
        const std::string reason = "WriteFile function failed: the port is closed";
        QCOMPARE(ReadRecord(path)[2].bytes, "write failed: " + reason);
        QCOMPARE(ReadRecord(path)[3].bytes, "lost: " + reason);
        QCOMPARE(Flow(ReadRecord(path)), (QStringList{"* open", "* close", "* write", "* lost:"}));
        QCOMPARE(console.get<QLabel>("Label29")->toolTip(), QString::fromStdString(reason));
    }

    // The file dialog's answer gets ".txt" when it names a new file without a suffix, as the
    // next dialog shows "*.txt" and would hide the file; "Save As…" of the same menu follows the
    // same rule. An existing file is taken as named: the dialog has asked about it.
    void chosenNameGetsTxt_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("answer"); // under the test's folder
        QTest::addColumn<bool>("exists");    // the answer names an existing file
        QTest::addColumn<QString>("file");   // what is written, under the folder
        const QString record = QString::fromUtf8("Record…");
        const QString saveAs = QString::fromUtf8("Save As…");
        for (const QString& entry : {record, saveAs}) {
            const QByteArray name = entry.toUtf8();
            QTest::addRow("%s: a new name without suffix", name.constData())
                << entry << "day" << false << "day.txt";
            QTest::addRow("%s: a new name with a suffix", name.constData())
                << entry << "day.log" << false << "day.log";
            QTest::addRow("%s: a new name ending in a dot", name.constData())
                << entry << "day." << false << "day.txt";
            QTest::addRow("%s: a dot in the folder only", name.constData())
                << entry << "v1.2/day" << false << "v1.2/day.txt";
            QTest::addRow("%s: an existing file without suffix", name.constData())
                << entry << "day" << true << "day";
        }
    }
    void chosenNameGetsTxt() {
        QFETCH(QString, entry);
        QFETCH(QString, answer);
        QFETCH(bool, exists);
        QFETCH(QString, file);
        ConsoleFixture console;
        const QDir folder(console.folder());
        QVERIFY(folder.mkpath("v1.2"));
        if (exists) QVERIFY(WriteAll(folder.filePath(answer), "an older file\n"));
        const QString path = folder.filePath(answer);
        kavrel::TForm1Probe::ChooseRecordFile(console.form()) = [&] { return path; };
        kavrel::TForm1Probe::ChooseLogFile(console.form()) = [&](QWidget*) { return path; };
        QVERIFY(ChooseInContextMenu(console.get<QWidget>("Memo"), entry).contains(entry));
        console.form().StopRecording();
        QVERIFY(console.boxes.boxes.isEmpty());
        QVERIFY2(QFileInfo::exists(folder.filePath(file)), qPrintable(folder.filePath(file)));
        if (file != answer) QVERIFY(!QFileInfo::exists(path));
        const QByteArray held = ReadAll(folder.filePath(file));
        if (entry == QString::fromUtf8("Record…"))
            QVERIFY(held.startsWith("# Kavrel line record 1; started "));
        else
            QVERIFY(held.isEmpty());
    }

    void cancelledRecordsNothing() {
        ConsoleFixture console;
        kavrel::TForm1Probe::ChooseRecordFile(console.form()) = [] { return QString(); };
        ChooseInContextMenu(console.get<QWidget>("Memo"), QString::fromUtf8("Record…"));
        QVERIFY(!console.form().Recording());
        QVERIFY(console.boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TestLineRecording)
#include "test_line_recording.moc"
