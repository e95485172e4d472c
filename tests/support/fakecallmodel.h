#pragma once

// The call history as a table of stored calls by call id; deletions are
// recorded in call order. Header-only.

#include "core/models/callmodelinterface.h"

#include <QHash>
#include <QList>

class FakeCallModel : public CallModelInterface
{
public:
    FakeCallModel()
        : CallModelInterface(true)
    {
    }

    // The stored calls by their call id.
    QHash<QString, CoreApi::CallRecordEntity> records;
    QList<qint64> deletedRecordIds;
    QList<qint64> deletedChats;

    utility::optional<CoreApi::CallRecordEntity> getCallRecordByCallId(const QString& callId) override
    {
        if (!records.contains(callId))
            return {};
        return records.value(callId);
    }
    void deleteCallHistoryRecord(qint64 recordId) override
    {
        deletedRecordIds.append(recordId);
        eraseRecords([recordId](const CoreApi::CallRecordEntity& record) { return record.id == recordId; });
    }
    void deleteChatCallHistoryRecords(qint64 chatId) override
    {
        deletedChats.append(chatId);
        eraseRecords([chatId](const CoreApi::CallRecordEntity& record) { return record.chatId == chatId; });
    }

private:
    template <typename Matches>
    void eraseRecords(Matches matches)
    {
        for (auto it = records.begin(); it != records.end();) {
            if (matches(it.value()))
                it = records.erase(it);
            else
                ++it;
        }
    }
};
