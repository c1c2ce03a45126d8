#pragma once
// The bytes a port handed over, as a spy on its Received signal saw them.

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QVariant>

// The bytes of every Received signal the spy has seen, joined in order.
inline QByteArray Joined(const QSignalSpy& received) {
    QByteArray bytes;
    for (const QList<QVariant>& arguments : received)
        bytes += arguments.at(0).toByteArray();
    return bytes;
}
