#pragma once

#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/storages/storageidindex.h"

#include <QSqlQuery>

#include <array>
#include <memory>
#include <vector>

class QThread;

// The chats storage of the encrypted container.
class ChatsLocalStorage : public ChatsLocalStorageInterface
{
    Q_OBJECT

public:
    static constexpr int kVersion = 16;

    ChatsLocalStorage(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~ChatsLocalStorage() override;

public slots:
    bool addNewChat(const NewChatInfo& chat, qint64* newId = nullptr) override;
    bool addNewChatWithId(qint32 type, qint64 idOnServer, const QString& chatName, const QByteArray& chatAvatar,
                          const CoreApi::ChatProperties& properties, qint64 id) override;
    bool addNewSingleChat(qint64 contactId, qint64& newId) override;
    bool addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                const CoreApi::ChatProperties& properties) override;
    bool reserveNextChatId(qint64& id) override;
    bool deleteChat(qint64 chatId) override;
    bool setChatName(qint64 chatId, const QString& name) override;
    bool setChatAvatar(qint64 chatId, const QByteArray& avatar) override;
    bool setChatBigAvatar(qint64 chatId, const QByteArray& avatar) override;
    bool setChatSenderDisplayName(qint64 chatId, const QString& name) override;
    bool setChatDraft(qint64 chatId, const CoreApi::ChatDraftV2& draft) override;
    bool setChatMuted(qint64 chatId, bool muted) override;
    bool setChatTemporary(qint64 chatId, bool temporary) override;
    bool setChatUnreadMessagesCount(qint64 chatId, qint32 count) override;
    bool setChatUnreadMentions(qint64 chatId, qint32 count, const QList<qint64>& messageIds) override;
    bool setChatMissedCallsCount(qint64 chatId, qint32 count) override;
    bool addChatUsers(qint64 chatId, const QList<ChatUserEntry>& users) override;
    bool removeChatUsers(qint64 chatId, const QList<qint64>& contactIds) override;
    bool deleteChatUsers(qint64 chatId) override;
    bool setChatUserRole(qint64 chatId, qint64 contactId, qint32 role) override;
    bool setChatUserDescription(qint64 chatId, qint64 contactId, const QString& description) override;
    bool deleteChatAdmins(qint64 chatId) override;
    bool loadAllChats(QList<_Chat>& chats, bool removeOrphans) override;
    bool getChatIdsOrderedByLastMessage(QList<qint64>& chatIds) override;
    bool getChatKnownCertificates(qint64 chatId, ChatKnownCertificates& certificates) override;
    bool setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates) override;
    bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp) override;
    QDateTime getMaxChatsModifiedTimestamp() override;
    void setChatFirstMessages(qint64 chatId, qint64 firstMessageId, const QString& firstServiceMessage) override;
    QPair<qint64, QString> getChatFirstMessages(qint64 chatId) override;
    QList<ChatFirstMessagesInfo> getChatsFirstMessages() override;
    void updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& info) override;
    void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) override;
    QString getChatLastServiceMessageId(qint64 chatId) override;
    bool setChatLastReadServerMessageId(qint64 chatId, qint64 messageId) override;
    bool setChatIdOnServer(qint64 chatId, qint64 idOnServer) override;

    // The byte forms of the stream columns; an undecodable form reads as an
    // empty list.
    static QByteArray encodeChatIdList(const QList<qint64>& ids);
    static QList<qint64> decodeChatIdList(const QByteArray& bytes);
    static QByteArray encodeChatCertificates(const ChatKnownCertificates& certificates);
    static ChatKnownCertificates decodeChatCertificates(const QByteArray& bytes);

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    // The statements kept for the life of the storage, prepared on first use;
    // one per operation.
    enum Statement {
        AddChatStatement,
        AddChatWithIdStatement,
        AddSingleChatStatement,
        AddSingleChatWithIdStatement,
        ReadSequenceStatement,
        WriteSequenceStatement,
        DeleteChatStatement,
        SetNameStatement,
        SetAvatarStatement,
        SetBigAvatarStatement,
        SetSenderDisplayNameStatement,
        SetDraftStatement,
        MuteStatement,
        UnmuteStatement,
        SetTemporaryStatement,
        SetUnreadMessagesStatement,
        SetUnreadMentionsStatement,
        SetMissedCallsStatement,
        InsertChatUserStatement,
        RemoveChatUserStatement,
        DeleteChatUsersStatement,
        SetUserRoleStatement,
        SetUserDescriptionStatement,
        DeleteAdminsStatement,
        DeleteOrphansStatement,
        LoadChatsStatement,
        CreationDateStatement,
        LoadChatUsersStatement,
        ChatIdsByLastMessageStatement,
        GetCertificatesStatement,
        SetCertificatesStatement,
        SetLastReadServerMessageStatement,
        SetIdOnServerStatement,
        GetFirstMessagesStatement,
        LoadAllChatUsersStatement,
        ChatActivityStatement,
        LoadChatColumnsStatement,
        StatementCount
    };

    QSqlQuery& statement(Statement id);
    // Binds the named values, runs the kept statement and finishes it.
    bool runStatement(Statement id, std::initializer_list<std::pair<const char*, QVariant>> values);
    bool insertChatUsers(qint64 chatId, const QList<ChatUserEntry>& users);
    bool loadChatUsers(qint64 chatId, ::ChatMembers& members);
    // One row of the members of every chat.
    struct ChatMemberRow
    {
        qint64 chatId;
        qint64 contactId;
        ::ChatMemberInfo info;
    };
    // The member rows of every chat, grouped by ascending chat id and within
    // a chat in the order read.
    bool loadAllChatUsers(std::vector<ChatMemberRow>& rows);
    void removeOrphanChats(const QList<_Chat>& orphans, QList<_Chat>& chats);
    // Each chat's earliest message time, for the chats with messages; keeps
    // the chat order read on the way for the next getChatIdsOrderedByLastMessage.
    bool readChatActivity(StorageIdIndex<qint64>& earliestByChat);
    // The chat order kept from the last read, when nothing was written since.
    bool keptChatOrder(QList<qint64>& chatIds) const;
    void keepChatOrder(const QList<qint64>& chatIds);
    // Inserts the single chat's row and its peer in one transaction.
    bool insertSingleChat(QSqlQuery& insert, qint64 chatId, qint64 contactId);

    std::array<std::unique_ptr<QSqlQuery>, StatementCount> statements_;
    // The chat order is asked for more than once at start, with nothing
    // written between; it is kept with the content mark it was read at.
    bool chatOrderKept_ = false;
    zorvek::sqlite::ContentChangeMark chatOrderMark_;
    QList<qint64> chatOrder_;
};
