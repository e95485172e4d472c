#pragma once

#include "core/storages/chatfirstmessagesinfo.h"
#include "core/storages/chatslocalstorageinterface.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The moves of a chat's unread counters over a span of time.
struct UnreadTally
{
    int unread = 0;
    int mentions = 0;
};

// Chat look-ups and small chat updates for the core components beside the
// chats model (the messages model and its service-message processing). An
// unknown chat gives false, 0 or an empty value.
class ChatInfoInterface
{
public:
    virtual ~ChatInfoInterface() = default;

    virtual bool isChatPrivate(qint64 chatId) = 0;
    virtual bool isChatSingle(qint64 chatId) = 0;
    virtual bool isChatHidden(qint64 chatId) = 0;
    virtual bool isGroupOrChannelWithFlag5(qint64 chatId) = 0;
    virtual bool isChannelWithFlag6(qint64 chatId) = 0;
    virtual bool getChatFlag11(qint64 chatId)
    {
        Q_UNUSED(chatId)
        return false;
    }
    virtual qint64 getGroupChatId(qint64 idOnServer) = 0;
    virtual qint64 getChatIdOnServer(qint64 chatId) = 0;
    // Opens the chat when there is none; created tells which happened.
    virtual qint64 getSingleChatIdByLoginHash(const QByteArray& loginHash, bool& created) = 0;
    virtual qint64 findSingleChatIdByLoginHash(const QByteArray& loginHash) = 0;
    virtual QList<QByteArray> getMembersHashes(qint64 chatId) = 0;
    // The member's CoreApi::ChatMemberRole in the chat; -1 for a non-member.
    virtual int getMemberRoleByLoginHash(qint64 chatId, const QByteArray& loginHash) = 0;
    virtual QString getSenderDisplayName(qint64 chatId) = 0;
    virtual QString getChatName(qint64 chatId) = 0;
    virtual ChatKnownCertificates getChatKnownCertificates(qint64 chatId) = 0;
    virtual bool setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates) = 0;
    virtual bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp) = 0;
    virtual bool setChatFirstMessages(const ChatFirstMessagesInfo& info) = 0;
    virtual ChatFirstMessagesInfo getChatFirstMessages(qint64 chatId) = 0;
    virtual bool setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) = 0;
    virtual QString getChatLastServiceMessageId(qint64 chatId) = 0;
    virtual QDateTime getMaxChatsModifiedTimestamp() = 0;
    // Only a greater id is taken.
    virtual bool setChatLastReadServerMessageId(qint64 chatId, qint64 messageId) = 0;
    virtual qint64 getChatLastReadServerMessageId(qint64 chatId) = 0;
    // mentions -1 leaves the mentions alone; unread 0 clears them.
    virtual bool setChatUnreadCounters(qint64 chatId, int unread, int mentions, const QList<qint64>& mentionIds) = 0;
    virtual bool addChatUnreadCounters(qint64 chatId, int unreadDelta, int mentionsDelta) = 0;
    virtual bool addChatUnreadMentions(qint64 chatId, int delta) = 0;
    virtual qint64 getChatFirstUnreadMentionId(qint64 chatId) = 0;
    virtual bool addChatUnreadMention(qint64 chatId, qint64 messageId) = 0;
    virtual bool removeChatUnreadMention(qint64 chatId, qint64 messageId) = 0;
    // A chat's change record held back until its server id is known is older
    // than what is counted meanwhile: the tally keeps what every chat's
    // counters moved since the record came (started anew by a newer one),
    // and taking it ends it and gives the moves of the chat the record is for.
    virtual void startUnreadTally(qint64 idOnServer) { Q_UNUSED(idOnServer) }
    virtual UnreadTally takeUnreadTally(qint64 idOnServer, qint64 chatId)
    {
        Q_UNUSED(idOnServer)
        Q_UNUSED(chatId)
        return {};
    }
};
