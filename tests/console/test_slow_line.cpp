// A line that takes its bytes slowly never holds the window: the real window on a real
// pseudo-terminal whose far end reads a little at a time, or nothing until it is let go (a
// controller with a full buffer, flow control holding the line). A long command is under way
// when the operator acts: the action is handled while the line still takes the command, the
// emergency stop goes out right behind the command and never inside it, and a close releases
// the device within its bound, dropping and recording what did not go out.
//
// A pseudo-terminal reports no output queue of its own; the test runs with
// output_queue_shim.cpp loaded, which stands in for a UART's queue with the bytes the far end
// has not read yet.

#include "support/console_fixture.h"

#include "link/line_record.h"
#include "link/qt/com_port.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Line {
    Fast, // takes everything as it comes
    Slow, // takes 128 bytes every 50 ms, about 2.5 KB a second
    Held, // takes nothing until let go
};
enum class Action { Send, Escape, Close, CloseBox };

// The far end of the line on a thread of its own, reading as its line says.
class FarEnd {
public:
    FarEnd(int masterFd, Line line) : fd_(masterFd), line_(line), thread_([this] { Run(); }) {}
    ~FarEnd() {
        stop_ = true;
        thread_.join();
    }
    void LetGo() { held_ = false; }
    QByteArray Taken() {
        const std::lock_guard lock(mutex_);
        return taken_;
    }
    qsizetype TakenSize() {
        const std::lock_guard lock(mutex_);
        return taken_.size();
    }

private:
    void Run() {
        const bool slow = line_ == Line::Slow;
        char chunk[65536];
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(slow ? 50 : 2));
            if (held_) continue;
            const ssize_t n = ::read(fd_, chunk, slow ? 128 : sizeof chunk);
            if (n <= 0) continue;
            const std::lock_guard lock(mutex_);
            taken_.append(chunk, n);
        }
    }

    const int fd_;
    const Line line_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> held_ = line_ == Line::Held;
    std::mutex mutex_;
    QByteArray taken_;
    std::thread thread_;
};

