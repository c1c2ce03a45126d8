// A soak run of the real console window against kavrel-sim with noise on the line:
//   soak_console [seconds] [path to kavrel-sim]
// For the given time (default 600 s) a driver clicks through every command of the window,
// one control every 50 ms, while the simulator answers with noise mixed into its replies.
// Meanwhile it measures the longest stall of the window's event loop, checks after every
// storing click that the parameter file still holds all 61 entries, and samples the memory.
// Then it points the console at a second simulator that pulls its cable after 3 s in the
// middle of the clicking, and checks that the port is closed with "Сбой порта!!!".
// Prints the figures; exits non-zero when a check failed.

#include "support/console_fixture.h"

#include "console/receive_log_view.h"

#include "axes/param_file.h"
#include "link/qt/com_port.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long RssKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Simulator {
    QProcess process;
    QString link;
    bool Start(const QString& program, const QString& folder, const QString& name,
               const QStringList& extra) {
        link = folder + "/" + name;
        process.start(program, QStringList{"--link", link} + extra);
        if (!process.waitForStarted(5000)) return false;
        QElapsedTimer wait;
        wait.start();
        while (!QFile::exists(link) && wait.elapsed() < 5000)
            QTest::qWait(20);
        return QFile::exists(link);
    }
    ~Simulator() {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// Every 61 keys still read back: the file was never left half-written.
bool ParameterFileWhole(const std::string& folder) {
    for (kavrel::Axis axis : kavrel::kAxes) {
        for (const kavrel::AxisParam& param : kavrel::AxisParams()) {
            if (!kavrel::IsStored(param, axis)) continue;
            const std::string key = kavrel::ParamName(axis, param);
            if (kavrel::ReadParam(folder, "MAIN", key) == kavrel::MissingParamText("MAIN", key))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const QString simulator =
        argc > 2 ? argv[2] : QCoreApplication::applicationDirPath() + "/kavrel-sim";

    ConsoleFixture console; // window in a temporary folder with a full parameter file
    Simulator noisy;
    if (!noisy.Start(simulator, console.folder(), "ttyNOISE", {"--noise", "--seed", "7"})) {
        std::fprintf(stderr, "kavrel-sim did not start\n");
        return 1;
    }
    console.usePort(noisy.link);
    console.openPort();

    // The controls the driver clicks in turn; field texts are set before the caption clicks.
    std::vector<std::function<void()>> actions;
    auto click = [&console](const char* name) { return [&console, name] { console.click(name); }; };
    auto caption = [&console](const char* label, const char* edit, const char* text) {
        return [&console, label, edit, text] {
            console.get<QLineEdit>(edit)->setText(QString::fromUtf8(text));
            QTest::mouseClick(console.get<QWidget>(label), Qt::LeftButton);
        };
    };
    static const char* const outputs[] = {"OutBox1",  "OutBox2",  "OutBox3",  "OutBox4",
                                          "OutBox5",  "OutBox6",  "OutBox7",  "OutBox8",
                                          "OutBox9",  "OutBox10", "OutBox11", "OutBox12",
                                          "OutBox13", "OutBox14", "OutBox15", "OutBox16"};
    for (const char* box : outputs)
        actions.push_back(click(box));
    for (const char* button :
         {"SpeedButton6", "SpeedButton4", "SpeedButton2", "SpeedButton1", "SpeedButton9",
          "But_E_STOP", "But_E_STOP", "SpeedButton11", "But_getPos", "But_GET_ALL", "SpeedButton7",
          "SpeedButton5", "SpeedButton3", "SpeedButton8", "SpeedButton10"})
        actions.push_back(click(button));
    actions.push_back(caption("Label69", "Edit19", "250"));   // X speed: send and store
    actions.push_back(caption("Label73", "Edit23", "2.5"));   // X home: pulses, store
    actions.push_back(caption("Label76", "Edit27", "-1.25")); // X set position: pulses only
    actions.push_back(caption("Label59", "Edit8", "4000"));   // X pulses per revolution
    actions.push_back(caption("Label97", "Edit56", "$1F"));   // X delta: whole number
    actions.push_back(caption("Label81", "Edit41", "x"));     // B home, not a number: error box
    actions.push_back([&console] {
        console.get<QLineEdit>("Edit_Data")->setText("hello; <raw>");
        console.click("Button_Send");
    });
    actions.push_back(click("But_Clear"));

    long packets = 0;
    int storesChecked = 0, brokenFiles = 0, clicks = 0;
    qint64 longestStall = 0;
    bool busy = false;
    std::size_t next = 0;
    QElapsedTimer tick;
    QTimer stallProbe, driver;
    QObject::connect(&stallProbe, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, tick.restart()); });
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (busy || !console.port().Connected()) return;
        busy = true; // a click pauses in SendCommand, while this timer keeps running
        const int before =
            static_cast<int>(console.get<kavrel::ReceiveLogView>("Memo")->lineCount());
        actions[next]();
        if (next + 1 == actions.size()) packets += before; // "Clean" empties the receive log
        next = (next + 1) % actions.size();
        ++clicks;
        ++storesChecked;
        if (!ParameterFileWhole(console.form().WorkDir())) ++brokenFiles;
        busy = false;
    });

    const long rssStart = RssKb();
    tick.start();
    stallProbe.start(10);
    driver.start(50);
    QElapsedTimer soak;
    soak.start();
    while (soak.elapsed() < seconds * 1000LL && console.port().Connected())
        QTest::qWait(100);
    driver.stop();
    QTest::qWait(300);
    const long rssEnd = RssKb();
    const qint64 soakStall = longestStall;
    const bool stayedOpen = console.port().Connected();
    const long memo1Chars = console.get<QPlainTextEdit>("Memo1")->document()->characterCount();
    packets += static_cast<int>(console.get<kavrel::ReceiveLogView>("Memo")->lineCount());

    // A pulled cable in the middle of the clicking.
    console.click("Button_Open");
    Simulator pulled;
    pulled.Start(simulator, console.folder(), "ttyPULLED", {"--hangup-after", "3"});
    console.usePort(pulled.link);
    console.openPort();
    driver.start(50);
    QElapsedTimer hangup;
    hangup.start();
    while (console.port().Connected() && hangup.elapsed() < 15000)
        QTest::qWait(20);
    driver.stop();
    const bool closedAfterHangup =
        !console.port().Connected() &&
        console.get<QLabel>("Label29")->text() == QString::fromUtf8("Сбой порта!!!") &&
        console.get<QAbstractButton>("Button_Open")->text() == "Open";

    std::printf(
        "soak seconds %d clicks %d packets %ld longest_stall_ms %lld rss_start_MB %.1f rss_end_MB "
        "%.1f "
        "memo1_chars %ld parameter_file_checks %d broken %d stayed_open %d hangup_closed_port %d "
        "boxes_answered %lld\n",
        seconds, clicks, packets, static_cast<long long>(soakStall), rssStart / 1024.0,
        rssEnd / 1024.0, memo1Chars, storesChecked, brokenFiles, stayedOpen, closedAfterHangup,
        static_cast<long long>(console.boxes.boxes.size()));
    return brokenFiles == 0 && stayedOpen && closedAfterHangup ? 0 : 1;
}
