#pragma once

#include "core/api/calls/call_end_point.h"
#include "core/network/calls/calltimesource.h"

#include <QObject>

#include <atomic>
#include <memory>

class CallApiInterface;
class CoreThread;
class AudioInputProcessorOpusDirect;
class AudioPlayerInterface;
namespace CoreApi {
class CoreStateGeneratedInterface;
}

// The signals of a call context and its network-state slot.
class CallContextInterface : public QObject
{
    Q_OBJECT

signals:
    void callbackStateVoiceChanged(CoreApi::CallState state, CoreApi::CallState prevState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackStateVoiceChanged2(CoreApi::CallState2 state, CoreApi::CallState2 prevState, CoreApi::CallError code);
    void callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult errorCode);
    void callbackDied(CallContextPtr self, CoreApi::CalledPartyReturnCode code);
    void callbackStartNewVoiceCallCrossCallResult();
    void sigRequestAudioDevice();

public slots:
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) = 0;
    // A server result that ends ringing (the one-to-one call API's notice).
    virtual void onStopRinging(quint64 result) = 0;
};

// What every call has: its end point and direction, the server's call id,
// the two states with their signals, the per-call switches and the one way
// it ends. States are atomic: the call model reads them from its thread.
class CallContextBase : public CallContextInterface
{
    Q_OBJECT

public:
    static constexpr int kStopAfterDeathMs = 1000;

    ~CallContextBase() override;

    virtual void sendRecord(quint16 type, const QByteArray& payload) = 0;
    virtual void setOpaqueData(quint64 id) { opaqueData_.store(id); }
    quint64 opaqueData() const { return opaqueData_.load(); }
    virtual bool isIncoming() const { return incoming_ != 0; }
    virtual CallEndPoint callEndPoint() const { return endPoint_; }
    virtual utility::optional<CallId> serverCallId() const
    {
        if (!hasServerCallId_.load())
            return {};
        return serverCallId_.load();
    }
    // Set before an incoming call's context is announced, or by the
    // definitions.
    void setServerCallId(CallId id)
    {
        serverCallId_.store(id);
        hasServerCallId_.store(true);
    }
    virtual bool isAudioDeviceAttached() const { return audioDeviceAttached_; }
    virtual void markAudioDeviceAttached() { audioDeviceAttached_ = true; }
    virtual void accept();
    virtual void reject(CoreApi::CalledPartyReturnCode code);
    virtual void hangup();
    virtual CoreApi::CallState callState() const { return state_.load(); }
    virtual CoreApi::CallState2 callState2() const { return state2_.load(); }
    // May be called from another thread than the context's: the state
    // signals it emits then come from that thread.
    virtual void begin(bool silent = false);
    virtual bool isAlive() const { return !died_.load(); }
    void die(CoreApi::CalledPartyReturnCode code) { dieImpl(code, false); }
    void dieSilently(CoreApi::CalledPartyReturnCode code) { dieImpl(code, true); }
    virtual void setLoudspeaker(bool on) { loudspeaker_ = on; }
    virtual bool loudspeaker() const { return loudspeaker_; }
    virtual void setMicrophoneMute(bool on) { microphoneMute_ = on; }
    virtual bool microphoneMute() const { return microphoneMute_; }
    bool& autoAccept() { return autoAccept_; }
    virtual bool hasCallDefinitions() const = 0;
    virtual std::shared_ptr<AudioInputProcessorOpusDirect> audioInputProcessor() const = 0;
    virtual std::shared_ptr<AudioPlayerInterface> audioPlayer() const = 0;
    // Builds the transport; the base then sends Bye on death.
    virtual void start();
    // 1000 ms after death: the base disconnects every signal.
    virtual void stop();
    // At the core's shutdown, on the context's thread: a dead call stops now
    // instead of at the end of its wait, whose timer would never run once
    // the thread ends, and lets go of itself.
    void endStopWait();

    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface>) override {}
    void onStopRinging(quint64) override {}

    // The owner hands it the shared pointer it is held by.
    void setSelf(const CallContextPtr& self) { self_ = self; }
    CallContextPtr self() const { return self_.lock(); }

protected:
    CallContextBase(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api, QThread* thread,
                    bool incoming, CallTimeSource time);

    std::shared_ptr<CallApiInterface> api() const { return api_.lock(); }
    void setCallState(CoreApi::CallState state, CoreApi::CalledPartyReturnCode code, bool silent = false);
    void setCallState2(CoreApi::CallState2 state, CoreApi::CallError error, bool silent = false);

    const CallTimeSource time_;

private:
    void dieImpl(CoreApi::CalledPartyReturnCode code, bool silent);
    void startStopWait(CallContextPtr keep);
    void moveState2OnDeath(CoreApi::CalledPartyReturnCode code);

    std::weak_ptr<CallContextBase> self_;
    const CallEndPoint endPoint_;
    const std::weak_ptr<CallApiInterface> api_;
    const int incoming_;
    // Read by the call API on its thread.
    std::atomic<CallId> serverCallId_{0};
    std::atomic<bool> hasServerCallId_{false};
    bool audioDeviceAttached_ = false;
    std::atomic<bool> died_{false};
    bool loudspeaker_ = false;
    bool microphoneMute_ = false;
    bool autoAccept_ = false;
    std::atomic<CoreApi::CallState> state_{CoreApi::CallState::NoConnection};
    std::atomic<CoreApi::CallState2> state2_{CoreApi::CallState2::NoConnection};
    std::atomic<quint64> opaqueData_{0};
    std::unique_ptr<CallTimer> stopTimer_;
};
