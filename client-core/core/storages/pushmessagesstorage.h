#pragma once

#include "core/storages/pushmessagesstorageinterface.h"

#include <memory>

class QThread;

// The push messages in the table PushMessages of the unencrypted database.
// A writer of rows stores the time stamp as decimal seconds since the epoch.
class PushMessagesStorage : public PushMessagesStorageInterface
{
    Q_OBJECT

public:
    PushMessagesStorage(const std::shared_ptr<QThread>& thread, QSqlDatabase database);

public slots:
    bool removeById(qint64 id) override;
    bool removeAll() override;
    QList<PushMessage> getReceivedPushMessages() override;

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;
};
