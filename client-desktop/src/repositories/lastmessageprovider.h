#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QVariantMap>

class Contact;
class MessageEntry;

// The last message of each chat, with the contacts its preview names, as the
// small map the chat list shows under a chat's name. It only listens to the
// message and contact repositories. GUI thread.
class LastMessageProvider : public QObject
{
    Q_OBJECT

public:
    enum Roles {
        MessageIdRole = 506,
        SenderRole,
        DirectionRole,
        TypeRole,
        DisplayDescriptionRole,
        DeliveryStatusRole,
        DateTimeRole,
    };

    explicit LastMessageProvider(QObject* parent = nullptr);
    ~LastMessageProvider() override;

    // Forgets every chat's last message; nothing is announced.
    virtual void clearCache();
    // The map of the chat's last message, keyed by the role names; the map
    // of a chat without one when none is known.
    virtual QVariantMap getLastMessageInfo(qint64 chatId) const;

    static QHash<int, QByteArray> roleNames();

signals:
    void lastMessageInfoChanged(qlonglong chatId);

private slots:
    void onMessageChanged(qlonglong messageId);
    void onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message);
    void onContactDataChanged(QSharedPointer<Contact> contact);

private:
    struct LastMessage
    {
        QSharedPointer<MessageEntry> message;
        QSharedPointer<Contact> sender;
        QSharedPointer<Contact> serviceContact;
    };

    // Keeps the contact index in step when a chat's contact changes.
    void setContact(qint64 chatId, QSharedPointer<Contact>& field, const QSharedPointer<Contact>& contact);
    void unindexContact(qint64 chatId, const QSharedPointer<Contact>& contact, const LastMessage& entry);

    QHash<qint64, LastMessage> lastMessages_;
    // Every progress tick and every imported contact asks which chat it
    // concerns: these answer in one look-up. Each pair is held once; nearly
    // every key has one chat, so a pair costs one node instead of a set.
    QMultiHash<qint64, qint64> chatsOfMessage_;
    QMultiHash<qint64, qint64> chatsOfContact_;
};
