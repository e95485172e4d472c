#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Builds expected byte forms by hand, big-endian, as the stored forms lay
// them out: a byte array is a 32-bit length and its bytes (-1 for null), a
// string a 32-bit byte length and UTF-16 units, a list a 32-bit count.
class RecordBytes
{
public:
    RecordBytes& i8(qint8 v) { return raw(static_cast<quint64>(static_cast<quint8>(v)), 1); }
    RecordBytes& b(bool v) { return raw(v ? 1 : 0, 1); }
    RecordBytes& i16(qint16 v) { return raw(static_cast<quint16>(v), 2); }
    RecordBytes& i32(qint32 v) { return raw(static_cast<quint32>(v), 4); }
    RecordBytes& i64(qint64 v) { return raw(static_cast<quint64>(v), 8); }
    RecordBytes& bytes(const QByteArray& v)
    {
        if (v.isNull())
            return i32(-1);
        i32(v.size());
        data_.append(v);
        return *this;
    }
    RecordBytes& str(const QString& v)
    {
        i32(v.size() * 2);
        for (const QChar c : v)
            raw(c.unicode(), 2);
        return *this;
    }
    RecordBytes& append(const QByteArray& v)
    {
        data_.append(v);
        return *this;
    }
    const QByteArray& data() const { return data_; }

private:
    RecordBytes& raw(quint64 v, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            data_.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }

    QByteArray data_;
};
