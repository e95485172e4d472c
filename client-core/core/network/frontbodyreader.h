#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Reads the fields of one packet body from the server (the Qt 5.4 data-stream
// encodings, big-endian). No length or count in the body ever sizes an
// allocation beyond the bytes that remain: a field that does not fit fails the
// reader, and every later read fails too and yields a default value.
class FrontBodyReader
{
public:
    explicit FrontBodyReader(const QByteArray& body)
        : body_(body)
    {
    }

    qint8 readInt8();
    qint16 readInt16();
    qint32 readInt32();
    qint64 readInt64();
    quint64 readUInt64() { return quint64(readInt64()); }
    bool readBool() { return readInt8() != 0; }
    // Null for the length 0xFFFFFFFF, as the stream writes a null array.
    QByteArray readByteArray();
    // A length in bytes, then UTF-16 big-endian.
    QString readString();
    // Qt's date-time form of stream version 16: Julian day, milliseconds of
    // the day, time kind (local, UTC, offset or zone) and, by kind, an offset or a time zone.
    QDateTime readDateTime();
    // A 32-bit element count that the remaining bytes can hold at
    // minElementSize bytes each; -1 (and a failed reader) otherwise.
    int readCount(int minElementSize);

    bool ok() const { return ok_; }
    int remaining() const { return ok_ ? body_.size() - position_ : 0; }
    int size() const { return body_.size(); }
    int position() const { return position_; }
    // True when every read succeeded and the whole body was read: the body
    // had exactly its form.
    bool finishedExactly() const { return ok_ && position_ == body_.size(); }
    void fail() { ok_ = false; }

private:
    const char* take(int count);

    QByteArray body_;
    int position_ = 0;
    bool ok_ = true;
};
