#pragma once
// The one crossing between Qt's QString and the console's code-page 1251 byte strings.

#include <QString>

#include <string>
#include <string_view>

namespace kavrel {

QString FromCp1251(std::string_view bytes);

// Characters without a code-page byte (and lone surrogates) become "?".
std::string ToCp1251(const QString& text);

// A path as the core's file functions take it: the file system's bytes on POSIX, code page 1251
// on Windows.
std::string ToFilePath(const QString& path);

// The decimal separator of the operator's regional settings, read anew at every call, as the
// code-page byte the number rules take.
char LocaleDecimalSeparator();

} // namespace kavrel
