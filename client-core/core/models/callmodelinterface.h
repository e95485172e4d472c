#pragma once

#include "core/components/corecomponent.h"
#include "core/storages/callrecordentity.h"
#include "core/utils/optional.h"

#include <QString>

// The call history as the chats controller reaches it.
class CallModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // None when no stored call has this call id.
    virtual utility::optional<CoreApi::CallRecordEntity> getCallRecordByCallId(const QString& callId) = 0;
    // recordId is the record's own id, not its call id.
    virtual void deleteCallHistoryRecord(qint64 recordId) = 0;
    virtual void deleteChatCallHistoryRecords(qint64 chatId) = 0;
};
