#pragma once

#include "int64.h"
#include "uimessagerepository.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <optional>

class Chat;

// What one notification popup shows of a chat and a message: the chat's name
// and avatar, a one-line text with its entities, and the link a click opens.
// Shows what the repositories hold now, asks them for what is missing and
// completes itself from their signals. GUI thread only.
class NotificationPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(Int64 messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    Q_PROPERTY(QString chatName READ chatName NOTIFY chatNameChanged)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl NOTIFY chatAvatarUrlChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageTextChanged)
    Q_PROPERTY(QByteArray messageTextEntitiesData READ messageTextEntitiesData NOTIFY messageTextEntitiesDataChanged)
    Q_PROPERTY(QString callbackUrl READ callbackUrl NOTIFY callbackUrlChanged)

public:
    explicit NotificationPresenter(QObject* parent = nullptr);
    ~NotificationPresenter() override;

    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 chatId);
    Int64 messageId() const { return messageId_; }
    void setMessageId(Int64 messageId);

    QString chatName() const;
    QUrl chatAvatarUrl() const;
    QString messageText() const { return messageText_; }
    QByteArray messageTextEntitiesData() const { return messageTextEntitiesData_; }
    QString callbackUrl() const;

signals:
    void chatIdChanged();
    void messageIdChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();
    void messageTextChanged();
    void messageTextEntitiesDataChanged();
    void callbackUrlChanged();

private slots:
    void onChatDataLoaded(qlonglong chatId);
    void onContactDataLoaded(qlonglong contactId);
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onMessageLoaded(qlonglong messageId, std::optional<UiMessageRepository::CachedMessage> message);
    void onMessageChanged(qlonglong messageId);

private:
    void makeConnections();
    void updateMessage();
    void clearText();

    Int64 chatId_;
    Int64 messageId_;
    QSharedPointer<Chat> chat_;
    std::optional<UiMessageRepository::CachedMessage> message_;
    QString messageText_;
    QByteArray messageTextEntitiesData_;
};
