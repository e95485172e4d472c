/*
 * Defines the contract for storing chats and their members, on top of the common local storage
 * base. Callers work through virtual slots, most of which return a success flag and hand results
 * back through reference parameters. The first-message and last-service-message operations return
 * their value directly or nothing at all, so their callers get no failure flag. The one signal
 * reports the outcome of a first-message import.
 */
#pragma once

#include "core/storages/_chat.h"
#include "core/storages/abstractlocalstorage.h"
#include "core/storages/chatuserentry.h"
#include "core/storages/newchatinfo.h"

#include <QDateTime>
#include <QList>
#include <QPair>

// Certificates known for a chat, in the order given.
using ChatKnownCertificates = QList<QPair<qint32, QByteArray>>;

// The chats of the account and their members (tables Chats and ChatUsers).
class ChatsLocalStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    // QSqlDatabase is a shared handle: the copy passed in refers to the same connection as the
    // caller's, and it is moved on to the base.
    explicit ChatsLocalStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("ChatsLocalStorageInterface"))
    {
    }

signals:
    // Every chat whose horizon was lowered so far, by local chat id.
    void callbackChatFirstMessagesUpdatedViaImport(const QList<ChatFirstMessagesInfo>& info);

public slots:
    // The id is optional here, unlike in addNewSingleChat. Default arguments are taken from the
    // static type of the call, so an override has to repeat the same default to behave alike
    // through either type.
    virtual bool addNewChat(const NewChatInfo& chat, qint64* newId = nullptr) = 0;
    virtual bool addNewChatWithId(qint32 type, qint64 idOnServer, const QString& chatName,
                                  const QByteArray& chatAvatar, const CoreApi::ChatProperties& properties,
                                  qint64 id) = 0;
    virtual bool addNewSingleChat(qint64 contactId, qint64& newId) = 0;
    virtual bool addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                        const CoreApi::ChatProperties& properties) = 0;
    virtual bool reserveNextChatId(qint64& id) = 0;
    virtual bool deleteChat(qint64 chatId) = 0;
    virtual bool setChatName(qint64 chatId, const QString& name) = 0;
    virtual bool setChatAvatar(qint64 chatId, const QByteArray& avatar) = 0;
    virtual bool setChatBigAvatar(qint64 chatId, const QByteArray& avatar) = 0;
    virtual bool setChatSenderDisplayName(qint64 chatId, const QString& name) = 0;
    virtual bool setChatDraft(qint64 chatId, const CoreApi::ChatDraftV2& draft) = 0;
    virtual bool setChatMuted(qint64 chatId, bool muted) = 0;
    virtual bool setChatTemporary(qint64 chatId, bool temporary) = 0;
    virtual bool setChatUnreadMessagesCount(qint64 chatId, qint32 count) = 0;
    virtual bool setChatUnreadMentions(qint64 chatId, qint32 count, const QList<qint64>& messageIds) = 0;
    virtual bool setChatMissedCallsCount(qint64 chatId, qint32 count) = 0;
    virtual bool addChatUsers(qint64 chatId, const QList<ChatUserEntry>& users) = 0;
    virtual bool removeChatUsers(qint64 chatId, const QList<qint64>& contactIds) = 0;
    virtual bool deleteChatUsers(qint64 chatId) = 0;
    virtual bool setChatUserRole(qint64 chatId, qint64 contactId, qint32 role) = 0;
    virtual bool setChatUserDescription(qint64 chatId, qint64 contactId, const QString& description) = 0;
    virtual bool deleteChatAdmins(qint64 chatId) = 0;
    virtual bool loadAllChats(QList<_Chat>& chats, bool removeOrphans) = 0;
    virtual bool getChatIdsOrderedByLastMessage(QList<qint64>& chatIds) = 0;
    virtual bool getChatKnownCertificates(qint64 chatId, ChatKnownCertificates& certificates) = 0;
    virtual bool setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates) = 0;
    // Moves the time forward only; an older or equal time is ignored and still counts as success.
    virtual bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp) = 0;
    // Gives the epoch in UTC when there are no chats.
    virtual QDateTime getMaxChatsModifiedTimestamp() = 0;
    virtual void setChatFirstMessages(qint64 chatId, qint64 firstMessageId, const QString& firstServiceMessage) = 0;
    // Gives 0 and a null string for an unknown chat.
    virtual QPair<qint64, QString> getChatFirstMessages(qint64 chatId) = 0;
    // The chat id in these entries is the server's, whereas
    // callbackChatFirstMessagesUpdatedViaImport delivers the same type with local ids. The two
    // lists must not be mixed.
    virtual QList<ChatFirstMessagesInfo> getChatsFirstMessages() = 0;
    // Expects server chat ids, as getChatsFirstMessages returns them, and emits the signal while
    // it works through the list.
    virtual void updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& info) = 0;
    virtual void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) = 0;
    virtual QString getChatLastServiceMessageId(qint64 chatId) = 0;
    virtual bool setChatLastReadServerMessageId(qint64 chatId, qint64 messageId) = 0;
    virtual bool setChatIdOnServer(qint64 chatId, qint64 idOnServer) = 0;
};
