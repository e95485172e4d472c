#pragma once

// Call APIs whose contexts are the base context with its real state rules
// and a transport that only records what it sends. The APIs announce each
// context as the real ones do: the new context first, then, for an
// incoming one that is still alive, the incoming notice. Every API call is
// recorded. Header-only; everything runs on the test's thread.

#include "core/api/calls/group_call_api.h"
#include "core/network/calls/callcontextbase.h"
#include "core/network/calls/callrecords.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusgroup.h"

#include <QStringList>

class FakeCallContext : public CallContextBase
{
public:
    FakeCallContext(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api, bool incoming,
                    CallTimeSource time)
        : CallContextBase(endPoint, std::move(api), nullptr, incoming, std::move(time))
        , processor_(std::make_shared<AudioInputProcessorOpusDirect>(AudioPacketCipherFactory()))
        , player_(std::make_shared<AudioPlayerOpusGroup>())
    {
    }

    void sendRecord(quint16 type, const QByteArray&) override { sent << type; }
    bool hasCallDefinitions() const override { return definitions; }
    std::shared_ptr<AudioInputProcessorOpusDirect> audioInputProcessor() const override { return processor_; }
    std::shared_ptr<AudioPlayerInterface> audioPlayer() const override { return player_; }

    // What the server and the peer would make of the call.
    void moveTo(CoreApi::CallState state, CoreApi::CalledPartyReturnCode code = CoreApi::CalledPartyReturnCode::NoError)
    {
        setCallState(state, code);
    }
    bool sentBye() const { return sent.contains(quint16(CallRecordType::Bye)); }

    QList<quint16> sent;
    bool definitions = false;

private:
    std::shared_ptr<AudioInputProcessorOpusDirect> processor_;
    std::shared_ptr<AudioPlayerInterface> player_;
};

template <class Base>
class FakeCallApiOf : public Base
{
public:
    explicit FakeCallApiOf(CallTimeSource time)
        : Base(nullptr, nullptr, nullptr, nullptr)
        , time_(std::move(time))
    {
    }

    std::shared_ptr<FakeCallContext> makeContext(const CallEndPoint& endPoint, bool incoming)
    {
        auto context = std::make_shared<FakeCallContext>(endPoint, this->shared_from_this(), incoming, time_);
        context->setSelf(context);
        context->start();
        contexts << context;
        return context;
    }
    void startNewVoiceCall(CallEndPoint endPoint) override
    {
        calls << QStringLiteral("start ") + endPoint.toString();
        emit this->callbackNewCallContextCreated(makeContext(endPoint, false));
    }
    // A call that rings here, announced as the API announces it.
    std::shared_ptr<FakeCallContext> ring(const CallEndPoint& endPoint, CallId serverCallId)
    {
        const auto context = makeContext(endPoint, true);
        context->setServerCallId(serverCallId);
        emit this->callbackNewCallContextCreated(context);
        if (context->isAlive())
            emit this->callbackIncomingCall(endPoint, serverCallId, utility::optional<QDateTime>());
        return context;
    }
    void accept(CallContextPtr) override { calls << QStringLiteral("accept"); }
    void reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason) override
    {
        calls << QStringLiteral("reject %1").arg(CoreApi::toString(reason));
        call->die(reason);
    }
    void hangup(CallContextPtr call) override
    {
        calls << QStringLiteral("hangup");
        call->die(CoreApi::CalledPartyReturnCode::NoError);
    }
    QString getVoiceCallInternalInfo() override { return {}; }

    QStringList calls;
    QList<std::shared_ptr<FakeCallContext>> contexts;

protected:
    bool doInitialize() override { return CoreComponent::doInitialize(); }

private:
    const CallTimeSource time_;
};

class FakeGroupCallApi : public FakeCallApiOf<GroupCallApiInterface>
{
public:
    using FakeCallApiOf::FakeCallApiOf;
    void requestActiveMembers(CallId groupCallId, ChatId groupId) override
    {
        calls << QStringLiteral("members %1 %2").arg(groupCallId).arg(groupId);
    }
};

using FakeCallApi = FakeCallApiOf<CallApiBase>;
