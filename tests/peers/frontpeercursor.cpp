/*
 * Reads big-endian fields from a body held in memory. Each read goes through one bounds check, and
 * after a failure every later read gives zero or empty, so callers can read a whole layout and
 * check ok() or atEnd() once.
 */
#include "peers/frontpeercursor.h"

#include <QtEndian>

const char* FrontPeerCursor::take(int count)
{
    // Compares with the bytes left rather than adding to the position, so a huge count cannot
    // overflow. A failed read leaves the position unchanged.
    if (!ok_ || count < 0 || body_.size() - position_ < count) {
        ok_ = false;
        return nullptr;
    }
    const char* data = body_.constData() + position_;
    position_ += count;
    return data;
}

quint8 FrontPeerCursor::u8()
{
    const char* data = take(1);
    return data ? quint8(*data) : 0;
}

quint16 FrontPeerCursor::u16()
{
    const char* data = take(2);
    return data ? qFromBigEndian<quint16>(data) : 0;
}

quint32 FrontPeerCursor::u32()
{
    const char* data = take(4);
    return data ? qFromBigEndian<quint32>(data) : 0;
}

quint64 FrontPeerCursor::u64()
{
    const char* data = take(8);
    return data ? qFromBigEndian<quint64>(data) : 0;
}

QByteArray FrontPeerCursor::bytes(bool* isNull)
{
    const quint32 length = u32();
    if (isNull)
        *isNull = length == 0xFFFFFFFFu;
    if (!ok_ || length == 0xFFFFFFFFu)
        return QByteArray();
    // Compared as unsigned 64-bit before the cast to int, where a length such as 0x80000000 would
    // turn negative.
    if (quint64(length) > quint64(body_.size() - position_)) {
        ok_ = false;
        return QByteArray();
    }
    const char* data = take(int(length));
    return data ? QByteArray(data, int(length)) : QByteArray();
}

QString FrontPeerCursor::hostAddress()
{
    const qint8 protocol = qint8(u8());
    if (protocol == 0) {
        // 0xC0000206 is shown as 192.0.2.6.
        const quint32 ip = u32();
        return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
    }
    if (protocol == 1) {
        const char* data = take(16);
        const QByteArray scope = bytes();
        if (!data)
            return QString();
        // Address and scope are shown as hex: 32 digits, a percent sign, then the scope's raw
        // bytes.
        return QString::fromLatin1(QByteArray(data, 16).toHex()) + QLatin1Char('%') + QString::fromLatin1(scope.toHex());
    }
    // The length of an unknown form cannot be told, so nothing after the protocol byte is
    // consumed.
    return QStringLiteral("protocol:%1").arg(protocol);
}

FrontPeerCursor::DateTime FrontPeerCursor::dateTime()
{
    DateTime value;
    value.julianDay = qint64(u64());
    value.msOfDay = u32();
    value.timeKind = u8();
    return value;
}
