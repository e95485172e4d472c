/*
 * Serves call records from a map whose keys are ids handed out in rising order, so paging walks
 * back from the newest call. Adding writes the new id into the caller's record, while lookups
 * return copies or an empty optional. Deleting one call or a chat's calls emits a signal per
 * removed id; deleting everything emits none.
 */
#pragma once

// The call history held in memory: records by id, with the storage's refusal
// of a record without call id or with one already stored. Header-only.

#include "core/storages/localcallsstorageinterface.h"

#include <QMap>

class FakeLocalCallsStorage : public LocalCallsStorageInterface
{
public:
    FakeLocalCallsStorage()
        : LocalCallsStorageInterface(QSqlDatabase(), QStringLiteral("FakeCalls"))
    {
    }

    bool addCallRecord(CoreApi::CallRecordEntity& record) override
    {
        if (record.callId.isEmpty() || getCallRecordByCallId(record.callId))
            return false;
        // Set before the insert so the caller's record and the stored copy share the id; the first
        // one is 1.
        record.id = ++lastId;
        records.insert(record.id, record);
        return true;
    }
    bool deleteCallRecord(qint64 id) override
    {
        if (!records.remove(id))
            return false;
        emit callbackCallHistoryRecordDeleted(id);
        return true;
    }
    bool deleteChatCallRecords(qint64 chatId) override
    {
        for (auto it = records.begin(); it != records.end();) {
            if (it->chatId == chatId) {
                const qint64 id = it.key();
                // erase gives the following element, so this branch must not step again, and the
                // id is read first because the old iterator dies here.
                it = records.erase(it);
                emit callbackCallHistoryRecordDeleted(id);
            } else {
                ++it;
            }
        }
        return true;
    }
    bool deleteAllCallRecords() override
    {
        records.clear();
        return true;
    }
    bool setCallMessageId(qint64 id, qint64 messageId) override
    {
        if (!records.contains(id))
            return false;
        records[id].messageId = messageId;
        return true;
    }
    QList<qint64> getCallIdsPage(int, qint64 count) override
    {
        QList<qint64> ids;
        for (auto it = records.end(); it != records.begin() && ids.size() < count;)
            ids << (--it).key();
        return ids;
    }
    QList<qint64> getCallIdsPageSince(qint64 sinceId, int, qint64 count) override
    {
        QList<qint64> ids;
        // lowerBound finds the first id not below sinceId, and stepping back before reading leaves
        // sinceId out: ids 1, 2, 3, 5 with sinceId 5 and count 2 give 3, 2.
        for (auto it = records.lowerBound(sinceId); it != records.begin() && ids.size() < count;)
            ids << (--it).key();
        return ids;
    }
    utility::optional<CoreApi::CallRecordEntity> getCallRecordById(qint64 id) override
    {
        if (!records.contains(id))
            return {};
        return records.value(id);
    }
    utility::optional<CoreApi::CallRecordEntity> getCallRecordByCallId(const QString& callId) override
    {
        for (const CoreApi::CallRecordEntity& record : records) {
            if (record.callId == callId)
                return record;
        }
        return {};
    }

    QMap<qint64, CoreApi::CallRecordEntity> records;
    // Deletions leave it alone, so a removed call's id is not reused.
    qint64 lastId = 0;

protected:
    bool doInitialize() override { return CoreComponent::doInitialize(); }
    bool migrate(int) override { return true; }
    int version() const override { return 1; }
    QStringList createTablesQueries() const override { return {}; }
};
