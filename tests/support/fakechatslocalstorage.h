#pragma once

// The chats storage as far as the account model uses it: the first messages
// of the chats, kept in memory; every other operation fails or answers
// empty. Header-only: only the tests that link the storage layer use it.

#include "core/storages/chatslocalstorageinterface.h"

#include <QList>

class FakeChatsLocalStorage : public ChatsLocalStorageInterface
{
public:
    FakeChatsLocalStorage()
        : ChatsLocalStorageInterface(QSqlDatabase())
    {
    }

    QList<ChatFirstMessagesInfo> getChatsFirstMessages() override { return firstMessages; }
    void updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& info) override { updates.append(info); }

    bool addNewChat(const NewChatInfo&, qint64*) override { return false; }
    bool addNewChatWithId(qint32, qint64, const QString&, const QByteArray&, const CoreApi::ChatProperties&, qint64) override { return false; }
    bool addNewSingleChat(qint64, qint64&) override { return false; }
    bool addNewSingleChatWithId(qint64, qint64, qint64, const CoreApi::ChatProperties&) override { return false; }
    bool reserveNextChatId(qint64&) override { return false; }
    bool deleteChat(qint64) override { return false; }
    bool setChatName(qint64, const QString&) override { return false; }
    bool setChatAvatar(qint64, const QByteArray&) override { return false; }
    bool setChatBigAvatar(qint64, const QByteArray&) override { return false; }
    bool setChatSenderDisplayName(qint64, const QString&) override { return false; }
    bool setChatDraft(qint64, const CoreApi::ChatDraftV2&) override { return false; }
    bool setChatMuted(qint64, bool) override { return false; }
    bool setChatTemporary(qint64, bool) override { return false; }
    bool setChatUnreadMessagesCount(qint64, qint32) override { return false; }
    bool setChatUnreadMentions(qint64, qint32, const QList<qint64>&) override { return false; }
    bool setChatMissedCallsCount(qint64, qint32) override { return false; }
    bool addChatUsers(qint64, const QList<ChatUserEntry>&) override { return false; }
    bool removeChatUsers(qint64, const QList<qint64>&) override { return false; }
    bool deleteChatUsers(qint64) override { return false; }
    bool setChatUserRole(qint64, qint64, qint32) override { return false; }
    bool setChatUserDescription(qint64, qint64, const QString&) override { return false; }
    bool deleteChatAdmins(qint64) override { return false; }
    bool loadAllChats(QList<_Chat>&, bool) override { return false; }
    bool getChatIdsOrderedByLastMessage(QList<qint64>&) override { return false; }
    bool getChatKnownCertificates(qint64, ChatKnownCertificates&) override { return false; }
    bool setChatKnownCertificates(qint64, const ChatKnownCertificates&) override { return false; }
    bool setChatModifiedTimestamp(qint64, const QDateTime&) override { return false; }
    QDateTime getMaxChatsModifiedTimestamp() override { return QDateTime(); }
    void setChatFirstMessages(qint64, qint64, const QString&) override {}
    QPair<qint64, QString> getChatFirstMessages(qint64) override { return {}; }
    void setChatLastServiceMessageId(qint64, const QString&) override {}
    QString getChatLastServiceMessageId(qint64) override { return QString(); }
    bool setChatLastReadServerMessageId(qint64, qint64) override { return false; }
    bool setChatIdOnServer(qint64, qint64) override { return false; }

    // Test side.
    QList<ChatFirstMessagesInfo> firstMessages;
    QList<QList<ChatFirstMessagesInfo>> updates;

protected:
    bool migrate(int) override { return true; }
    int version() const override { return 1; }
    QStringList createTablesQueries() const override { return {}; }
};
