#pragma once

#include "messenger/filedata_v1.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QList>
#include <QMetaType>

#include <optional>

class FrontBodyReader;

// One changed chat of the modified-chats answer (its sixth form).
struct ModifiedChatsInfoV6Item
{
    // On the server.
    qint64 chatId = 0;
    qint64 lastReadMessageId = 0;
    qint32 unreadMessageCount = 0;
    bool flag1 = false;
    bool flag2 = false;
    qint64 firstMessageId = 0;
    // UTF-8.
    QByteArray firstServiceMessageId;
    // Latin-1.
    QByteArray lastServiceMessageId;
    // 0: the item carries no last message.
    qint64 lastMessageId = 0;
    QByteArray lastMessageSerializedData;
    QDateTime lastMessageCreated;
    bool lastMessageSecretChat = false;
    QByteArray lastMessageSenderLoginHash;
    qint64 lastMessageSenderDeviceHash = 0;
    // A data stream of version 16: a 32-bit count, then each file record in
    // the binary record stream; empty without files.
    QByteArray lastMessageFiles;
    qint32 unreadMentionCount = 0;
    QList<qint64> unreadMentionMessageIds;

    void read(FrontBodyReader& body);
    // The records of lastMessageFiles; empty for none, null when the bytes
    // are not such a list.
    std::optional<Messenger::FileList> lastMessageFileList() const;
};

QDataStream& operator>>(QDataStream& stream, ModifiedChatsInfoV6Item& item);

Q_DECLARE_METATYPE(ModifiedChatsInfoV6Item)
