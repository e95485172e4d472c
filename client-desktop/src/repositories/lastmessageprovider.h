#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>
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
    // What a chat's row shows of its last message. A text's preview is kept
    // as text, so that the entry itself can go: every chat has one, and only
    // the rows on screen need more. Any other kind keeps its entry, whose
    // description follows the contacts it names or the language. Contacts
    // are held by id: a finished load lands in the contact repository's cache
    // whether anyone holds the contact or not, and names are read from there.
    struct LastMessage
    {
        qint64 messageId = 0;
        qint64 chatId = 0;
        qint64 senderId = 0;
        qint64 serviceContactId = 0;
        QDateTime dateTime;
        QString description;
        QSharedPointer<MessageEntry> entry;
        qint8 direction = 0;
        qint8 type = 0;
        qint8 deliveryStatus = 0;
    };

    // The row's values from the message; its contacts stay as they are.
    static void takeMessage(LastMessage& last, const QSharedPointer<MessageEntry>& message);
    // Keeps the contact index in step when a chat's contacts change (0 for
    // none).
    void setContacts(qint64 chatId, LastMessage& last, qint64 senderId, qint64 serviceContactId);

    QHash<qint64, LastMessage> lastMessages_;
    // Every progress tick and every imported contact asks which chat it
    // concerns: these answer in one look-up. Each pair is held once; nearly
    // every key has one chat, so a pair costs one node instead of a set.
    QMultiHash<qint64, qint64> chatsOfMessage_;
    QMultiHash<qint64, qint64> chatsOfContact_;
};
