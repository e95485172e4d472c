/*
 * Appends big-endian fields to one byte array and hands it out through data(). The field methods
 * return the builder itself, so a body is written as one chain, and the chain's order is the
 * layout. The static record methods each start a builder of their own and return finished bytes,
 * which a caller places with bytes() behind a length or with raw() without one.
 */
#include "peers/frontpeermessagebytes.h"

#include <QtEndian>

namespace {

template <typename T>
QByteArray frontPeerBigEndian(T value)
{
    QByteArray bytes(int(sizeof(T)), '\0');
    qToBigEndian<T>(value, bytes.data());
    return bytes;
}

QByteArray frontPeerUInt16(quint16 value)
{
    return frontPeerBigEndian<quint16>(value);
}

}  // namespace

FrontPeerMessageBytes& FrontPeerMessageBytes::i8(qint8 value)
{
    data_.append(char(value));
    return *this;
}

FrontPeerMessageBytes& FrontPeerMessageBytes::i16(qint16 value)
{
    data_ += frontPeerBigEndian<qint16>(value);
    return *this;
}

FrontPeerMessageBytes& FrontPeerMessageBytes::i32(qint32 value)
{
    data_ += frontPeerBigEndian<qint32>(value);
    return *this;
}

FrontPeerMessageBytes& FrontPeerMessageBytes::i64(qint64 value)
{
    data_ += frontPeerBigEndian<qint64>(value);
    return *this;
}

FrontPeerMessageBytes& FrontPeerMessageBytes::bytes(const QByteArray& value)
{
    // Null and empty differ on the wire: a null array is the marker alone, while an empty one is
    // length 0 and goes through the normal path.
    if (value.isNull())
        return i32(qint32(0xFFFFFFFFu));
    i32(value.size());
    data_ += value;
    return *this;
}

FrontPeerMessageBytes& FrontPeerMessageBytes::text(const QString& value)
{
    // The length counts bytes, two for each UTF-16 unit: "k" is written as 00 00 00 02 00 6B. A
    // null string comes out like an empty one, length 0.
    i32(value.size() * 2);
    for (QChar c : value)
        data_ += frontPeerUInt16(c.unicode());
    return *this;
}

FrontPeerMessageBytes& FrontPeerMessageBytes::utcDateTime(qint64 julianDay, quint32 msecsOfDay)
{
    i64(julianDay);
    i32(qint32(msecsOfDay));
    return i8(1);
}

FrontPeerMessageBytes& FrontPeerMessageBytes::invalidDateTime()
{
    i64(std::numeric_limits<qint64>::min());
    i32(qint32(0xFFFFFFFFu));
    return i8(0);
}

FrontPeerMessageBytes& FrontPeerMessageBytes::raw(const QByteArray& value)
{
    data_ += value;
    return *this;
}

QByteArray FrontPeerMessageBytes::fileRecord(const File& file)
{
    FrontPeerMessageBytes record;
    // raw() keeps the braces bare; bytes() would put a length before them.
    record.raw("{").i32(1).bytes(file.fileId).bytes(file.url).i64(file.size);
    record.raw("{").raw(frontPeerUInt16(0)).raw("}");
    record.raw("}");
    return record.data();
}

QByteArray FrontPeerMessageBytes::optionalFileList(const QList<File>& files)
{
    // The count has 16 bits, so a list must stay below 65536 files. Records follow each other
    // without lengths or separators.
    QByteArray list = QByteArray("\x1C{") + frontPeerUInt16(quint16(files.size()));
    for (const File& file : files)
        list += fileRecord(file);
    return list + "}";
}

QByteArray FrontPeerMessageBytes::chatInfoRecord(const ChatInfo& info)
{
    FrontPeerMessageBytes record;
    record.raw("{").i32(2).i64(info.chatId).i64(info.changed).i64(info.unreadMessageCount);
    record.raw(nullOptional());  // lastMessages
    record.i64(info.firstMessageId);
    record.raw("{").i64(0).i64(0).raw("}");  // firstServiceMessageId
    record.raw("{").i64(0).i64(0).raw("}");  // lastServiceMessageId
    record.i64(info.lastReadMessageId).i64(info.maxReadMessageId).bytes(info.maxReadMessageUserId);
    record.boolean(info.muted);
    record.raw("}");
    return record.data();
}

QByteArray FrontPeerMessageBytes::optionalChatInfoList(const QList<ChatInfo>& infos)
{
    QByteArray list = QByteArray("\x1C{") + frontPeerUInt16(quint16(infos.size()));
    for (const ChatInfo& info : infos)
        list += chatInfoRecord(info);
    return list + "}";
}
