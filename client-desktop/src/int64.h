#pragma once

#include <QMetaType>
#include <QtGlobal>

// The 64-bit signed id of the QML layer. A type of its own rather than
// qint64, so that QML gets the program's conversions (a decimal text keeps
// every digit; a double would not) instead of going through a JavaScript
// number. The conversions are registered with the QML types.
struct Int64
{
    constexpr Int64() = default;
    constexpr Int64(qint64 v)
        : value(v)
    {
    }
    constexpr operator qint64() const { return value; }

    qint64 value = 0;
};
Q_DECLARE_TYPEINFO(Int64, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(Int64)
