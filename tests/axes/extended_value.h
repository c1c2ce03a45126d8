#pragma once
// An extended value carried through Qt Test data tables, and its exact text for comparing.

#include "axes/numbers.h"

#include <QByteArray>
#include <QMetaType>

#include <cstdio>

struct ExtendedValue {
    kavrel::Extended value = 0;
};
Q_DECLARE_METATYPE(ExtendedValue)

// Every bit of the value and the sign of zero ("0x8p-3"), so that QCOMPARE is exact and a
// failure shows both sides.
inline QByteArray ExactText(kavrel::Extended value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%La", value);
    return QByteArray(buffer);
}
