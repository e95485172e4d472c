#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reads a packet body field by field as the protocol lays it out (big-endian
// integers, 32-bit length before bytes), written from the byte layout and
// independent of the client's reader. A read past the end fails the cursor.
class FrontPeerCursor
{
public:
    explicit FrontPeerCursor(const QByteArray& body)
        : body_(body)
    {
    }

    quint8 u8();
    quint16 u16();
    quint32 u32();
    quint64 u64();
    // isNull set for the length 0xFFFFFFFF.
    QByteArray bytes(bool* isNull = nullptr);
    // The stream form of a host address: protocol byte, then 4 bytes (IPv4)
    // or 16 bytes and a scope text (IPv6); text form returned.
    QString hostAddress();
    // The stream form of a date-time: Julian day, ms of the day, time kind.
    struct DateTime
    {
        qint64 julianDay = 0;
        quint32 msOfDay = 0;
        quint8 timeKind = 0;
    };
    DateTime dateTime();

    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && position_ == body_.size(); }
    int position() const { return position_; }

private:
    const char* take(int count);

    QByteArray body_;
    int position_ = 0;
    bool ok_ = true;
};
