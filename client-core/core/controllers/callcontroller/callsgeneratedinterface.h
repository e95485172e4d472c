#pragma once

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

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace CoreApi {

using StartNewCallDelegate = Delegate<void(qint64, CoreApi::StartNewCallResult)>;
using GroupCallMembersDelegate = Delegate<void(QList<qint64>)>;

// The calls of the core as the desktop reaches them: invoked queued, results
// as signals or through a delegate.
class CallsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual bool checkCallStillActive(ChatId chatId) = 0;
    virtual QString getVoiceCallInternalInfo() = 0;
    // The start date of a group call in progress in the chat; may be called
    // from any thread.
    virtual utility::optional<QDateTime> getGroupCallStartDate(ChatId chatId)
    {
        Q_UNUSED(chatId)
        return {};
    }
    // The call history as the desktop reads it: a record's data fed to the
    // listener on a core thread (disposing the answer cancels a delivery not
    // made yet), the lists and the record of a service message.
    virtual std::shared_ptr<Disposer> requestCallRecordData(qlonglong localCallId,
                                                            std::shared_ptr<CoreApi::GetCallRecordListener> listener)
    {
        Q_UNUSED(localCallId)
        Q_UNUSED(listener)
        return nullptr;
    }
    // Disposes every single-record request still outstanding.
    virtual void cancelCallRecordRequests() {}

signals:
    void callbackStateVoiceChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackIncomingCall(qlonglong chatId);
    void callbackIncomingCallViaPush(qlonglong chatId);
    void callbackIncomingCallViaPushDropped(QString callId);
    void callbackTotalMissedCallsCountChanged(int count);
    void callbackGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void callbackGroupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void callbackGroupCallStarted(qlonglong chatId);
    void callbackGroupCallEnded(qlonglong chatId);
    void callbackStateVoiceChanged2(CoreApi::CallDirection direction, CoreApi::CallState2 prevState,
                                    CoreApi::CallState2 newState, CoreApi::CallError error, qlonglong chatId);

public slots:
    virtual void startNewVoiceCall(qlonglong chatId, CoreApi::StartNewCallDelegate delegate) = 0;
    virtual void acceptVoiceCall(qlonglong chatId) = 0;
    virtual void rejectVoiceCall(qlonglong chatId) = 0;
    virtual void hangup(qlonglong chatId) = 0;
    virtual void setMicrophoneMuteForCall(qlonglong chatId, bool value) = 0;
    virtual void setLoudspeakerForCall(qlonglong chatId, bool value) = 0;
    virtual void eraseTotalMissedCount() = 0;
    virtual void requestCallsDataVM(CoreApi::CallSelectType type, qlonglong count,
                                    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener)
    {
        Q_UNUSED(type)
        Q_UNUSED(count)
        Q_UNUSED(listener)
    }
    virtual void requestCallsDataVMFiltered(QString filter, CoreApi::CallSelectType type, qlonglong count,
                                            std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener)
    {
        Q_UNUSED(filter)
        Q_UNUSED(type)
        Q_UNUSED(count)
        Q_UNUSED(listener)
    }
    virtual void requestMore(qlonglong count, std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel)
    {
        Q_UNUSED(count)
        Q_UNUSED(viewModel)
    }
    virtual void deleteCallHistoryRecord(qlonglong localCallId) { Q_UNUSED(localCallId) }
    virtual void deleteAllHistoryRecords(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel)
    {
        Q_UNUSED(viewModel)
    }
    virtual utility::optional<CoreApi::CallRecordEntity> getCallRecordByServiceMessageData(QString data)
    {
        Q_UNUSED(data)
        return {};
    }
    // The record of a service message, made from the message when there is
    // none; a placeholder with call result 6 when neither works.
    virtual CoreApi::CallRecordEntity getOrCreateCallRecordByServiceMessageData(QString data, qlonglong messageId)
    {
        Q_UNUSED(data)
        Q_UNUSED(messageId)
        return {};
    }
    virtual void getGroupCallMembers(qlonglong chatId, CoreApi::GroupCallMembersDelegate delegate)
    {
        Q_UNUSED(chatId)
        Q_UNUSED(delegate)
    }

    // Calls announced by push before the call server delivers them; ids are
    // decimal text. A reject by push reaches the caller as a datagram to the
    // call-end service of callEndHost, or of the front host when none is named.
    virtual void acceptVoiceCallViaPush(QString callId) = 0;
    virtual void notifyAboutCallPush(QString callId) = 0;
    virtual void notifyAboutCallPush2(QString callId, QString callerSaltedHash) = 0;
    virtual void notifyAboutCallEndPush2(QString callId) = 0;
    virtual void rejectVoiceCallViaPush(QString callId, QString key, QString calleeDevId,
                                        utility::optional<QString> callEndHost) = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::StartNewCallDelegate)
