#pragma once
// A file's bytes, read or written whole, for tests that prepare or check files on the disk.

#include <QByteArray>
#include <QFile>
#include <QString>

// The file's bytes, or "(unreadable)" when it cannot be read, so that a comparison says so.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(unreadable)";
    return file.readAll();
}

// Writes data as the whole file; false when it cannot.
inline bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
