#include "core/models/callhistorymodel.h"

#include "core/components/dependentcomponents.h"
#include "core/storages/localcallsstorageinterface.h"

#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(callHistoryModelLog, "c.calls.md")

CallHistoryModel::CallHistoryModel(const std::shared_ptr<QThread>& thread,
                                   std::shared_ptr<LocalCallsStorageInterface> storage)
    : CallModelInterface(true)
    , storage_(std::move(storage))
{
    if (thread)
        moveToThread(thread.get());
}

bool CallHistoryModel::doInitialize()
{
    if (!dependentComponentsReady({storage_.get()}))
        return false;
    return CallModelInterface::doInitialize();
}

utility::optional<CoreApi::CallRecordEntity> CallHistoryModel::getCallRecordByCallId(const QString& callId)
{
    if (!storage_ || callId.isEmpty())
        return {};
    return storage_->getCallRecordByCallId(callId);
}

void CallHistoryModel::deleteCallHistoryRecord(qint64 recordId)
{
    if (storage_ && !storage_->deleteCallRecord(recordId))
        qCWarning(callHistoryModelLog).noquote() << objectName() << "deleteCallHistoryRecord failed, id=" << recordId;
}

void CallHistoryModel::deleteChatCallHistoryRecords(qint64 chatId)
{
    if (storage_ && !storage_->deleteChatCallRecords(chatId))
        qCWarning(callHistoryModelLog).noquote() << objectName() << "deleteChatCallHistoryRecords failed, chatId=" << chatId;
}
