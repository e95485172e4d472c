/*
 * Stands in for the call controller and the audio recorder in tests by passing calls on to
 * std::function members the test fills in. Such a method gives its handler, its own name as a
 * string and its arguments to answer(), inherited from FakeCallLog, and returns what comes back
 * where it has a result. The name is the key a test later uses to look the call up. Neither class
 * keeps call or playback state or fires a delegate or listener itself. Handlers are plain public
 * members, so set them before another thread can make the call.
 */
#pragma once

// Fakes of the call controller and of the voice-message recorder and player,
// in the manner of fakemanagers.h: every operation records its call and
// answers through the handler the test set. Install them with
// FakeCore::setCallsManager and FakeCore::setAudioRecorder, which move them
// to the core's thread.

#include "core/controllers/uifacing/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "support/desktop/fakecalllog.h"

#include <functional>

namespace FakeCoreManagers {
using namespace CoreApi;

// The generated interface lets the core hand this object out from callsManager(), and FakeCallLog
// supplies answer(). Each handler repeats its method's parameter list, so a changed signature
// means changing the handler type and the answer() call with it.
class FakeCallsManager : public CoreApi::CallsGeneratedInterface, public FakeCallLog
{
public:
    FakeCallsManager()
        : CoreApi::CallsGeneratedInterface(false)
    {
    }

    // The handler's return value becomes the Disposer the caller gets. A test that wants the
    // listener notified has to call it in the handler or keep it for later.
    std::function<std::shared_ptr<Disposer>(qlonglong, std::shared_ptr<GetCallRecordListener>)> onRequestCallRecordData;
    std::shared_ptr<Disposer> requestCallRecordData(qlonglong localCallId,
                                                    std::shared_ptr<GetCallRecordListener> listener) override
    {
        return answer(onRequestCallRecordData, "requestCallRecordData", localCallId, listener);
    }

    std::function<void(qlonglong, StartNewCallDelegate)> onStartNewVoiceCall;
    void startNewVoiceCall(qlonglong chatId, StartNewCallDelegate delegate) override
    {
        // The compiler does not check this string against the method: with a wrong one the code
        // still builds, but a test waiting for "startNewVoiceCall" would not see the call.
        answer(onStartNewVoiceCall, "startNewVoiceCall", chatId, delegate);
    }
    std::function<void(qlonglong)> onAcceptVoiceCall;
    // These four do not go through answer(): they leave no entry in the call log and no handler
    // can change their result.
    bool checkCallStillActive(ChatId) override { return false; }
    QString getVoiceCallInternalInfo() override { return QString(); }
    void setLoudspeakerForCall(qlonglong, bool) override {}
    void eraseTotalMissedCount() override {}
    void acceptVoiceCall(qlonglong chatId) override { answer(onAcceptVoiceCall, "acceptVoiceCall", chatId); }
    std::function<void(qlonglong)> onRejectVoiceCall;
    void rejectVoiceCall(qlonglong chatId) override { answer(onRejectVoiceCall, "rejectVoiceCall", chatId); }
    std::function<void(qlonglong)> onHangup;
    void hangup(qlonglong chatId) override { answer(onHangup, "hangup", chatId); }
    std::function<void(qlonglong, bool)> onSetMicrophoneMuteForCall;
    void setMicrophoneMuteForCall(qlonglong chatId, bool value) override
    {
        answer(onSetMicrophoneMuteForCall, "setMicrophoneMuteForCall", chatId, value);
    }
    std::function<void(CallSelectType, qlonglong, std::shared_ptr<GetRecordListDataViewModelListener>)>
        onRequestCallsDataVM;
    void requestCallsDataVM(CallSelectType type, qlonglong count,
                            std::shared_ptr<GetRecordListDataViewModelListener> listener) override
    {
        // Nothing is returned, so a result can reach the caller only through the listener, when
        // the handler chooses.
        answer(onRequestCallsDataVM, "requestCallsDataVM", type, count, listener);
    }
    std::function<void(QString, CallSelectType, qlonglong, std::shared_ptr<GetRecordListDataViewModelListener>)>
        onRequestCallsDataVMFiltered;
    void requestCallsDataVMFiltered(QString filter, CallSelectType type, qlonglong count,
                                    std::shared_ptr<GetRecordListDataViewModelListener> listener) override
    {
        // Logged under its own name, so filtered requests do not count as requestCallsDataVM
        // calls.
        answer(onRequestCallsDataVMFiltered, "requestCallsDataVMFiltered", filter, type, count, listener);
    }
    std::function<void(qlonglong, std::shared_ptr<RecordListDataViewModel>)> onRequestMore;
    void requestMore(qlonglong count, std::shared_ptr<RecordListDataViewModel> viewModel) override
    {
        answer(onRequestMore, "requestMore", count, viewModel);
    }
    std::function<void(qlonglong)> onDeleteCallHistoryRecord;
    void deleteCallHistoryRecord(qlonglong localCallId) override
    {
        answer(onDeleteCallHistoryRecord, "deleteCallHistoryRecord", localCallId);
    }
    std::function<void(std::shared_ptr<RecordListDataViewModel>)> onDeleteAllHistoryRecords;
    void deleteAllHistoryRecords(std::shared_ptr<RecordListDataViewModel> viewModel) override
    {
        // The view model is passed on untouched; its records stay as they are unless the handler
        // changes them.
        answer(onDeleteAllHistoryRecords, "deleteAllHistoryRecords", viewModel);
    }
    std::function<utility::optional<CallRecordEntity>(QString)> onGetCallRecordByServiceMessageData;
    utility::optional<CallRecordEntity> getCallRecordByServiceMessageData(QString data) override
    {
        // The caller gets the result directly, so the handler has to decide at once; it can return
        // an empty optional for data that has no record.
        return answer(onGetCallRecordByServiceMessageData, "getCallRecordByServiceMessageData", data);
    }
    std::function<void(qlonglong, GroupCallMembersDelegate)> onGetGroupCallMembers;
    void getGroupCallMembers(qlonglong chatId, GroupCallMembersDelegate delegate) override
    {
        answer(onGetGroupCallMembers, "getGroupCallMembers", chatId, delegate);
    }
    std::function<void(QString)> onAcceptVoiceCallViaPush;
    void acceptVoiceCallViaPush(QString callId) override
    {
        answer(onAcceptVoiceCallViaPush, "acceptVoiceCallViaPush", callId);
    }
    std::function<void(QString)> onNotifyAboutCallPush;
    void notifyAboutCallPush(QString callId) override { answer(onNotifyAboutCallPush, "notifyAboutCallPush", callId); }
    std::function<void(QString, QString)> onNotifyAboutCallPush2;
    void notifyAboutCallPush2(QString callId, QString callerSaltedHash) override
    {
        answer(onNotifyAboutCallPush2, "notifyAboutCallPush2", callId, callerSaltedHash);
    }
    std::function<void(QString)> onNotifyAboutCallEndPush2;
    void notifyAboutCallEndPush2(QString callId) override
    {
        answer(onNotifyAboutCallEndPush2, "notifyAboutCallEndPush2", callId);
    }
    std::function<void(QString, QString, QString, utility::optional<QString>)> onRejectVoiceCallViaPush;
    void rejectVoiceCallViaPush(QString callId, QString key, QString calleeDevId,
                                utility::optional<QString> callEndHost) override
    {
        // callEndHost stays optional up to the handler, so a test can tell a host that was not
        // given from an empty string.
        answer(onRejectVoiceCallViaPush, "rejectVoiceCallViaPush", callId, key, calleeDevId, callEndHost);
    }
};

// Touches no file and no sound device: fileName only travels to the handler. With no state to
// check, a stopRecord() without a startRecord() is passed on like any other call.
class FakeAudioRecorder : public CoreApi::AudioRecorderAndPlayerGeneratedInterface, public FakeCallLog
{
public:
    FakeAudioRecorder()
        : CoreApi::AudioRecorderAndPlayerGeneratedInterface(false)
    {
    }

