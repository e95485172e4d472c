#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Column values as QVariant's own conversions give them, for loads that read
// many rows. The drivers hand integer columns over as qlonglong and text as
// QString; QVariant turns those into an int, a bool or bytes through its
// conversion table, which costs several times the read itself, so those
// cases are converted directly and every other goes through QVariant. The
// stored type is read from the variant's own data, as its inline accessors
// do, without a library call per column.
namespace StorageValues {

// True with the number when the value holds a qlonglong (0 when null, as
// QVariant converts it).
inline bool heldInt64(const QVariant& value, qint64& number)
{
    const QVariant::Private& d = value.data_ptr();
    if (d.type != QMetaType::LongLong || d.is_shared)
        return false;
    number = d.data.ll;
    return true;
}

inline qint64 toInt64(const QVariant& value)
{
    qint64 number = 0;
    return heldInt64(value, number) ? number : value.toLongLong();
}

inline int toInt(const QVariant& value)
{
    qint64 number = 0;
    return heldInt64(value, number) ? int(number) : value.toInt();
}

inline bool toBool(const QVariant& value)
{
    qint64 number = 0;
    return heldInt64(value, number) ? number != 0 : value.toBool();
}

// A text column's bytes are its UTF-8 form, as QVariant gives them; an
// empty text, the default of many columns, needs no conversion.
inline QByteArray toBytes(const QVariant& value)
{
    if (value.data_ptr().type == QMetaType::QString) {
        const QString& text = *static_cast<const QString*>(value.constData());
        if (text.isEmpty())
            return text.isNull() ? QByteArray() : QByteArray("");
        return text.toUtf8();
    }
    return value.toByteArray();
}

}  // namespace StorageValues
