#pragma once

#include "core/core/apigeneratedinterface.h"
#include "repositories/icallrepository.h"

#include <memory>

// Calls through the core's call controller. Keeps no cache: call data reach
// the callers through their own listeners and delegates.
class CallRepository : public ICallRepository
{
    Q_OBJECT

public:
    CallRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~CallRepository() override;

    void startCall(qint64 chatId) override;
    void acceptCall(qint64 chatId) override;
    void rejectCall(qint64 chatId) override;
    void hangupCall(qint64 chatId) override;
    void setMicrophoneMute(qint64 chatId, bool mute) override;
    void requestGroupCallMembers(qint64 chatId) override;
    void requestCallRecord(QString serviceMessageData, CallRecordDelegate delegate) override;
    void requestCallList(QString filter, int count, std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel,
                         std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) override;
    void requestCallData(qint64 callRecordId, std::shared_ptr<CoreApi::GetCallRecordListener> listener) override;
    void requestDeleteCallRecord(qint64 localCallId) override;
    void requestDeleteCallHistory(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) override;

private slots:
    void onIncomingCall(qlonglong chatId);
    void onGroupCallStarted(qlonglong chatId);
    void onGroupCallEnded(qlonglong chatId);
    void onGroupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void onGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void onCallStateChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                            CoreApi::CalledPartyReturnCode code);

private:
    using Calls = CoreApi::CallsGeneratedInterface;

    // Runs fn(calls) on the core thread. Without a core now: the operation's
    // warning when it is a history request (reported), else silence. Without
    // a core or call controller when fn is due: the same warning, or the
    // missing-controller one.
    template <typename Fn> void postToCalls(const char* operation, bool reported, Fn fn) const;

    const std::weak_ptr<CoreApi::ApiGeneratedInterface> core_;
};
