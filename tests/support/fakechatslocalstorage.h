/*
 * Lets chat code run against in-memory rows instead of SQL tables. Setters for single chat
 * properties mostly go through update(), which puts the chat id first in the arguments, logs the
 * call through write() and then edits the row if there is one; inserts and deletes call write()
 * themselves and touch rows only after it succeeds. New ids come from one sequence shared by
 * addNewChat, addNewSingleChat and reserveNextChatId. First messages, certificates and last
 * service message ids live in tables of their own beside the rows. A test seeds the public fields,
 * names the calls that must fail, runs the code and then inspects the same fields.
 */
#pragma once

// The chats storage held in memory: chat rows by id (in id order, as the
// storage reads them), a sequence, first messages, and a recorder of every
// write; a write named in calls.failing fails and changes nothing.
// Header-only: only tests that link the storages use it.

#include "core/storages/chatslocalstorageinterface.h"
#include "support/callrecorder.h"

#include <QHash>
#include <QMap>
#include <QSqlDatabase>

class FakeChatsLocalStorage : public ChatsLocalStorageInterface
{
public:
    // A default-constructed QSqlDatabase is an invalid connection, so an override added here must
    // not run a query.
    FakeChatsLocalStorage()
        : ChatsLocalStorageInterface(QSqlDatabase())
    {
    }

    // A stored row, as a test lays it out before the model loads.
    void putChat(const _Chat& chat)
    {
        // Replaces an earlier row with the same id. Nothing goes into calls, so the test's own
        // setup does not show up among the recorded writes.
        rows.insert(chat.id, chat);
        // Keeps the sequence at or above every seeded id, so a later insert cannot land on a
        // seeded row: after putChat with id 7, addNewChat gives 8.
        if (chat.id >= sequence)
            sequence = chat.id;
    }

