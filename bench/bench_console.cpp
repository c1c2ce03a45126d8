// Measures the real console window on the current Qt platform:
//   bench_console startup   time from the start of main() to the window shown and painted
//   bench_console send20    CPU and wall time of twenty commands sent through SendCommand
//                           to a pseudo-terminal ("Reset" clicked twenty times)
// Prints one line of figures.

#include "console/main_form.h"
#include "link/com_port.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Startup(QElapsedTimer& sinceMain) {
    kavrel::TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    QApplication::processEvents();
    std::printf("startup_ms %.1f\n", sinceMain.nsecsElapsed() / 1e6);
    return 0;
}

int Send20() {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
    fcntl(master, F_SETFL, O_NONBLOCK);
    kavrel::TForm1 form;
    form.show();
    auto* port = form.findChild<kavrel::ComPort*>("ComPort");
    kavrel::PortSettings settings = port->Settings();
    settings.port = name;
    port->SetSettings(settings);
    port->Open();
    auto* reset = form.findChild<QAbstractButton*>("SpeedButton11");
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 20; ++i) reset->click();
    const double cpu = CpuSeconds() - cpuBefore;
    const qint64 ms = wall.elapsed();
    char buffer[4096];
    ssize_t total = 0, n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) total += n;
    std::printf("send20 wall_ms %lld cpu_ms %.1f bytes %zd\n", static_cast<long long>(ms), cpu * 1000, total);
    return total == 20 * 8 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "startup";
    if (std::strcmp(mode, "startup") == 0) return Startup(sinceMain);
    if (std::strcmp(mode, "send20") == 0) return Send20();
    std::fprintf(stderr, "usage: bench_console startup|send20\n");
    return 2;
}
