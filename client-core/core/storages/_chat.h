#pragma once

#include "core/api/messages/records/chatproperties.h"
#include "core/storages/chatdraftv2.h"
#include "core/storages/chatfirstmessagesinfo.h"
#include "core/storages/chatmemberinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// A chat of the account, as the chats storage loads it and the chats model
// keeps it. The fields after members are the model's own.
struct _Chat
{
    _Chat() = default;
    // A chat made now.
    _Chat(qint64 localId, int chatType) : id(localId), type(chatType), creationDate(QDateTime::currentDateTime()) {}

    qint64 id = 0;
    qint64 idOnServer = 0;
    QString chatName;
    QByteArray chatAvatar;
    QByteArray chatBigAvatar;
    int unreadMessagesCount = 0;
    int unreadMentionsCount = 0;
    QList<qint64> unreadMentionMessageIds;
    int missedCallsCount = 0;
    QString senderDisplayName;
    // 0 single chat, 1 group chat, 2 private chat, 3 channel.
    int type = 0;
    CoreApi::ChatProperties properties;
    QDateTime creationDate;
    CoreApi::ChatDraftV2 draft;
    bool muted = false;
    QString parentUrl;
    QString referrer;
    bool hidden = false;
    // Shown but not joined; gone at the next start.
    bool temporary = false;
    qint64 lastReadServerMessageId = 0;
    // By member contact id.
    ChatMembers members;

    ChatFirstMessagesInfo firstMessages;
    // Run-time only: how a temporary chat is joined.
    bool joinKeyPresent = false;
    qint64 joinKey = 0;
    QString joinReferrerUrl;
    QString joinParentUrl;
};

Q_DECLARE_METATYPE(_Chat)
Q_DECLARE_METATYPE(QList<_Chat>)
