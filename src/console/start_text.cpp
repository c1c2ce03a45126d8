#include "console/start_text.h"

#include "console/window_design.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kavrel {

#ifdef Q_OS_WIN

namespace {

bool WriteToConsole(HANDLE console, const QString& text) {
    DWORD written = 0;
    return WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.utf16()),
                         static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

// A redirected output: a file, a pipe, or a device such as NUL. Its lines end in CR LF, as a
// Windows text file's do.
bool WriteToRedirected(HANDLE handle, const QString& text) {
    QString lines = text;
    lines.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    const QByteArray bytes = lines.toLocal8Bit();
    DWORD written = 0;
    return WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) != 0;
}

bool WriteToOwnHandle(StartText kind, const QString& text) {
    const HANDLE own =
        GetStdHandle(kind == StartText::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!own || own == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    switch (GetFileType(own)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
        WriteToRedirected(own, text);
        return true;
    case FILE_TYPE_CHAR:
        return GetConsoleMode(own, &mode) ? WriteToConsole(own, text)
                                          : WriteToRedirected(own, text);
    default:
        return false;
    }
}

bool WriteToParentConsole(const QString& text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // The shell does not wait for a GUI program and has written its next prompt already: the
    // text begins on a line of its own.
    const bool written = console != INVALID_HANDLE_VALUE && WriteToConsole(console, u'\n' + text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    FreeConsole();
    return written;
}

} // namespace

void ShowStartText(const QString& text, StartText kind) {
    if (WriteToOwnHandle(kind, text) || WriteToParentConsole(text)) return;
    const QString shown = text.trimmed();
    const QString title = QString::fromUtf8(kApplicationTitle);
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(shown.utf16()),
                reinterpret_cast<const wchar_t*>(title.utf16()),
                MB_OK | MB_SETFOREGROUND |
                    (kind == StartText::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

#else

void ShowStartText(const QString& text, StartText kind) {
    std::FILE* stream = kind == StartText::Error ? stderr : stdout;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

#endif

} // namespace kavrel
