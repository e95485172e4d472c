#pragma once

#include "client-core/core/cryptocontainer/container/containertestsupport.h"
#include "support/recordingerrorsreportsapi.h"

#include "core/storages/localmessagesstorage.h"

#include <QDateTime>

#include <memory>

// An open container holding the message storage, with the chats and
// contacts tables its messages refer to (chats 1 to 3, contacts 1 and 2).
class MessagesStorageTest : public ContainerTest
{
protected:
    void SetUp() override;

    std::unique_ptr<LocalMessagesStorage> makeStorage();
    // A received text message of chat 1 from contact 1.
    static NewMessageInfo textMessage(const QString& text, qint64 senderMessageId,
                                      const QByteArray& senderHash = QByteArrayLiteral("h1"));
    // A fixed base time, so that dates in the tests are readable offsets.
    static QDateTime at(qint64 seconds);
    // Stores a message and returns its id; 0 when it failed.
    qint64 add(const NewMessageInfo& info);
    // One column of a query as texts (NULL as "NULL").
    QStringList column(const QString& sql) const;
    qint64 scalar(const QString& sql) const;
    bool execSql(const QString& sql) const;

    std::shared_ptr<CoreApi::CryptoContainer> container_;
    QSqlDatabase db_;
    std::shared_ptr<RecordingErrorsReportsApi> reports_;
    std::unique_ptr<LocalMessagesStorage> storage_;
};