    bool addNewChat(const NewChatInfo& chat, qint64* newId = nullptr) override
    {
        // Only the type, server id and name are recorded; check the other properties on the stored
        // row. On failure the sequence and newId stay as they were.
        if (!write(QStringLiteral("addNewChat"), {chat.type, chat.idOnServer, chat.chatName}))
            return false;
        _Chat row;
        // The increment comes first, so in a fresh storage, where the sequence is 1, the first
        // chat gets id 2.
        row.id = ++sequence;
        row.type = chat.type;
        row.idOnServer = chat.idOnServer;
        row.chatName = chat.chatName;
        row.chatAvatar = chat.chatAvatar;
        row.properties = chat.properties;
        row.parentUrl = chat.parentUrl;
        row.referrer = chat.referrer;
        row.hidden = chat.hidden;
        row.temporary = chat.temporary;
        rows.insert(row.id, row);
        // The id is optional here, unlike in addNewSingleChat, which takes a reference.
        if (newId)
            *newId = row.id;
        return true;
    }
    // The id comes from the caller and the sequence does not move. An id taken from
    // reserveNextChatId beforehand is one that later inserts will not hand out again.
    bool addNewChatWithId(qint32 type, qint64 idOnServer, const QString& chatName, const QByteArray& chatAvatar,
                          const CoreApi::ChatProperties& properties, qint64 id) override
    {
        // The avatar is recorded by its size, not its bytes.
        if (!write(QStringLiteral("addNewChatWithId"), {type, idOnServer, chatName, chatAvatar.size(), id}))
            return false;
        _Chat row;
        row.id = id;
        row.type = type;
        row.idOnServer = idOnServer;
        row.chatName = chatName;
        row.chatAvatar = chatAvatar;
        row.properties = properties;
        // An existing row with this id is replaced as a whole, members included.
        rows.insert(id, row);
        return true;
    }
    bool addNewSingleChat(qint64 contactId, qint64& newId) override
    {
        if (!write(QStringLiteral("addNewSingleChat"), {contactId}))
            return false;
        _Chat row;
        row.id = ++sequence;
        // The peer is stored with role 1 and no description. Having a member keeps the row from
        // being dropped as an orphan, but deleteChatAdmins removes this member too, because its
        // role is not 0.
        row.members.insert(contactId, ChatMemberInfo{1, QString()});
        rows.insert(row.id, row);
        newId = row.id;
        return true;
    }
    bool addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                const CoreApi::ChatProperties& properties) override
    {
        if (!write(QStringLiteral("addNewSingleChatWithId"), {id, idOnServer, contactId, properties.toBits()}))
            return false;
        _Chat row;
        row.id = id;
        row.idOnServer = idOnServer;
        // The type is derived, not passed in: flags[10] set gives 2, otherwise 0.
        row.type = properties.flags[10] ? 2 : 0;
        row.properties = properties;
        row.members.insert(contactId, ChatMemberInfo{1, QString()});
        rows.insert(id, row);
        return true;
    }
    bool reserveNextChatId(qint64& id) override
    {
        if (!write(QStringLiteral("reserveNextChatId")))
            return false;
        // Takes an id without making a row. With the sequence at 5 this returns 6 and the next
        // addNewChat gets 7, whether or not 6 is ever used.
        id = ++sequence;
        return true;
    }
    bool deleteChat(qint64 chatId) override
    {
        if (!write(QStringLiteral("deleteChat"), {chatId}))
            return false;
        // An unknown id is no error: nothing is removed and the result is still true. The side
        // tables keep their entries for the chat.
        rows.remove(chatId);
        return true;
    }
    bool setChatName(qint64 chatId, const QString& name) override
    {
        // The lambda may capture by reference because update() runs it before returning. This
        // holds for the other setters as well.
        return update(QStringLiteral("setChatName"), chatId, {name}, [&](_Chat& c) { c.chatName = name; });
    }
    bool setChatAvatar(qint64 chatId, const QByteArray& avatar) override
    {
        return update(QStringLiteral("setChatAvatar"), chatId, {avatar}, [&](_Chat& c) { c.chatAvatar = avatar; });
    }
    bool setChatBigAvatar(qint64 chatId, const QByteArray& avatar) override
    {
        return update(QStringLiteral("setChatBigAvatar"), chatId, {avatar},
                      [&](_Chat& c) { c.chatBigAvatar = avatar; });
    }
    bool setChatSenderDisplayName(qint64 chatId, const QString& name) override
    {
        return update(QStringLiteral("setChatSenderDisplayName"), chatId, {name},
                      [&](_Chat& c) { c.senderDisplayName = name; });
    }
    bool setChatDraft(qint64 chatId, const CoreApi::ChatDraftV2& draft) override
    {
        // Three fields of the draft are recorded, but the whole draft is stored on the row.
        return update(QStringLiteral("setChatDraft"), chatId, {draft.text, draft.type, draft.messageId},
                      [&](_Chat& c) { c.draft = draft; });
    }
    bool setChatMuted(qint64 chatId, bool muted) override
    {
        return update(QStringLiteral("setChatMuted"), chatId, {muted}, [&](_Chat& c) { c.muted = muted; });
    }
    bool setChatTemporary(qint64 chatId, bool temporary) override
    {
        return update(QStringLiteral("setChatTemporary"), chatId, {temporary},
                      [&](_Chat& c) { c.temporary = temporary; });
    }
    bool setChatUnreadMessagesCount(qint64 chatId, qint32 count) override
    {
        return update(QStringLiteral("setChatUnreadMessagesCount"), chatId, {count},
                      [&](_Chat& c) { c.unreadMessagesCount = count; });
    }
    bool setChatUnreadMentions(qint64 chatId, qint32 count, const QList<qint64>& messageIds) override
    {
        // The id list is wrapped into one QVariant, so the recorded arguments are the chat id, the
        // count and the list. The count is stored as given and not compared with the list's
        // length.
        return update(QStringLiteral("setChatUnreadMentions"), chatId, {count, QVariant::fromValue(messageIds)},
                      [&](_Chat& c) {
                          c.unreadMentionsCount = count;
                          c.unreadMentionMessageIds = messageIds;
                      });
    }
    bool setChatMissedCallsCount(qint64 chatId, qint32 count) override
    {
        return update(QStringLiteral("setChatMissedCallsCount"), chatId, {count},
                      [&](_Chat& c) { c.missedCallsCount = count; });
    }
    bool addChatUsers(qint64 chatId, const QList<ChatUserEntry>& users) override
    {
        QVariantList args;
        // Each user becomes a nested list. Without the QVariant around it, << would append the
        // three values flat and the users could not be told apart.
        for (const ChatUserEntry& user : users)
            args << QVariant(QVariantList{user.contactId, user.role, user.description});
        // For chat 5 and user 7 with role 1 and description "x", the recorded arguments are 5 and
        // [[7, 1, "x"]].
        return update(QStringLiteral("addChatUsers"), chatId, {QVariant(args)}, [&](_Chat& c) {
            // A user who is already a member gets the new role and description.
            for (const ChatUserEntry& user : users)
                c.members.insert(user.contactId, ChatMemberInfo{user.role, user.description});
        });
    }
    bool removeChatUsers(qint64 chatId, const QList<qint64>& contactIds) override
    {
        return update(QStringLiteral("removeChatUsers"), chatId, {QVariant::fromValue(contactIds)}, [&](_Chat& c) {
            for (qint64 id : contactIds)
                c.members.remove(id);
        });
    }
    bool deleteChatUsers(qint64 chatId) override
    {
        // The row itself stays, but without members a later loadAllChats with removeOrphans drops
        // it unless it is hidden.
        return update(QStringLiteral("deleteChatUsers"), chatId, {}, [&](_Chat& c) { c.members.clear(); });
    }
    bool setChatUserRole(qint64 chatId, qint64 contactId, qint32 role) override
    {
        return update(QStringLiteral("setChatUserRole"), chatId, {contactId, role}, [&](_Chat& c) {
            // The check matters because operator[] would otherwise add the contact as a new
            // member.
            if (c.members.contains(contactId))
                c.members[contactId].role = role;
        });
    }
    bool setChatUserDescription(qint64 chatId, qint64 contactId, const QString& description) override
    {
        return update(QStringLiteral("setChatUserDescription"), chatId, {contactId, description}, [&](_Chat& c) {
            if (c.members.contains(contactId))
                c.members[contactId].description = description;
        });
    }
    bool deleteChatAdmins(qint64 chatId) override
    {
        return update(QStringLiteral("deleteChatAdmins"), chatId, {}, [&](_Chat& c) {
            // erase() returns the next element, so the loop advances by hand and must not also
            // step in its header. Members with roles 0, 1 and 2 are reduced to the one with role
            // 0.
            for (auto it = c.members.begin(); it != c.members.end();) {
                if (it->role != 0)
                    it = c.members.erase(it);
                else
                    ++it;
            }
        });
    }
    bool loadAllChats(QList<_Chat>& chats, bool removeOrphans) override
    {
        // This read is recorded and can be made to fail, like a write; on failure chats is left as
        // passed.
        calls.record(QStringLiteral("loadAllChats"), {removeOrphans});
        if (calls.fails(QStringLiteral("loadAllChats")))
            return false;
        // The cleanup edits rows itself, so the dropped chats are also gone for later loads.
        if (removeOrphans) {
            for (auto it = rows.begin(); it != rows.end();) {
                // A temporary chat goes even if it has members or is hidden. A chat that is not
                // temporary goes only when it has no members and is not hidden.
                if ((it->members.isEmpty() && !it->hidden) || it->temporary)
                    it = rows.erase(it);
                else
                    ++it;
            }
        }
        chats = rows.values();
        return true;
    }
    bool getChatIdsOrderedByLastMessage(QList<qint64>& chatIds) override
    {
        calls.record(QStringLiteral("getChatIdsOrderedByLastMessage"));
        if (calls.fails(QStringLiteral("getChatIdsOrderedByLastMessage")))
            return false;
        // The order is whatever the test put in this list; it is not worked out from rows.
        chatIds = orderedByLastMessage;
        return true;
    }
    bool getChatKnownCertificates(qint64 chatId, ChatKnownCertificates& certificates) override
    {
        // A chat without an entry gives a default value and still returns true. This read is not
        // recorded.
        certificates = knownCertificates.value(chatId);
        return true;
    }
    bool setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates) override
    {
        if (!write(QStringLiteral("setChatKnownCertificates"), {chatId}))
            return false;
        knownCertificates.insert(chatId, certificates);
        return true;
    }
    bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp) override
    {
        // The timestamp is only recorded, never stored, so getMaxChatsModifiedTimestamp keeps
        // answering with the epoch.
        return write(QStringLiteral("setChatModifiedTimestamp"), {chatId, timestamp});
    }
    QDateTime getMaxChatsModifiedTimestamp() override { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }
    void setChatFirstMessages(qint64 chatId, qint64 firstMessageId, const QString& firstServiceMessage) override
    {
        // There is no result to return, so a failed write shows only in firstMessages staying
        // unchanged.
        if (write(QStringLiteral("setChatFirstMessages"), {chatId, firstMessageId, firstServiceMessage}))
            firstMessages.insert(chatId, qMakePair(firstMessageId, firstServiceMessage));
    }
    // An unknown chat gives 0 and a null string.
    QPair<qint64, QString> getChatFirstMessages(qint64 chatId) override { return firstMessages.value(chatId); }
    QList<ChatFirstMessagesInfo> getChatsFirstMessages() override { return horizons; }
    void updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& info) override
    {
        // Only the number of entries is recorded, and calls.fails is not consulted. The list
        // itself goes to horizonUpdates, while horizons stays as the test set it.
        calls.record(QStringLiteral("updateChatsFirstMessages"), {info.size()});
        horizonUpdates.append(info);
    }
    void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) override
    {
        if (write(QStringLiteral("setChatLastServiceMessageId"), {chatId, serviceMessageId}))
            lastServiceMessageIds.insert(chatId, serviceMessageId);
    }
    QString getChatLastServiceMessageId(qint64 chatId) override { return lastServiceMessageIds.value(chatId); }
    bool setChatLastReadServerMessageId(qint64 chatId, qint64 messageId) override
    {
        return update(QStringLiteral("setChatLastReadServerMessageId"), chatId, {messageId},
                      [&](_Chat& c) { c.lastReadServerMessageId = messageId; });
    }
    bool setChatIdOnServer(qint64 chatId, qint64 idOnServer) override
    {
        return update(QStringLiteral("setChatIdOnServer"), chatId, {idOnServer},
                      [&](_Chat& c) { c.idOnServer = idOnServer; });
    }

    CallRecorder calls;
    QMap<qint64, _Chat> rows;
    // The last id handed out, not the next one.
    qint64 sequence = 1;
    QList<qint64> orderedByLastMessage;
    QHash<qint64, QPair<qint64, QString>> firstMessages;
    // The horizons by server chat id, and every list handed to the update.
    QList<ChatFirstMessagesInfo> horizons;
    QList<QList<ChatFirstMessagesInfo>> horizonUpdates;
    QHash<qint64, QString> lastServiceMessageIds;
    QHash<qint64, ChatKnownCertificates> knownCertificates;

protected:
    // Ready without a database.
    bool doInitialize() override { return CoreComponent::doInitialize(); }
    // There are no tables to convert, so a migration from any version succeeds.
    bool migrate(int) override { return true; }
    int version() const override { return 16; }
    QStringList createTablesQueries() const override { return {}; }

private:
    // Records before checking for failure, so a refused write still appears in calls. Callers must
    // return on false before they change any state.
    bool write(const QString& name, const QVariantList& args = {})
    {
        calls.record(name, args);
        return !calls.fails(name);
    }
    template <typename Change>
    bool update(const QString& name, qint64 chatId, QVariantList args, Change change)
    {
        // Puts the chat id first: setChatMuted(5, true) is recorded as 5, true.
        args.prepend(chatId);
        if (!write(name, args))
            return false;
        // A missing chat is skipped and still counts as success, as an SQL UPDATE that matches no
        // row would. find() is used because operator[] would create the row.
        auto row = rows.find(chatId);
        if (row != rows.end())
            change(*row);
        return true;
    }
};
