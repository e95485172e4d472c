#pragma once

#include "core/models/callmodelinterface.h"

#include <memory>

class LocalCallsStorageInterface;
class QThread;

// The stored call history, until live calls have a model of their own: reads
// and deletions go straight to the calls storage.
class CallHistoryModel : public CallModelInterface
{
    Q_OBJECT

public:
    CallHistoryModel(const std::shared_ptr<QThread>& thread, std::shared_ptr<LocalCallsStorageInterface> storage);

    utility::optional<CoreApi::CallRecordEntity> getCallRecordByCallId(const QString& callId) override;
    void deleteCallHistoryRecord(qint64 recordId) override;
    void deleteChatCallHistoryRecords(qint64 chatId) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<LocalCallsStorageInterface> storage_;
};
