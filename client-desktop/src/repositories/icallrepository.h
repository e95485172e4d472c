#pragma once

#include "core/components/delegate.h"
#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/utils/optional.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The desktop's way to the core's calls: call actions, group-call members and
// the call history. Signals arrive on the GUI thread.
class ICallRepository : public QObject
{
    Q_OBJECT

public:
    using CallRecordDelegate = Delegate<void(utility::optional<CoreApi::CallRecordEntity>)>;

    explicit ICallRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("ICallRepository"));
    }
    ~ICallRepository() override = default;

    // The call's progress arrives as callStateChanged; no start result.
    virtual void startCall(qint64 chatId) = 0;
    virtual void acceptCall(qint64 chatId) = 0;
    virtual void rejectCall(qint64 chatId) = 0;
    virtual void hangupCall(qint64 chatId) = 0;
    virtual void setMicrophoneMute(qint64 chatId, bool mute) = 0;
    // Answered by groupCallMembers.
    virtual void requestGroupCallMembers(qint64 chatId) = 0;
    // The delegate is called from the core thread, or at once with an empty
    // optional when the core or its call controller is missing.
    virtual void requestCallRecord(QString serviceMessageData, CallRecordDelegate delegate) = 0;
    // A filter starts a filtered list (the view model is ignored); without
    // one, a given view model gets its next page, else a new list starts.
    virtual void requestCallList(QString filter, int count, std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel,
                                 std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener)
        = 0;
    virtual void requestCallData(qint64 callRecordId, std::shared_ptr<CoreApi::GetCallRecordListener> listener) = 0;
    virtual void requestDeleteCallRecord(qint64 localCallId) = 0;
    virtual void requestDeleteCallHistory(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) = 0;

signals:
    void incomingCall(qlonglong chatId);
    void groupCallStarted(qlonglong chatId);
    void groupCallEnded(qlonglong chatId);
    void groupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void groupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void groupCallMembers(qlonglong chatId, QList<qint64> memberIds);
    void callStateChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                          CoreApi::CalledPartyReturnCode code);
};
