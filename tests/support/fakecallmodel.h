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
        for (auto it = records.begin(); it != records.end();) {
            if (it->id == recordId)
                it = records.erase(it);
            else
                ++it;
        }
    }
    void deleteChatCallHistoryRecords(qint64 chatId) override
    {
        deletedChats.append(chatId);
        for (auto it = records.begin(); it != records.end();) {
            if (it->chatId == chatId)
                it = records.erase(it);
            else
                ++it;
        }
    }
};
