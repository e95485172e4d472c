#pragma once

// The UI-facing call interface of the core, as far as the desktop uses it:
// the call actions, the call callbacks and the call history requests. The
// call controller implements it on CoreExecutionThread.

#include "core/api/calls/call_end_point.h"
#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/uifacing/getcallrecordlistener.h"
#include "core/controllers/uifacing/getrecordlistdataviewmodellistener.h"
#include "core/datamodels/callselecttype.h"
#include "core/datamodels/disposer.h"
#include "core/datamodels/recordlistdataviewmodel.h"
#include "core/storages/callrecordentity.h"
#include "core/utils/optional.h"

#include <QList>
#include <QString>

#include <memory>

namespace CoreApi {

using StartNewCallDelegate = Delegate<void(qint64, CoreApi::StartNewCallResult)>;
using GroupCallMembersDelegate = Delegate<void(QList<qint64>)>;

class CallsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Feeds the listener with the record's data on a core thread; disposing
    // the answer cancels a delivery not made yet.
    virtual std::shared_ptr<Disposer> requestCallRecordData(qlonglong localCallId,
                                                            std::shared_ptr<CoreApi::GetCallRecordListener> listener)
        = 0;

signals:
    void callbackStateVoiceChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackIncomingCall(qlonglong chatId);
    void callbackGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void callbackGroupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void callbackGroupCallStarted(qlonglong chatId);
    void callbackGroupCallEnded(qlonglong chatId);

public slots:
    virtual void startNewVoiceCall(qlonglong chatId, CoreApi::StartNewCallDelegate delegate) = 0;
    virtual void acceptVoiceCall(qlonglong chatId) = 0;
    virtual void rejectVoiceCall(qlonglong chatId) = 0;
    virtual void hangup(qlonglong chatId) = 0;
    virtual void setMicrophoneMuteForCall(qlonglong chatId, bool value) = 0;
    virtual void requestCallsDataVM(CoreApi::CallSelectType type, qlonglong count,
                                    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener)
        = 0;
    virtual void requestCallsDataVMFiltered(QString filter, CoreApi::CallSelectType type, qlonglong count,
                                            std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener)
        = 0;
    virtual void requestMore(qlonglong count, std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) = 0;
    virtual void deleteCallHistoryRecord(qlonglong localCallId) = 0;
    virtual void deleteAllHistoryRecords(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) = 0;
    virtual utility::optional<CoreApi::CallRecordEntity> getCallRecordByServiceMessageData(QString data) = 0;
    virtual void getGroupCallMembers(qlonglong chatId, CoreApi::GroupCallMembersDelegate delegate) = 0;
};

}  // namespace CoreApi
