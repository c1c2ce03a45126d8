// kavrel.exe's word at start on Windows, for each way a technician starts it: from a console
// with its output redirected ("kavrel.exe --help > help.txt"), from a console (cmd, PowerShell:
// the program, a GUI one, has no output of its own and writes into the console it was started
// from), and from a shortcut or Explorer (neither: a message box with the application title,
// which waits for its "OK"). A picture of the screen with the box of a bad option is kept as
// kavrel-start-box.png beside the build's bin folder.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <windows.h>

#include <string>

namespace {

const QString kTitle = QString::fromUtf8("Zuvo 5 Zizo Kavrel");

QString KavrelExe() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kavrel.exe");
}

// Starts kavrel.exe as a shell starts a GUI program: no handles of its own; flags as given.
PROCESS_INFORMATION StartKavrel(const QStringList& arguments, DWORD flags) {
    std::wstring line =
        (u'"' + QDir::toNativeSeparators(KavrelExe()) + u'"' + u' ' + arguments.join(u' '))
            .toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &started))
        qFatal("kavrel.exe did not start: error %lu", GetLastError());
    CloseHandle(started.hThread);
    return started;
}

// The exit status once the process has ended within ms, else -1.
int ExitStatus(HANDLE process, DWORD ms) {
    DWORD status = 0;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status))
        return -1;
    return static_cast<int>(status);
}

// The shown top-level window of the process with kavrel's title, or null.
HWND WindowOf(DWORD processId) {
    struct Search {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            GetWindowTextW(window, title, 64);
            if (owner != s->processId || !IsWindowVisible(window) ||
                QString::fromWCharArray(title) != kTitle)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The text of a message box: its static control.
QString BoxText(HWND box) {
    wchar_t text[4096] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 4096);
    return QString::fromWCharArray(text);
}

// The whole screen as Windows draws it (under Wine, the X screen).
QImage Screen() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    const QImage image = QImage::fromHBITMAP(bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

// What the console's screen buffer shows, its rows joined by LF without their trailing blanks.
QString ConsoleText(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) return QString();
    QStringList rows;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row.data(), info.dwSize.X, COORD{0, y}, &read);
        rows << QString::fromWCharArray(row.data(), static_cast<int>(read)).trimmed();
    }
    return rows.join(u'\n').trimmed();
}

void WhatIsPrinted_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("text"); // how it begins
    QTest::addColumn<QString>("also"); // what else it holds
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: kavrel [options]"
                          << "Start on this serial port (COM4).";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "kavrel 1.4" << QString();
    QTest::newRow("bad option") << QStringList{"--colour"} << 2
                                << "kavrel: Unknown option 'colour'."
                                << "Usage: kavrel";
}

} // namespace

class TestStartWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // cmd's "> file" or a pipe: the text there, its lines ended with CR LF, the error apart.
    void redirected_data() { WhatIsPrinted_data(); }
    void redirected() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitStatus);
        QFETCH(QString, text);
        QFETCH(QString, also);
        QProcess kavrel;
        kavrel.start(KavrelExe(), arguments);
        QVERIFY(kavrel.waitForFinished(20000));
        QCOMPARE(kavrel.exitCode(), exitStatus);
        const QByteArray out = kavrel.readAllStandardOutput();
        const QByteArray error = kavrel.readAllStandardError();
        const QByteArray printed = exitStatus == 0 ? out : error;
        QVERIFY2((exitStatus == 0 ? error : out).isEmpty(), (out + error).constData());
        QVERIFY2(printed.startsWith(text.toUtf8() + "\r\n"), printed.constData());
        QVERIFY2(printed.contains(also.toUtf8()), printed.constData());
        QCOMPARE(printed.count('\n'), printed.count("\r\n"));
    }

    // A console of this test's own, as cmd's or PowerShell's: the text shows in it.
    void fromConsole_data() { WhatIsPrinted_data(); }
    void fromConsole() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitStatus);
        QFETCH(QString, text);
        QFETCH(QString, also);
        FreeConsole(); // the one this console program may have been given
        QVERIFY(AllocConsole());
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(console != INVALID_HANDLE_VALUE);
        const PROCESS_INFORMATION kavrel = StartKavrel(arguments, 0);
        const int status = ExitStatus(kavrel.hProcess, 20000);
        CloseHandle(kavrel.hProcess);
        const QString shown = ConsoleText(console);
        CloseHandle(console);
        FreeConsole();
        QCOMPARE(status, exitStatus);
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        QVERIFY2(shown.contains(also), qPrintable(shown));
    }

    // A shortcut: no console and no output; a box shows the text until its "OK".
    void fromShortcut_data() { WhatIsPrinted_data(); }
    void fromShortcut() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitStatus);
        QFETCH(QString, text);
        QFETCH(QString, also);
        const PROCESS_INFORMATION kavrel = StartKavrel(arguments, DETACHED_PROCESS);
        HWND box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = WindowOf(kavrel.dwProcessId)) != nullptr, 20000);
        const QString shown = BoxText(box);
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        QVERIFY2(shown.contains(also), qPrintable(shown));
        if (exitStatus != 0) {
            QTest::qWait(500); // its first paint
            Screen().save(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../kavrel-start-box.png"));
        }
        QCOMPARE(ExitStatus(kavrel.hProcess, 0), -1); // it waits for the box
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        QCOMPARE(ExitStatus(kavrel.hProcess, 20000), exitStatus);
        CloseHandle(kavrel.hProcess);
    }
};

QTEST_MAIN(TestStartWindows)
#include "test_start_windows.moc"
