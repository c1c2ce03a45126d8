#pragma once
// Texts between Qt and the core, for the tests of the parameter file: the core takes and gives
// std::string, the test tables hold QByteArray, byte for byte either way.

#include <QByteArray>

#include <string>

inline std::string Std(const QByteArray& bytes) { return bytes.toStdString(); }
inline QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }
