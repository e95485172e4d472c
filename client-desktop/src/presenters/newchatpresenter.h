#pragma once

#include "int64.h"
#include "repositories/contact.h"
#include "services/ichatservice.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QUrl>
#include <QVariantList>

// The dialogs that start a conversation: one contact for a one-to-one chat,
// or members, a name and an avatar for a new group chat or channel. The new
// chat is announced with chatOpened. GUI thread.
class NewChatPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int chatType READ chatType WRITE setChatType NOTIFY chatTypeChanged)
    Q_PROPERTY(QString chatName READ chatName WRITE setChatName RESET resetChatName NOTIFY chatNameChanged)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl WRITE setChatAvatarUrl NOTIFY chatAvatarUrlChanged)
    Q_PROPERTY(QVariantList contacts READ contacts NOTIFY contactsChanged)
    Q_PROPERTY(bool canCreateChat READ canCreateChat NOTIFY canCreateChatChanged)
    Q_PROPERTY(int maxGroupSize READ maxGroupSize CONSTANT)
    Q_PROPERTY(int maxChannelSize READ maxChannelSize CONSTANT)
    Q_PROPERTY(bool encrypted READ encrypted WRITE setEncrypted NOTIFY encryptedChanged)

public:
    enum Type {
        SingleChat = 0,
        GroupChat = 1,
        Channel = 2,
    };
    Q_ENUM(Type)

    // Both count the own account.
    static constexpr int kMaxGroupSize = 100;
    static constexpr int kMaxChannelSize = 500;

    explicit NewChatPresenter(QObject* parent = nullptr);
    ~NewChatPresenter() override;

    int chatType() const { return chatType_; }
    QString chatName() const { return chatName_; }
    QUrl chatAvatarUrl() const { return chatAvatarUrl_; }
    QVariantList contacts() const;
    QList<qint64> contactIds() const { return contacts_; }
    bool canCreateChat() const { return canCreateChat_; }
    int maxGroupSize() const { return kMaxGroupSize; }
    int maxChannelSize() const { return kMaxChannelSize; }
    bool encrypted() const { return encrypted_; }

signals:
    void chatTypeChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();
    void contactsChanged();
    void encryptedChanged();
    void accepted();
    void rejected();
    void canCreateChatChanged(bool acceptable);
    void chatOpened(Int64 chatId);

public slots:
    // From Channel to GroupChat the members beyond a group's limit go.
    void setChatType(int type);
    void setChatName(QString name);
    void resetChatName();
    void setChatAvatarUrl(QUrl url);
    void setEncrypted(bool encrypted);
    void addContact(Int64 contactId);
    void removeContact(Int64 contactId);
    void clearContacts();
    // Type, name and members back to the start; avatar and encryption stay.
    void resetState();
    void reject();
    void accept();
    void openChatWithContact(Int64 contactId);

protected slots:
    void onOpenSingleChatResult(OpenChatResult result, qint64 chatId);
    void onCreateGroupChatResult(qint64 chatId);
    void onContactInvalidated(QSharedPointer<Contact> contact);
    void onContactDataChanged(QSharedPointer<Contact> contact);
    bool createChannel();
    bool createGroupChat();

private:
    bool inputIsValid() const;
    void scheduleUpdate();
    // The name sanitized and valid, the request filled; false to stop.
    bool prepareRequest(const char* operation, NewChatParameters& request);

    QList<qint64> contacts_;
    QString chatName_;
    QUrl chatAvatarUrl_;
    int chatType_ = SingleChat;
    bool canCreateChat_ = false;
    bool updatePending_ = false;
    bool encrypted_ = false;
};
