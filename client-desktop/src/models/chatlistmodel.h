#pragma once

#include "int64.h"
#include "providers/chatmetainformation.h"
#include "repositories/imessagerepository.h"

#include "core/controllers/chatresulttypes.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QVariantMap>

class Chat;
class ChatListMetaInfoProvider;
class LastMessageProvider;

// The main chat list: the chat with the latest activity first. Row 0 is a
// placeholder for no chat that the view hides; chat i of the order is row
// i + 1. Only the order is kept here; what a row shows is read from the
// cached Chat and the last-message provider when asked. GUI thread.
class ChatListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        ChatIdRole = 456,
        ChatTypeRole,
        ChatNameRole,
        ChatAvatarUrlRole,
        ChatUnreadMentionCountRole,
        ChatUnreadMessageCountRole,
        ChatMutedRole,
        ChatDraftPreviewRole,
        ChatActivitiesRole,
        ChatLastMessageRole,
    };
    Q_ENUM(Roles)

    // The draft preview keeps this many UTF-16 code units before simplifying.
    static constexpr int kDraftPreviewLength = 1000;

    explicit ChatListModel(QObject* parent = nullptr);
    ~ChatListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE Int64 getFirstChat() const;
    Q_INVOKABLE Int64 getNextChat(Int64 chatId) const;
    Q_INVOKABLE Int64 getPreviousChat(Int64 chatId) const;
    // The chat's row; -1 when it is not listed.
    Q_INVOKABLE int rowOfChat(Int64 chatId) const;
    // Any chat, listed or not; empty when no chat object is had.
    Q_INVOKABLE QVariantMap getChatData(Int64 chatId) const;

    // Null for row 0 and rows out of range: the chat of a row.
    qint64 chatIdAt(int row) const;
    // The chat of the id, loading it when it is not loaded; null without a
    // chat repository.
    QSharedPointer<Chat> getChat(qint64 chatId) const;
    // The name the row's chat is known by, without loading it: the name the
    // list came with, as its loads and renames keep it, else the cached
    // chat's once it is loaded; empty for row 0, rows out of range and chats
    // of no known name.
    QString knownChatName(int row) const;

signals:
    // A listed chat's name may be new: its data came or it was renamed. Said
    // apart from dataChanged, which a busy list emits many times a second
    // (each sender's contact that loads refreshes its chats' previews).
    void chatNameChanged(Int64 chatId);

public slots:
    // The row changes when the repository reports the change.
    void setChatMuted(Int64 chatId, bool muted);
    void deleteChat(Int64 chatId);
    void markRead(Int64 chatId);

protected slots:
    void onFullChatListLoaded(QList<ChatMetaInformation> list);
    void onChatDataLoaded(qlonglong chatId);
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onChatMutedChanged(qlonglong chatId);
    void onChatUnreadMessageCountChanged(qlonglong chatId);
    void onChatDraftChanged(qlonglong chatId);
    void onNewChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result);
    void onDeleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void onSingleChatOpenResult(qlonglong chatId);
    void onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message);
    void onLastMessageInfoChanged(qlonglong chatId);

protected:
    bool insertChat(qint64 chatId, const ChatMetaInformation& record);
    bool moveChat(qint64 chatId, const ChatMetaInformation& record);
    bool removeChat(qint64 chatId);

private:
    void makeConnections();
    // -1 when the chat is not listed.
    int indexOf(qint64 chatId) const;
    int lowerBound(const ChatMetaInformation& record) const;
    // Brings chats_[i] to updated and to its place: a move when the place
    // changes, else one dataChanged of the row.
    void placeChat(int i, const ChatMetaInformation& updated);
    void reindex(int from, int to);
    void refreshRow(const char* slot, qint64 chatId, const QVector<int>& roles);
    // The cached chat's name, once it is loaded, into names_.
    void keepName(qint64 chatId);

    bool initialized_ = false;
    const ChatMetaInformation placeholder_;
    QList<ChatMetaInformation> chats_;
    // Kept with chats_: where each chat is.
    QHash<qint64, int> indexes_;
    // The names the list came with, kept up to date from the chats' loads
    // and renames.
    QHash<qint64, QString> names_;
    ChatListMetaInfoProvider* const metaInfoProvider_;
    QPointer<LastMessageProvider> lastMessageProvider_;
};
