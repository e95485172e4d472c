#pragma once

#include "core/storages/abstractlocalstorage.h"
#include "core/storages/callrecordentity.h"
#include "core/utils/optional.h"

#include <QList>

// The call history: one row per finished call.
class LocalCallsStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    using AbstractLocalStorage::AbstractLocalStorage;

    // Paging filters.
    enum CallFilter : int { AllCalls = 0, IncomingCalls = 1, OutgoingCalls = 2, MissedCalls = 3 };
    // The outcome of an incoming call that was not answered.
    static constexpr qint32 kMissedCallResult = 5;

    // Stores the record and sets its id; a record without call id is refused.
    virtual bool addCallRecord(CoreApi::CallRecordEntity& record) = 0;
    virtual bool deleteCallRecord(qint64 id) = 0;
    virtual bool deleteChatCallRecords(qint64 chatId) = 0;
    // Announces none of the rows it removes.
    virtual bool deleteAllCallRecords() = 0;
    virtual bool setCallMessageId(qint64 id, qint64 messageId) = 0;
    // The newest call ids, newest first.
    virtual QList<qint64> getCallIdsPage(int filter, qint64 count) = 0;
    // The page after the call with the given id, the last one the caller holds.
    virtual QList<qint64> getCallIdsPageSince(qint64 sinceId, int filter, qint64 count) = 0;
    virtual utility::optional<CoreApi::CallRecordEntity> getCallRecordById(qint64 id) = 0;
    virtual utility::optional<CoreApi::CallRecordEntity> getCallRecordByCallId(const QString& callId) = 0;

signals:
    // A row with this id has left the table; emitted after the deleting
    // statement has run.
    void callbackCallHistoryRecordDeleted(qint64 id);
};
