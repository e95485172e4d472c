#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// Bodies of the message family as the front server writes them, built byte by
// byte from the protocol's layout (big-endian; date-times in the stream form
// of version 16; records of the message service in the binary record stream).
class FrontPeerMessageBytes
{
public:
    FrontPeerMessageBytes& i8(qint8 value);
    FrontPeerMessageBytes& i16(qint16 value);
    FrontPeerMessageBytes& i32(qint32 value);
    FrontPeerMessageBytes& i64(qint64 value);
    FrontPeerMessageBytes& boolean(bool value) { return i8(value ? 1 : 0); }
    // A 32-bit length and the bytes; 0xFFFFFFFF for a null array.
    FrontPeerMessageBytes& bytes(const QByteArray& value);
    // A 32-bit byte length and UTF-16 big-endian.
    FrontPeerMessageBytes& text(const QString& value);
    // Julian day (64 bits), milliseconds of the day (32 bits), time kind 1 (UTC).
    FrontPeerMessageBytes& utcDateTime(qint64 julianDay, quint32 msecsOfDay);
    // The form of an invalid date-time: the null day, 0xFFFFFFFF, local time.
    FrontPeerMessageBytes& invalidDateTime();
    FrontPeerMessageBytes& raw(const QByteArray& value);
    QByteArray data() const { return data_; }

    struct File
    {
        QByteArray fileId;
        QByteArray url;
        qint64 size = 0;
    };
    // One file record of the binary record stream: "{", version 1, fileId,
    // url, size, an empty metadata list, "}".
    static QByteArray fileRecord(const File& file);
    // The optional "FileList": 0x1C and the list object, or 0x1E alone.
    static QByteArray optionalFileList(const QList<File>& files);
    static QByteArray nullOptional() { return QByteArray(1, '\x1E'); }

    struct ChatInfo
    {
        qint64 chatId = 0;
        qint64 changed = 0;
        qint64 unreadMessageCount = 0;
        qint64 firstMessageId = 0;
        qint64 lastReadMessageId = 0;
        qint64 maxReadMessageId = 0;
        QByteArray maxReadMessageUserId;
        bool muted = false;
    };
    // One chat-info record of version 2 without last messages, with both
    // service-message ids {"t", "c"} at 0.
    static QByteArray chatInfoRecord(const ChatInfo& info);
    // The optional list of chat infos.
    static QByteArray optionalChatInfoList(const QList<ChatInfo>& infos);

private:
    QByteArray data_;
};
