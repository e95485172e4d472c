/*
 * Finds a container file below a directory, opens it with a password and reads or writes its
 * message tables by direct SQL. Construction does the opening, and isOpen() tells whether it
 * worked; database access goes through the container, so check that before calling a query method.
 * A caller typically looks up a chat, a contact and a sender hash, then calls insert() repeatedly
 * between begin() and commit(). The inserts share three prepared queries, which live until the
 * destructor closes the container. Failures in insert() and exec() leave their text in error().
 */
#pragma once

// A signed-in profile's container opened beside the (stopped) program, to
// fill a chat with messages straight into the message storage's tables, as
// the core's start benchmark fills its container.

#include "core/cryptocontainer/cryptocontainer.h"

#include <QDateTime>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>

class ConversationStorage
{
public:
    // A stored message as the program wrote it: the chat, its sender and the
    // sender's identity.
    struct Row
    {
        qint64 id = 0;
        qint64 chatId = 0;
        qint64 contactId = 0;
        QByteArray senderHash;
        qint64 senderMessageId = 0;
    };

    // One message to store. kind: 0 received, 1 sent, 3 a notice.
    struct Message
    {
        qint64 contactId = 0;
        QByteArray senderHash;
        int kind = 0;
        QString typeIdentifier;
        QString text;
        QByteArray entities;
        QDateTime dateTime;
        QString fileName;
        qint64 fileSize = 0;
        // Replies refer to their target by the sender's message number and hash, not by the row id
        // that insert() returns.
        qint64 replyToSenderMessageId = 0;
        QByteArray replyToSenderHash;
        qint64 attributes = 0;
        // The stored status values (the delivery state plus one in the low
        // byte, the content state plus one in the next, the edit mark above).
        QList<qint64> statuses;
    };

