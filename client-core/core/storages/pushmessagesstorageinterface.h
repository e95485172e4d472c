/*
 * Abstract slots for reading and deleting stored push messages; the base receives the database and
 * the name PushMessagesStorage, and adding rows is no part of this interface.
 */
#pragma once

#include "core/storages/abstractlocalstorage.h"
#include "core/storages/pushmessage.h"

// Received push messages kept for later processing.
class PushMessagesStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    explicit PushMessagesStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("PushMessagesStorage"))
    {
    }

public slots:
    virtual bool removeById(qint64 id) = 0;
    virtual bool removeAll() = 0;
    virtual QList<PushMessage> getReceivedPushMessages() = 0;
};
