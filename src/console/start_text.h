#pragma once
// Where the text of the start-up goes (the usage, the version, an error about the options or
// the display): where the one who started the program sees it.

#include <QString>

namespace kavrel {

enum class StartText { Answer, Error };

// Shows text, which ends in a line break: an Answer (the usage, the version) on standard
// output, an Error on standard error. On Windows, where kavrel.exe is a GUI program and has no
// standard handles unless they were redirected, it goes to the redirected handle (its lines
// ended with CR LF), else to the console of the program that started it (cmd, PowerShell),
// else, as when a shortcut or Explorer started it, into a message box with the application
// title, the error icon for an Error; it then returns once the box is closed. Output that
// cannot be written is lost without a word.
void ShowStartText(const QString& text, StartText kind);

} // namespace kavrel