// The letters of the long command: 8,000 more than a pseudo-terminal takes before a write
// waits (about 20 KB here; the kernel decides), so that the far end decides when it is out.
qsizetype CommandSize() {
    static const qsizetype size = [] {
        PtyPeer peer;
        const int slave = ::open(qPrintable(peer.slavePath()), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        const QByteArray chunk(1024, 'x');
        qsizetype held = 0;
        for (ssize_t n = 1; n > 0; held += n > 0 ? n : 0)
            n = ::write(slave, chunk.constData(), static_cast<size_t>(chunk.size()));
        ::close(slave);
        return held + 8000;
    }();
    return size;
}

// The lines of a record, each event and sent chunk as "* text" or "> bytes"; a long chunk as
// its size.
QStringList RecordFlow(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {"no record"};
    QStringList flow;
    for (const kavrel::LineRecordEntry& entry : kavrel::ParseRecord(file.readAll().toStdString())) {
        const QString bytes = QString::fromStdString(entry.bytes);
        if (entry.direction == kavrel::LineDirection::Event && !bytes.startsWith("open"))
            flow << (bytes.startsWith("unsent") ? QString("* unsent") : "* " + bytes);
        if (entry.direction == kavrel::LineDirection::Sent)
            flow << "> " + (bytes.size() > 100 ? QString("%1 bytes").arg(bytes.size()) : bytes);
    }
    return flow;
}

// The long command's line in the command log as its size, the others as they stand.
QStringList Shortened(QStringList lines) {
    for (QString& line : lines)
        if (line.size() > 100) line = QString("%1 bytes").arg(line.size());
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Line)
Q_DECLARE_METATYPE(Action)

class TestSlowLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actionDuringALongCommand_data() {
        QTest::addColumn<Line>("line");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("record"); // what the record says from the Send on
        QTest::addColumn<QStringList>("memo1");
        QTest::addColumn<bool>("open"); // the port afterwards
        // The command as the record and the command log show it, by its size.
        const QString command = QString("%1 bytes").arg(CommandSize() + 2);
        const QString dropped = QString::fromUtf8("<setOut3;> (не отправлено: STOP)");
        const QStringList sent{"> " + command};
        const QStringList stopped{"* dropped <setOut3;>", "> " + command, "> <E_STOP_ON;>"};
        // On a fast line the command is out before the click and the stop.
        const QStringList stoppedAfter{"> " + command, "* dropped <setOut3;>", "> <E_STOP_ON;>"};
        const QStringList cut{"* close", "* write failed: the port closed during the write",
                              "* unsent"};
        const std::pair<const char*, Line> lines[] = {
            {"fast", Line::Fast}, {"slow", Line::Slow}, {"held", Line::Held}};
        for (const auto& [name, line] : lines) {
            QTest::addRow("%s line, Send", name)
                << line << Action::Send << sent << QStringList{command, command} << true;
            if (line == Line::Fast)
                QTest::addRow("%s line, Esc", name)
                    << line << Action::Escape << stoppedAfter
                    << QStringList{command, command, dropped, "<E_STOP_ON;>"} << true;
            else
                QTest::addRow("%s line, Esc", name)
                    << line << Action::Escape << stopped
                    << QStringList{dropped, command, "<E_STOP_ON;>", command} << true;
            if (line == Line::Fast) continue; // the command is out before the close
            QTest::addRow("%s line, Close", name)
                << line << Action::Close << cut << QStringList{command} << false;
            QTest::addRow("%s line, close box", name)
                << line << Action::CloseBox << cut << QStringList{command} << false;
        }
    }
    void actionDuringALongCommand() {
        QFETCH(Line, line);
        QFETCH(Action, action);
        QFETCH(QStringList, record);
        QFETCH(QStringList, memo1);
        QFETCH(bool, open);
        ConsoleFixture console;
        qputenv("KAVREL_TEST_MASTER_FD", QByteArray::number(console.peer.masterFd()));
        const QString path = console.folder() + "/line.txt";
        console.form().StartRecording(path);
        console.openPort();
        auto* stop = console.get<QAbstractButton>("But_E_STOP");
        auto* box = console.get<QCheckBox>("OutBox3");
        auto* field = console.get<QLineEdit>("Edit_Data");
        const QByteArray text(CommandSize(), 'x');
        field->setText(QString::fromLatin1(text));
        FarEnd farEnd(console.peer.masterFd(), line);

        // The action comes 300 ms into the command's write, from the window's event loop; on
        // the fast line, where the command is out at once, after "Send" has returned.
        bool acted = false;
        qsizetype takenAtAction = -1;
        QString captionAtAction;
        const auto act = [&] {
            takenAtAction = farEnd.TakenSize();
            acted = true;
            if (line == Line::Held && (action == Action::Send || action == Action::Escape))
                QTimer::singleShot(500, &console.form(), [&] { farEnd.LetGo(); });
            switch (action) {
            case Action::Send:
                break;
            case Action::Escape:
                // A click that waits behind the command, then the stop: the caption shows the
                // stop at the press, while the stop's own command still waits. (The click
                // returns only when its command is done: the stop comes from inside.) On a fast
                // line the click's command would be out after its pause.
                QTimer::singleShot(line == Line::Fast ? 50 : 150, &console.form(), [&] {
                    QTimer::singleShot(0, &console.form(), [&] { captionAtAction = stop->text(); });
                    QTest::keyClick(field, Qt::Key_Escape);
                });
                box->click();
                break;
            case Action::Close:
                console.click("Button_Open");
                break;
            case Action::CloseBox:
                console.form().close();
                break;
            }
        };
        if (line != Line::Fast)
            QObject::connect(
                &console.port(), &kavrel::ComPort::TxStarted, &console.form(),
                [&] { QTimer::singleShot(300, &console.form(), act); }, Qt::SingleShotConnection);
        console.form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&console.form()));
        console.click("Button_Send");
        if (line == Line::Fast) act();
        QTRY_VERIFY(acted);
        if (line != Line::Fast)
            QVERIFY2(takenAtAction < text.size(), "the action came after the command was out");
        if (action == Action::Escape) QTRY_COMPARE(captionAtAction, QString("START"));

        if (open) {
            const QByteArray expected =
                '<' + text + '>' + (action == Action::Escape ? "<E_STOP_ON;>" : "");
            QTRY_COMPARE_WITH_TIMEOUT(farEnd.TakenSize(), expected.size(), 20000);
            QVERIFY(farEnd.Taken() == expected);
            QVERIFY(console.port().Connected());
            QCOMPARE(console.get<QLabel>("Label29")->text(), QStringLiteral("!"));
        } else {
            // The device is released within the close's bound, whatever the far end does.
            QTRY_VERIFY(!console.port().Connected());
            QString refusal;
            const auto released = [&console, &refusal] {
                QSerialPort other(console.peer.slavePath());
                if (other.open(QIODevice::ReadWrite)) return true;
                refusal = other.errorString();
                return false;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(released(), qPrintable(refusal),
                                      kavrel::ComPort::kCloseDrainMs + 1000);
            QVERIFY(farEnd.TakenSize() < text.size() + 2);
            QCOMPARE(console.get<QLabel>("Label29")->text(), QString::fromUtf8("Сбой порта!!!"));
        }
        QVERIFY(!box->isChecked()); // its command was dropped: the box is as before the click
        console.form().StopRecording();
        QCOMPARE(RecordFlow(path), record);
        QCOMPARE(Shortened(console.lines("Memo1")), memo1);
        QVERIFY(console.boxes.boxes.isEmpty());
        qunsetenv("KAVREL_TEST_MASTER_FD");
    }

    // A reopen does not wait out the close's drain: what the closed device still held on its
    // way out is dropped at once (here the far end reads nothing, so the drain would run its
    // whole bound), and the device is free for the new open.
    void reopenDropsWhatTheCloseStillDrains() {
        PtyPeer peer;
        qputenv("KAVREL_TEST_MASTER_FD", QByteArray::number(peer.masterFd()));
        kavrel::ComPort port;
        kavrel::PortSettings settings = port.Settings();
        settings.port = peer.slavePath().toStdString();
        port.SetSettings(settings);
        port.Open();
        port.WriteStr(std::string(600, 'q'));
        QSignalSpy unsent(&port, &kavrel::ComPort::Unsent);
        port.Close();
        QElapsedTimer reopening;
        reopening.start();
        port.Open();
        const qint64 took = reopening.elapsed();
        qunsetenv("KAVREL_TEST_MASTER_FD");
        QVERIFY(port.Connected());
        QVERIFY2(took < kavrel::ComPort::kCloseDrainMs / 2, qPrintable(QString::number(took)));
        QTRY_COMPARE(unsent.size(), 1);
        QCOMPARE(unsent.at(0).at(0).value<qsizetype>(), qsizetype(600));
    }
};

QTEST_MAIN(TestSlowLine)
#include "test_slow_line.moc"