    // Value-initialised and not logged. It does not follow startPlay() or pausePlay(), so the
    // answer stays the same throughout a test.
    AudioPlayState currentPlayState() override { return {}; }

    std::function<void(QString, RecordStarted, RecordStoped, RecordCanceled)> onStartRecord;
    void startRecord(QString fileName, RecordStarted started, RecordStoped stoped, RecordCanceled canceled) override
    {
        // stopRecord() and cancelRecord() carry no delegates. A test that wants a stop reported
        // keeps stoped from here and calls it in onStopRecord, and does the same with canceled and
        // onCancelRecord.
        answer(onStartRecord, "startRecord", fileName, started, stoped, canceled);
    }
    std::function<void()> onStopRecord;
    void stopRecord() override { answer(onStopRecord, "stopRecord"); }
    std::function<void()> onCancelRecord;
    void cancelRecord() override { answer(onCancelRecord, "cancelRecord"); }
    std::function<void(QString, PlayStarted, PlayStoped, ProgressChanged)> onStartPlay;
    void startPlay(QString fileName, PlayStarted started, PlayStoped stoped, ProgressChanged progress) override
    {
        // As with recording, stopPlay() and seekPlay() bring no delegate, so a handler keeps
        // stoped and progress from here if it is to report them later.
        answer(onStartPlay, "startPlay", fileName, started, stoped, progress);
    }
    std::function<void()> onStopPlay;
    void stopPlay() override { answer(onStopPlay, "stopPlay"); }
    std::function<void(PlayPaused)> onPausePlay;
    // Pausing and resuming bring their own delegate, so their handlers can answer without anything
    // kept from startPlay().
    void pausePlay(PlayPaused paused) override { answer(onPausePlay, "pausePlay", paused); }
    std::function<void(PlayResumed)> onResumePlay;
    void resumePlay(PlayResumed resumed) override { answer(onResumePlay, "resumePlay", resumed); }
    std::function<void(bool, SpeakerSet)> onSetPlayLoudSpeaker;
    void setPlayLoudSpeaker(bool val, SpeakerSet set) override
    {
        answer(onSetPlayLoudSpeaker, "setPlayLoudSpeaker", val, set);
    }
    std::function<void(float)> onSeekPlay;
    // The value is not clamped; the handler sees exactly what the caller passed.
    void seekPlay(float progress) override { answer(onSeekPlay, "seekPlay", progress); }
};

}  // namespace FakeCoreManagers

using FakeCoreManagers::FakeAudioRecorder;
using FakeCoreManagers::FakeCallsManager;
