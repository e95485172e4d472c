/*
 * Keeps each chat as a plain record in the public table chats, which tests fill through addChat or
 * directly and the messages model reads and changes through the interface. Some setters also leave
 * an entry in calls, so a test can check their order and arguments. Changes to unread counters
 * made while a tally is open are summed up in it as well, until takeUnreadTally hands them over.
 * Nothing is locked, and even a lookup may rebuild the login hash index, so use it from one
 * thread.
 */
#pragma once

// The chats model's look-ups as a table of chats: type, server id, members
// and the per-chat values the messages model reads or sets. Header-only.

#include "core/models/chatinfointerface.h"
#include "support/callrecorder.h"

#include <QHash>

class FakeChatInfo : public ChatInfoInterface
{
public:
    struct Chat
    {
        // 0 single, 1 group, 2 private, 3 channel.
        int type = 0;
        // 0 means the chat has no id on the server; getGroupChatId never matches it.
        qint64 idOnServer = 0;
        QList<QByteArray> membersHashes;
        // Roles by login hash; a listed member without one is a user (1).
        QHash<QByteArray, int> memberRoles;
        QString name;
        qint64 lastReadServerMessageId = 0;
        int unread = 0;
        int mentions = 0;
        QList<qint64> mentionIds;
        ChatFirstMessagesInfo firstMessages;
        QString lastServiceMessageId;
        QDateTime modified;
        bool hidden = false;
        bool channelWithFlag6 = false;
        // Properties flag 5: set for the unencrypted groups and channels.
        bool flag5 = false;
        bool flag11 = false;
    };

    // For an id already in the table only the type and server id change, and other fields such as
    // members and counters stay. Use the returned reference right away: QHash doesn't promise that
    // it outlives the next insertion.
    Chat& addChat(qint64 chatId, int type, qint64 idOnServer = 0)
    {
        Chat& chat = chats[chatId];
        chat.type = type;
        chat.idOnServer = idOnServer;
        // setChatFirstMessages finds its chat by the id inside the info, so the stored info
        // carries it from the start.
        chat.firstMessages.chatId = chatId;
        return chat;
    }