    // The profile's container under home (the program's data root holds it).
    explicit ConversationStorage(const QString& home, const QString& password)
    {
        // The search is recursive and takes the first match, so home should hold a single
        // container.
        QDirIterator files(home, {QStringLiteral("container.bin")}, QDir::Files, QDirIterator::Subdirectories);
        // With no match container_ stays null, which isOpen() reports as false and the destructor
        // tolerates.
        if (!files.hasNext())
            return;
        path_ = files.next();
        container_ = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path_);
        container_->initialize();
        container_->openContainer(path_, password);
    }

    ~ConversationStorage()
    {
        // The prepared queries use the container's connection, so they must be gone before
        // closeDB() runs.
        insert_.reset();
        text_.reset();
        status_.reset();
        if (!container_)
            return;
        if (container_->isOpen())
            container_->closeDB();
        container_->deInitialize();
    }

    bool isOpen() const { return container_ && container_->isOpen(); }
    QSqlDatabase database() { return container_->database(); }
    // Shares ownership of the object only: the destructor closes the container even while a caller
    // still holds the pointer.
    std::shared_ptr<CoreApi::CryptoContainer> container() const { return container_; }

    // The newest stored message.
    Row newest()
    {
        Row row;
        QSqlQuery query(database());
        if (query.exec(QStringLiteral("SELECT id, chatId, contactId, senderHash, senderMessageId FROM Messages "
                                      "ORDER BY id DESC LIMIT 1"))
            && query.next()) {
            row.id = query.value(0).toLongLong();
            row.chatId = query.value(1).toLongLong();
            row.contactId = query.value(2).toLongLong();
            row.senderHash = query.value(3).toByteArray();
            row.senderMessageId = query.value(4).toLongLong();
        }
        return row;
    }

    // The chat's other member.
    qint64 otherMember(qint64 chatId, qint64 self)
    {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("SELECT contactId FROM ChatUsers WHERE chatId = ? AND contactId != ? LIMIT 1"));
        query.addBindValue(chatId);
        query.addBindValue(self);
        return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
    }

    // The hash the contact's messages are signed with: its first credential.
    QByteArray contactHash(qint64 contactId)
    {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("SELECT hash FROM ContactCredentials WHERE contactId = ? LIMIT 1"));
        query.addBindValue(contactId);
        return query.exec() && query.next() ? query.value(0).toByteArray() : QByteArray();
    }

    bool begin() { return database().transaction(); }
    bool commit() { return database().commit(); }

    // The new message's id, 0 when it could not be stored.
    qint64 insert(qint64 chatId, const Message& m, qint64 senderMessageId)
    {
        QSqlDatabase db = database();
        // Prepared on the first call and reused after that, so filling a chat with many messages
        // doesn't parse the same SQL each time.
        if (!insert_) {
            insert_ = std::make_unique<QSqlQuery>(db);
            insert_->prepare(QStringLiteral(
                "INSERT INTO Messages(chatId, contactId, type, dateTime, fileMimeType, contentFileName, "
                "contentFileSize, encryptedFileSize, senderMessageId, senderHash, attributes, replyMessageId, replyMessageSenderHash, "
                "textEntities, serverMessageId) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            text_ = std::make_unique<QSqlQuery>(db);
            text_->prepare(QStringLiteral("INSERT INTO MessagesText(rowid, text) VALUES(?, ?)"));
            status_ = std::make_unique<QSqlQuery>(db);
            status_->prepare(QStringLiteral("INSERT INTO MessageStatuses(senderHash, senderMessageId, status, "
                                            "lastStatusChange) VALUES(?, ?, ?, ?)"));
        }
        // Values bind by position, so these calls must keep the order of the column list above.
        insert_->addBindValue(chatId);
        insert_->addBindValue(m.contactId);
        insert_->addBindValue(m.kind);
        insert_->addBindValue(m.dateTime.toMSecsSinceEpoch());
        // A QVariant of type String without a value is stored as NULL, which keeps an absent type,
        // file name or entities distinct from an empty string.
        insert_->addBindValue(m.typeIdentifier.isEmpty() ? QVariant(QVariant::String) : QVariant(m.typeIdentifier));
        insert_->addBindValue(m.fileName.isEmpty() ? QVariant(QVariant::String) : QVariant(m.fileName));
        insert_->addBindValue(m.fileSize);
        // The one size fills both contentFileSize and encryptedFileSize.
        insert_->addBindValue(m.fileSize);
        insert_->addBindValue(senderMessageId);
        insert_->addBindValue(m.senderHash);
        insert_->addBindValue(m.attributes);
        insert_->addBindValue(m.replyToSenderMessageId);
        insert_->addBindValue(m.replyToSenderHash);
        insert_->addBindValue(m.entities.isEmpty() ? QVariant(QVariant::String) : QVariant(QString::fromUtf8(m.entities)));
        // The sender's message number also serves as serverMessageId.
        insert_->addBindValue(senderMessageId);
        if (!insert_->exec()) {
            error_ = insert_->lastError().text();
            return 0;
        }
        // The text row takes the message's id as its rowid, which ties the two tables together;
        // read it before another insert runs on this connection.
        const qint64 id = insert_->lastInsertId().toLongLong();
        text_->addBindValue(id);
        text_->addBindValue(m.text);
        if (!text_->exec()) {
            error_ = text_->lastError().text();
            return 0;
        }
        // Statuses are keyed by sender hash and sender message number rather than by id, so that
        // pair should be unique per message. All of them carry the message's own time.
        for (const qint64 status : m.statuses) {
            status_->addBindValue(m.senderHash);
            status_->addBindValue(senderMessageId);
            status_->addBindValue(status);
            status_->addBindValue(m.dateTime.toMSecsSinceEpoch());
            if (!status_->exec()) {
                error_ = status_->lastError().text();
                return 0;
            }
        }
        return id;
    }

    // Runs any single statement, binding values to its placeholders in order; rows it selects are
    // not returned.
    bool exec(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query(database());
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            error_ = query.lastError().text();
            return false;
        }
        return true;
    }

    // Success doesn't clear this text, so it is meaningful only right after insert() returned 0 or
    // exec() returned false. The lookups don't set it.
    QString error() const { return error_; }

private:
    QString path_;
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    std::unique_ptr<QSqlQuery> insert_;
    std::unique_ptr<QSqlQuery> text_;
    std::unique_ptr<QSqlQuery> status_;
    QString error_;
};
