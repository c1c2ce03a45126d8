/*
 * Converts between QString and code page 1251 one character at a time through the cp1251
 * functions; the decimal separator, and on Windows the path, take the same route.
 */
#include "base/qt/qt_text.h"

#include "base/cp1251.h"

#include <QFile>
#include <QList>
#include <QLocale>

namespace kavrel {

QString FromCp1251(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes)
        out.append(QChar(static_cast<char16_t>(cp1251::ToUnicode(static_cast<unsigned char>(c)))));
    return out;
}

std::string ToCp1251(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    // UCS-4 joins a surrogate pair into one character, so the pair gives one byte, not two.
    for (char32_t ch : text.toUcs4())
        out.push_back(cp1251::FromUnicode(ch));
    return out;
}

char LocaleDecimalSeparator() {
    const std::string separator = ToCp1251(QLocale::system().decimalPoint());
    // An empty or longer separator falls back to the point.
    return separator.size() == 1 ? separator[0] : '.';
}

std::string ToFilePath(const QString& path) {
#ifdef _WIN32
    return ToCp1251(path);
#else
    return QFile::encodeName(path).toStdString();
#endif
}

} // namespace kavrel