    bool isChatPrivate(qint64 chatId) override { return chats.contains(chatId) && chats[chatId].type == 2; }
    // The contains check matters here: a default Chat has type 0, so without it an unknown id
    // would pass for a single chat, and operator[] would add it to the table.
    bool isChatSingle(qint64 chatId) override { return chats.contains(chatId) && chats[chatId].type == 0; }
    bool isChatHidden(qint64 chatId) override { return chats.value(chatId).hidden; }
    bool isGroupOrChannelWithFlag5(qint64 chatId) override
    {
        const auto chat = chats.constFind(chatId);
        return chat != chats.constEnd() && (chat->type == 1 || chat->type == 3) && chat->flag5;
    }
    bool isChannelWithFlag6(qint64 chatId) override { return chats.value(chatId).channelWithFlag6; }
    bool getChatFlag11(qint64 chatId) override { return chats.value(chatId).flag11; }
    qint64 getGroupChatId(qint64 idOnServer) override
    {
        for (auto it = chats.constBegin(); it != chats.constEnd(); ++it) {
            // Chats of any type are compared. An unknown server id gives 0.
            if (it->idOnServer != 0 && it->idOnServer == idOnServer)
                return it.key();
        }
        return 0;
    }
    qint64 getChatIdOnServer(qint64 chatId) override { return chats.value(chatId).idOnServer; }
    qint64 getSingleChatIdByLoginHash(const QByteArray& loginHash, bool& created) override
    {
        created = false;
        // 0 means not found, so a single chat stored under id 0 would be taken as missing and a
        // new one made.
        if (const qint64 id = findSingleChatIdByLoginHash(loginHash))
            return id;
        // New chats are numbered from 500 up. Chats that a test adds by hand should keep clear of
        // that range, or addChat would reuse their record.
        const qint64 id = nextChatId++;
        addChat(id, 0).membersHashes = {loginHash};
        created = true;
        return id;
    }
    qint64 findSingleChatIdByLoginHash(const QByteArray& loginHash) override
    {
        // Indexed, so that benchmarks with many chats measure the caller.
        if (indexedChats_ != chats.size()) {
            singleChatByHash_.clear();
            for (auto it = chats.constBegin(); it != chats.constEnd(); ++it) {
                if (it->type != 0)
                    continue;
                for (const QByteArray& hash : it->membersHashes) {
                    // A login hash listed in several single chats keeps the first one met, and
                    // QHash iterates in no particular order.
                    if (!singleChatByHash_.contains(hash))
                        singleChatByHash_.insert(hash, it.key());
                }
            }
            indexedChats_ = chats.size();
        }
        return singleChatByHash_.value(loginHash);
    }
    QList<QByteArray> getMembersHashes(qint64 chatId) override { return chats.value(chatId).membersHashes; }
    int getMemberRoleByLoginHash(qint64 chatId, const QByteArray& loginHash) override
    {
        const Chat chat = chats.value(chatId);
        // An explicit role wins even if the hash is not among the members. A hash found in neither
        // place gives -1.
        if (chat.memberRoles.contains(loginHash))
            return chat.memberRoles.value(loginHash);
        return chat.membersHashes.contains(loginHash) ? 1 : -1;
    }
    QString getSenderDisplayName(qint64) override { return {}; }
    QString getChatName(qint64 chatId) override { return chats.value(chatId).name; }
    ChatKnownCertificates getChatKnownCertificates(qint64) override { return {}; }
    bool setChatKnownCertificates(qint64, const ChatKnownCertificates&) override { return true; }
    bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp) override
    {
        calls.record(QStringLiteral("setChatModifiedTimestamp"), {chatId, timestamp});
        // An unknown id gets a record here, as in the other setters that use operator[]; with its
        // default type 0 it then counts as a single chat.
        chats[chatId].modified = timestamp;
        return true;
    }
    bool setChatFirstMessages(const ChatFirstMessagesInfo& info) override
    {
        chats[info.chatId].firstMessages = info;
        return true;
    }
    ChatFirstMessagesInfo getChatFirstMessages(qint64 chatId) override { return chats.value(chatId).firstMessages; }
    bool setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) override
    {
        chats[chatId].lastServiceMessageId = serviceMessageId;
        return true;
    }
    QString getChatLastServiceMessageId(qint64 chatId) override { return chats.value(chatId).lastServiceMessageId; }
    // Set by the test alone; setChatModifiedTimestamp does not raise it.
    QDateTime getMaxChatsModifiedTimestamp() override { return maxModified; }
    bool setChatLastReadServerMessageId(qint64 chatId, qint64 messageId) override
    {
        calls.record(QStringLiteral("setChatLastReadServerMessageId"), {chatId, messageId});
        // The read mark moves only forward. With the mark at 10, a call with 10 or 8 returns false
        // and 12 is stored. The attempt is recorded in either case.
        if (!chats.contains(chatId) || messageId <= chats[chatId].lastReadServerMessageId)
            return false;
        chats[chatId].lastReadServerMessageId = messageId;
        return true;
    }
    qint64 getChatLastReadServerMessageId(qint64 chatId) override
    {
        return chats.value(chatId).lastReadServerMessageId;
    }
    bool setChatUnreadCounters(qint64 chatId, int unread, int mentions, const QList<qint64>& mentionIds) override
    {
        calls.record(QStringLiteral("setChatUnreadCounters"), {chatId, unread, mentions});
        Chat& chat = chats[chatId];
        // The tally needs the difference, so it is taken before the new values overwrite the old.
        // Going from 5 unread to 2 with mentions -1 adds -3 and 0: -1 means the mentions are not
        // known and leaves their count and ids alone.
        tallyMove(chatId, unread - chat.unread, mentions == -1 ? 0 : mentions - chat.mentions);
        chat.unread = unread;
        if (mentions != -1) {
            chat.mentions = mentions;
            chat.mentionIds = mentionIds;
        }
        return true;
    }
    bool addChatUnreadCounters(qint64 chatId, int unreadDelta, int mentionsDelta) override
    {
        calls.record(QStringLiteral("addChatUnreadCounters"), {chatId, unreadDelta, mentionsDelta});
        // Deltas are added without a lower limit, so a count can fall below 0 and a test can
        // notice it.
        chats[chatId].unread += unreadDelta;
        chats[chatId].mentions += mentionsDelta;
        tallyMove(chatId, unreadDelta, mentionsDelta);
        return true;
    }
    void startUnreadTally(qint64 idOnServer) override
    {
        calls.record(QStringLiteral("startUnreadTally"), {idOnServer});
        // Starting again for the same server id drops what was collected and begins from nothing.
        tallies.insert(idOnServer, {});
    }
    UnreadTally takeUnreadTally(qint64 idOnServer, qint64 chatId) override
    {
        calls.record(QStringLiteral("takeUnreadTally"), {idOnServer, chatId});
        // Taking ends the tally: the sums for the other chats under this server id go with it, and
        // a second take returns a default value.
        return tallies.take(idOnServer).value(chatId);
    }
    void tallyMove(qint64 chatId, int unread, int mentions)
    {
        // Every open tally gets the change, whichever server id it was started for; the chat is
        // picked out when the tally is taken. With tallies open for 90 and 91, a change of +2
        // unread in chat 7 is added to both.
        for (QHash<qint64, UnreadTally>& tally : tallies) {
            tally[chatId].unread += unread;
            tally[chatId].mentions += mentions;
        }
    }
    QHash<qint64, QHash<qint64, UnreadTally>> tallies;
    bool addChatUnreadMentions(qint64 chatId, int delta) override
    {
        // Changes the count only: no tally, no record in calls and no change to mentionIds.
        chats[chatId].mentions += delta;
        return true;
    }
    qint64 getChatFirstUnreadMentionId(qint64 chatId) override
    {
        const QList<qint64> ids = chats.value(chatId).mentionIds;
        // First in the order of adding, not the lowest id; 0 means there is none.
        return ids.isEmpty() ? 0 : ids.first();
    }
    bool addChatUnreadMention(qint64 chatId, qint64 messageId) override
    {
        // Adds the id without raising the mentions count, and doesn't look for duplicates.
        chats[chatId].mentionIds.append(messageId);
        return true;
    }
    bool removeChatUnreadMention(qint64 chatId, qint64 messageId) override
    {
        // Removes all copies of the id and returns true if there was at least one. The mentions
        // count stays as it was.
        return chats[chatId].mentionIds.removeAll(messageId) > 0;
    }

    QHash<qint64, Chat> chats;
    QDateTime maxModified;
    qint64 nextChatId = 500;
    CallRecorder calls;

private:
    QHash<QByteArray, qint64> singleChatByHash_;
    int indexedChats_ = -1;
};
