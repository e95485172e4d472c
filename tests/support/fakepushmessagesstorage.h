/*
 * Both removal calls edit the one public list, and reading returns a copy of it, so a list fetched
 * earlier keeps its entries after a removal.
 */
#pragma once

// The push-message storage as a list in memory: tests fill records, the
// model reads and clears them. Header-only.

#include "core/storages/pushmessagesstorageinterface.h"

#include <QList>

class FakePushMessagesStorage : public PushMessagesStorageInterface
{
public:
    FakePushMessagesStorage()
        : PushMessagesStorageInterface(QSqlDatabase())
    {
    }

    bool removeById(qint64 id) override
    {
        for (int i = 0; i < records.size(); ++i) {
            // The first match ends the search: with ids 7, 7 one call leaves one 7, and an unknown
            // id gives false.
            if (records.at(i).id == id) {
                records.removeAt(i);
                return true;
            }
        }
        return false;
    }
    bool removeAll() override
    {
        // Counted even when the list is already empty.
        ++removeAllCalls;
        records.clear();
        return true;
    }
    QList<PushMessage> getReceivedPushMessages() override { return records; }

    QList<PushMessage> records;
    int removeAllCalls = 0;

protected:
    bool createTables() override { return true; }
    bool migrate(int) override { return true; }
    int version() const override { return 0; }
    QStringList createTablesQueries() const override { return {}; }
};
