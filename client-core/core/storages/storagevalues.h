#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Column values as QVariant's own conversions give them, for loads that read
// many rows. The drivers hand integer columns over as qlonglong and text as
// QString; QVariant turns those into an int, a bool or bytes through its
// conversion table, which costs several times the read itself, so those
// cases are converted directly and every other goes through QVariant.
namespace StorageValues {

inline int toInt(const QVariant& value)
{
    if (value.userType() == QMetaType::LongLong)
        return int(value.toLongLong());
    return value.toInt();
}

inline bool toBool(const QVariant& value)
{
    if (value.userType() == QMetaType::LongLong)
        return value.toLongLong() != 0;
    return value.toBool();
}

// A text column's bytes are its UTF-8 form, as QVariant gives them; an
// empty text, the default of many columns, needs no conversion.
inline QByteArray toBytes(const QVariant& value)
{
    if (value.userType() == QMetaType::QString) {
        const QString& text = *static_cast<const QString*>(value.constData());
        if (text.isEmpty())
            return text.isNull() ? QByteArray() : QByteArray("");
        return text.toUtf8();
    }
    return value.toByteArray();
}

}  // namespace StorageValues
