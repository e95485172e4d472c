/*
 * Decodes big-endian fields from a byte array, moving a position forward through it. The
 * fixed-width reads go through take(), which checks the bounds, and the longer forms build on
 * them. Any failure clears ok_, after which reads return zero, empty or -1, so a caller can read
 * several fields and check once.
 */
#include "core/network/frontbodyreader.h"

#include <QDataStream>
#include <QTimeZone>
#include <QtEndian>

const char* FrontBodyReader::take(int count)
{
    // Subtracting from the size avoids the overflow that position_ + count could cause.
    if (!ok_ || count < 0 || body_.size() - position_ < count) {
        ok_ = false;
        return nullptr;
    }
    const char* data = body_.constData() + position_;
    position_ += count;
    return data;
}

qint8 FrontBodyReader::readInt8()
{
    const char* data = take(1);
    return data ? qint8(*data) : 0;
}

qint16 FrontBodyReader::readInt16()
{
    const char* data = take(2);
    return data ? qFromBigEndian<qint16>(data) : 0;
}

qint32 FrontBodyReader::readInt32()
{
    const char* data = take(4);
    return data ? qFromBigEndian<qint32>(data) : 0;
}

qint64 FrontBodyReader::readInt64()
{
    const char* data = take(8);
    return data ? qFromBigEndian<qint64>(data) : 0;
}

QByteArray FrontBodyReader::readByteArray()
{
    const quint32 length = quint32(readInt32());
    if (!ok_)
        return QByteArray();
    // This length marks a null array and is no failure; it has no bytes after it.
    if (length == 0xFFFFFFFFu)
        return QByteArray();
    if (quint64(length) > quint64(remaining())) {
        ok_ = false;
        return QByteArray();
    }
    const char* data = take(int(length));
    return data ? QByteArray(data, int(length)) : QByteArray();
}

QString FrontBodyReader::readString()
{
    const quint32 length = quint32(readInt32());
    if (!ok_ || length == 0xFFFFFFFFu)
        return QString();
    // The length counts bytes, two per UTF-16 unit: 6 gives three units, and an odd length fails.
    if ((length & 1u) != 0 || quint64(length) > quint64(remaining())) {
        ok_ = false;
        return QString();
    }
    const char* data = take(int(length));
    if (!data)
        return QString();
    QString text(int(length / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromBigEndian<quint16>(data + 2 * i));
    return text;
}

int FrontBodyReader::readCount(int minElementSize)
{
    const quint32 count = quint32(readInt32());
    if (!ok_)
        return -1;
    // Multiplied in 64 bits so that a huge count cannot wrap: 3 items of 4 bytes with 10 left
    // fail. The -1 also keeps callers' loops from running.
    if (quint64(count) * quint64(qMax(minElementSize, 1)) > quint64(remaining())) {
        ok_ = false;
        return -1;
    }
    return int(count);
}

QDateTime FrontBodyReader::readDateTime()
{
    const int start = position_;
    const qint64 julianDay = readInt64();
    const quint32 msecs = quint32(readInt32());
    const qint8 timeKind = readInt8();
    if (!ok_)
        return QDateTime();
    const QDate date = QDate::fromJulianDay(julianDay);
    // All bits set stands for a null time, which is not the same as midnight.
    const QTime time = msecs == 0xFFFFFFFFu ? QTime() : QTime::fromMSecsSinceStartOfDay(int(msecs));
    switch (timeKind) {
    case Qt::LocalTime:
    case Qt::UTC:
        return QDateTime(date, time, Qt::TimeSpec(timeKind));
    case Qt::OffsetFromUTC: {
        const qint32 offset = readInt32();
        return ok_ ? QDateTime(date, time, Qt::OffsetFromUTC, offset) : QDateTime();
    }
    case Qt::TimeZone: {
        // The zone's own form is Qt's; its first text is checked here so
        // that a length beyond the body fails instead of being allocated.
        readString();
        if (!ok_)
            return QDateTime();
        // Qt decodes the whole value again from its first byte, so the position is then set from
        // start, not from where the reads above ended: start 20 plus 40 bytes consumed gives 60.
        QDataStream stream(body_.mid(start));
        stream.setVersion(QDataStream::Qt_5_4);
        QDateTime value;
        stream >> value;
        if (stream.status() != QDataStream::Ok) {
            ok_ = false;
            return QDateTime();
        }
        position_ = start + int(stream.device()->pos());
        return value;
    }
    default:
        ok_ = false;
        return QDateTime();
    }
}
