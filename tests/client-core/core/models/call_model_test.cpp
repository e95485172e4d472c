/*
 * Runs CallModel against fake call APIs, storages and an audio device, mostly on a manually
 * advanced clock, so that waits of several seconds pass at once. The fixture connects counters and
 * lists to the signals of the model and the dispatcher; a test rings or starts a call, then reads
 * those records, the fakes' call logs and the dispatcher's current state. Components must be
 * initialised before the model that uses them. The shutdown test builds its own objects, because
 * it checks who still owns a call context after deInitialize().
 */
#include "core/models/call_model.h"

#include "core/controllers/statedispatcher.h"
#include "support/fakecallapis.h"
#include "support/fakecallaudiodevice.h"
#include "support/fakelocalcallsstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

namespace {

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;
using CoreApi::CallState2;

// reported() accepts changes for this chat only, so a change announced under another chat id
// counts as not reported.
constexpr ChatId kChat = 42;
constexpr CallId kServerCall = 0x5001;

// One emission of callbackStateVoiceChanged. They are kept in order of arrival, so a test can read
// the last one or search them all.
struct StateChange {
    ChatId chat;
    CallState prev;
    CallState next;
    CalledPartyReturnCode code;
};

// The in-class initialisers make the first set of fakes, and renew() makes further ones. A test
// that wants a new set inside its body must call TearDown(), renew() and SetUp() in that order.
class CallModelTest : public ::testing::Test
{
protected:
    // The signals are connected after model_->initialize(), so nothing emitted during
    // initialisation is counted.
    void SetUp() override
    {
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher_.get(), api_.get(), groupApi_.get(),
                                                                       storage_.get(), settings_.get()})
            ASSERT_TRUE(c->initialize());
        // The model gets the same clock source as the fake APIs, so one advanceTo() moves time for
        // both.
        model_ = std::make_shared<CallModel>(nullptr, dispatcher_, api_, groupApi_, storage_, settings_, device_,
                                             nullptr, clock_.source());
        model_->setObjectName(QStringLiteral("_callModel"));
        ASSERT_TRUE(model_->initialize());
        // None of these connections has a context object, so each lasts as long as its sender.
        // After renew() and SetUp() the senders are new objects, and the connections of the old
        // ones go with them.
        QObject::connect(dispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, [this] {
            ++snapshots_;
        });
        QObject::connect(model_.get(), &CallModelInterface::callbackIncomingCall, [this] { ++incomingNotices_; });
        QObject::connect(model_.get(), &CallModelInterface::callbackStateVoiceChanged,
                         [this](ChatId chat, CallState prev, CallState next, CalledPartyReturnCode code) {
                             changes_.push_back({chat, prev, next, code});
                         });
        // Only the new state is kept; the tests ask whether a state was reached, not from where.
        QObject::connect(model_.get(), &CallModelInterface::callbackStateVoiceChanged2,
                         [this](CoreApi::CallDirection, CallState2, CallState2 next, CoreApi::CallError, ChatId) {
                             changes2_ << next;
                         });
    }
    void TearDown() override { model_->deInitialize(); }
    // Everything but the clock made anew, for a table row.
    void renew()
    {
        // model_ is left for SetUp() to replace, so the old model must already be de-initialised
        // when this runs, and the fixture is not usable until SetUp() has followed.
        dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
        api_ = std::make_shared<FakeCallApi>(clock_.source());
        groupApi_ = std::make_shared<FakeGroupCallApi>(clock_.source());
        storage_ = std::make_shared<FakeLocalCallsStorage>();
        settings_ = std::make_shared<FakeLocalSettingsStorage>();
        device_ = std::make_shared<FakeCallAudioDevice>();
        // The records go with the objects they came from. Otherwise a row that expects no incoming
        // notice would see the one of the row before.
        snapshots_ = 0;
        incomingNotices_ = 0;
        changes_.clear();
        changes2_.clear();
    }

    std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state() const { return dispatcher_->currentState(); }
    // An incoming call of the peer, its chat found as the controller finds it.
    std::shared_ptr<FakeCallContext> ring(CallId id = kServerCall)
    {
        // The model has already reacted when this returns. A call it turned away is dead and must
        // not be cached; a live one is tied to kChat here, the id by which the tests accept and
        // look it up.
        const auto call = api_->ring(peer_, id);
        if (call->isAlive())
            model_->cacheIncomingCall(kChat, id, peer_);
        return call;
    }
    std::shared_ptr<FakeCallContext> startOutgoing()
    {
        model_->startNewVoiceCall(kChat, peer_);
        // Gives the newest context, or null if there has never been one. If the model opens no new
        // call, an older context comes back, so a test that needs a new one has to compare, as
        // ASecondStartHangsUpTheFirstCall does.
        return api_->contexts.isEmpty() ? nullptr : api_->contexts.last();
    }
    // Searches everything recorded since changes_ was last cleared. The previous state and the
    // order of the changes are not looked at.
    bool reported(CallState next, CalledPartyReturnCode code) const
    {
        for (const StateChange& c : changes_) {
            if (c.chat == kChat && c.next == next && c.code == code)
                return true;
        }
        return false;
    }

    // Must stay declared before api_ and groupApi_: members are initialised in declaration order,
    // and the initialisers of both call clock_.source().
    ManualCallClock clock_;
    // An end point made from bytes names a single peer; the group tests below make theirs from a
    // qint64.
    const CallEndPoint peer_{QByteArray(32, '\x21')};
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<FakeCallApi> api_ = std::make_shared<FakeCallApi>(clock_.source());
    std::shared_ptr<FakeGroupCallApi> groupApi_ = std::make_shared<FakeGroupCallApi>(clock_.source());
    std::shared_ptr<FakeLocalCallsStorage> storage_ = std::make_shared<FakeLocalCallsStorage>();
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeCallAudioDevice> device_ = std::make_shared<FakeCallAudioDevice>();
    std::shared_ptr<CallModel> model_;
    int snapshots_ = 0;
    int incomingNotices_ = 0;
    std::vector<StateChange> changes_;
    QList<CallState2> changes2_;
};

TEST_F(CallModelTest, CallingBackAPeerThatRingsHereAcceptsThatCall)
{
    const auto incoming = ring();
    EXPECT_EQ(incomingNotices_, 1);
    EXPECT_TRUE(state()->isRingingState());
    // Counts from here, so that the single snapshot expected below is the step from ringing to
    // call in process, with no other state published between.
    snapshots_ = 0;

    model_->startNewVoiceCall(kChat, peer_);

    // One accept in the log and still one context: the start was turned into an answer, and no
    // outgoing call was opened beside it.
    EXPECT_EQ(api_->calls, QStringList{QStringLiteral("accept")});
    EXPECT_EQ(api_->contexts.size(), 1);
    EXPECT_EQ(incoming->callState(), CallState::Establishing);
    EXPECT_TRUE(state()->isCallInProcessState());
    EXPECT_FALSE(state()->isRingingState());
    EXPECT_EQ(snapshots_, 1);
}

// The user's call to a peer that calls at the same moment.
TEST_F(CallModelTest, CrossingCalls)
{
    // Times are in milliseconds from the start of the outgoing call. Exactly one of accepted,
    // rejected and rings is true in each row: the fate of the incoming call. timerFailure tells
    // whether a NetworkError end is reported within 10 s.
    struct Row {
        const char* name;
        bool reportCross;
        qint64 hangupAtMs;  // -1: no hang-up
        qint64 incomingAtMs;
        bool accepted;
        bool rejected;
        bool rings;
        bool timerFailure;
    };
    // The rows lie on both sides of two limits. After a cross report, a call at 3 s is accepted
    // and one at 6 s rings like any other. After a hang-up at 1 s, a call 1.5 s later is rejected
    // and one 2.5 s later rings.
    const Row rows[] = {
        {"unanswered outgoing", false, -1, 0, true, false, false, false},
        {"cross report, incoming at 3 s", true, -1, 3000, true, false, false, false},
        {"cross report, incoming at 6 s", true, -1, 6000, false, false, true, true},
        {"hang-up at 1 s, incoming at 2.5 s", true, 1000, 2500, false, true, false, false},
        {"hang-up at 1 s, incoming at 3.5 s", true, 1000, 3500, false, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // gtest has already run SetUp() once, so even the first row starts by tearing that down.
        // The last row's model is left to the framework's own TearDown().
        TearDown();
        renew();
        SetUp();
        // The clock is not renewed and runs on from row to row, so all times of a row are offsets
        // from this reading.
        const qint64 start = clock_.now();
        const auto outgoing = startOutgoing();
        ASSERT_TRUE(outgoing);
        EXPECT_TRUE(state()->isStartingNewCallState());
        if (row.reportCross) {
            // The outgoing call dies right after the report, but the model does not take that as
            // the end: it stays pending and waits for the peer's own call.
            emit outgoing->callbackStartNewVoiceCallCrossCallResult();
            outgoing->dieSilently(CalledPartyReturnCode::NoError);
            EXPECT_TRUE(model_->crossCallPending());
        }
        if (row.hangupAtMs >= 0) {
            clock_.advanceTo(start + row.hangupAtMs);
            model_->hangup(kChat);
            // The outgoing context is already dead at this point, yet the user's hang-up must
            // still be reported as an end without error.
            EXPECT_TRUE(reported(CallState::NoConnection, CalledPartyReturnCode::NoError));
            EXPECT_TRUE(changes2_.contains(CallState2::RingingFailed));
        }
        clock_.advanceTo(start + row.incomingAtMs);
        // Read before the ring, to tell a failure caused by the clock alone from a later one. In
        // the 6 s row it is already true; in the 3.5 s row it is false, and the failure comes only
        // with the advance to 10 s.
        const bool failedBefore = reported(CallState::NoConnection, CalledPartyReturnCode::NetworkError);
        api_->calls.clear();
        // Rung through the API and not through ring(), so cacheIncomingCall() does not help: the
        // model has to find the chat from its own waiting call.
        const auto incoming = api_->ring(peer_, kServerCall);

        EXPECT_FALSE(outgoing->isAlive());
        EXPECT_EQ(incoming->callState() == CallState::Establishing, row.accepted);
        EXPECT_EQ(api_->calls.contains(QStringLiteral("reject Rejected")), row.rejected);
        EXPECT_EQ(incomingNotices_, row.rings ? 1 : 0);
        EXPECT_EQ(state()->isRingingState(), row.rings);
        if (row.accepted) {
            EXPECT_FALSE(model_->crossCallPending());
            // The lookup by chat and server id is demanded only after a cross report; in the first
            // row the second operand already makes this true.
            EXPECT_TRUE(model_->checkCallStillActiveByCallId(kChat, kServerCall) || !row.reportCross);
        }
        // Whatever the row, the 5 s failure comes at 5 s or not at all.
        clock_.advanceTo(start + 10000);
        const bool failed = reported(CallState::NoConnection, CalledPartyReturnCode::NetworkError);
        EXPECT_EQ(failed, row.timerFailure);
        if (row.timerFailure) {
            EXPECT_EQ(failedBefore, row.incomingAtMs >= 5000);
        }
        EXPECT_FALSE(model_->crossCallPending());
    }
}

TEST_F(CallModelTest, ASecondIncomingCallFromThePeerIsBusyAndUnregistered)
{
    const auto first = ring(kServerCall);
    const auto second = api_->ring(peer_, kServerCall + 1);

    EXPECT_FALSE(second->isAlive());
    EXPECT_EQ(second->callState(), CallState::NoConnection);
    EXPECT_TRUE(second->sentBye());
    EXPECT_TRUE(first->isAlive());
    EXPECT_TRUE(model_->checkCallStillActiveByCallId(kChat, kServerCall));
    // The refused call shares chat and peer with the first one, so its id must not take the place
    // of the first call's id.
    EXPECT_FALSE(model_->checkCallStillActiveByCallId(kChat, kServerCall + 1));
    EXPECT_EQ(incomingNotices_, 1);
}

TEST_F(CallModelTest, TheAudioDeviceOfACall)
{
    const auto call = ring();
    model_->acceptVoiceCall(kChat);
    model_->setLoudspeakerForCall(kChat, true);
    model_->setMicrophoneMuteForCall(kChat, true);
    // Set back by hand, so that the true values expected below can come only from the model
    // applying the call's settings again when it attaches the device.
    device_->loudspeaker = false;
    device_->mute = false;

    emit call->sigRequestAudioDevice();

    EXPECT_TRUE(device_->hasInputProcessor());
    EXPECT_TRUE(device_->hasPlayer());
    EXPECT_TRUE(device_->loudspeaker);
    EXPECT_TRUE(device_->mute);
    EXPECT_TRUE(device_->active);
    EXPECT_TRUE(device_->forCall);
    EXPECT_TRUE(call->isAudioDeviceAttached());
    EXPECT_TRUE(state()->isCallInProcessState());

    call->die(CalledPartyReturnCode::NoError);

    EXPECT_FALSE(device_->hasInputProcessor());
    EXPECT_FALSE(device_->hasPlayer());
    EXPECT_FALSE(device_->active);
    EXPECT_FALSE(state()->isCallInProcessState());
    EXPECT_FALSE(model_->checkCallActiveByEndPoint(peer_));
}

TEST_F(CallModelTest, ARefusingDeviceEndsTheCallWithAudioFailed)
{
    const auto call = ring();
    model_->acceptVoiceCall(kChat);
    device_->refuse = true;
    // Read after the acceptance, so only activations caused by the refused request or by the death
    // of the call would change it.
    const int activations = device_->activations;

    emit call->sigRequestAudioDevice();

    EXPECT_FALSE(call->isAlive());
    EXPECT_FALSE(call->isAudioDeviceAttached());
    EXPECT_TRUE(reported(CallState::NoConnection, CalledPartyReturnCode::AudioFailed));
    // Never attached: the device is left alone at death.
    EXPECT_EQ(device_->activations, activations);
    EXPECT_FALSE(model_->checkCallActiveByEndPoint(peer_));
}

TEST_F(CallModelTest, ASecondStartHangsUpTheFirstCall)
{
    const auto first = startOutgoing();
    const auto second = startOutgoing();
    ASSERT_NE(first, second);
    // Both calls share chat and peer. The server id given to the second one alone lets the last
    // check tell which of them the model kept.
    second->setServerCallId(kServerCall);

    EXPECT_FALSE(first->isAlive());
    EXPECT_TRUE(first->sentBye());
    EXPECT_TRUE(second->isAlive());
    EXPECT_TRUE(model_->checkCallStillActiveByCallId(kChat, kServerCall));
}

// The peer ending a call that rang here is no failure of ours.
TEST_F(CallModelTest, EndCodesOfIncomingCallsReachTheUiAsNoError)
{
    // For a call that rang here, Busy, Rejected and NoAnswer become NoError while NetworkError
    // passes through. For an outgoing call the code reaches the user unchanged.
    const struct {
        bool incoming;
        CalledPartyReturnCode code;
        CalledPartyReturnCode reported;
    } rows[] = {
        {true, CalledPartyReturnCode::Busy, CalledPartyReturnCode::NoError},
        {true, CalledPartyReturnCode::Rejected, CalledPartyReturnCode::NoError},
        {true, CalledPartyReturnCode::NoAnswer, CalledPartyReturnCode::NoError},
        {true, CalledPartyReturnCode::NetworkError, CalledPartyReturnCode::NetworkError},
        {false, CalledPartyReturnCode::Busy, CalledPartyReturnCode::Busy},
        {false, CalledPartyReturnCode::Rejected, CalledPartyReturnCode::Rejected},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(CoreApi::toString(row.code).toStdString() + (row.incoming ? " incoming" : " outgoing"));
        // The model is kept from row to row: each call dies before the next begins. Clearing the
        // list makes back() belong to this row.
        changes_.clear();
        const auto call = row.incoming ? ring() : startOutgoing();
        call->die(row.code);
        ASSERT_FALSE(changes_.empty());
        EXPECT_EQ(changes_.back().next, CallState::NoConnection);
        EXPECT_EQ(changes_.back().code, row.reported);
        EXPECT_FALSE(state()->isRingingState());
        EXPECT_FALSE(state()->isStartingNewCallState());
    }
}

TEST_F(CallModelTest, GroupCallsAndQueries)
{
    EXPECT_EQ(model_->getVoiceCallInternalInfo(), QString::fromUtf8("\xF0\x9F\x91\xBA"));
    QList<qlonglong> emptyAnswers;
    QObject::connect(model_.get(), &CallModelInterface::callbackGroupCallActiveMembers,
                     [&](qlonglong chat, QByteArrayList members) {
                         if (members.isEmpty())
                             emptyAnswers << chat;
                     });
    // The answer names a group: none for a chat without a group call, the
    // call's own group while the server has not yet given the call an id.
    model_->getGroupCallMembers(7);
    // The question was for chat 7, but the answer carries a group id, and 0 stands for no group.
    EXPECT_EQ(emptyAnswers, QList<qlonglong>{0});

    const CallEndPoint group(qint64(900));
    model_->startNewVoiceCall(7, group);
    EXPECT_EQ(groupApi_->calls, QStringList{QStringLiteral("start ") + group.toString()});
    EXPECT_TRUE(state()->isStartingNewGroupCallState());
    model_->getGroupCallMembers(7);
    EXPECT_EQ(emptyAnswers, (QList<qlonglong>{0, 900}));
    // Still only the start in the log: without a server call id the model answers by itself and
    // does not ask the API.
    EXPECT_EQ(groupApi_->calls.size(), 1);
    const auto call = groupApi_->contexts.last();
    call->setServerCallId(77);
    model_->getGroupCallMembers(7);
    // The request carries the server's call id first and the group id second.
    EXPECT_EQ(groupApi_->calls.last(), QStringLiteral("members 77 900"));

    QList<qlonglong> ended;
    QObject::connect(model_.get(), &CallModelInterface::callbackGroupCallEnded, [&](qlonglong id) { ended << id; });
    emit groupApi_->callbackGroupCallEnded(900);
    // Turns the event loop once, so that a reaction that was queued is delivered before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, QList<qlonglong>{900});
    EXPECT_FALSE(call->isAlive());
    EXPECT_FALSE(state()->isStartingNewGroupCallState());
}

// A core shut down within a second of a hang-up: the ended call, one-to-one
// or group, is stopped and freed by the model's de-initialisation, not left
// to a stop timer that never runs once the core's threads are gone.
TEST(CallModelShutdownTest, ACallEndedJustBeforeTheShutdownIsFreedByIt)
{
    for (const CallEndPoint& endPoint : {CallEndPoint(QByteArray(32, '\x21')), CallEndPoint(qint64(900))}) {
        SCOPED_TRACE(endPoint.toString().toStdString());
        const auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
        const auto api = std::make_shared<FakeCallApi>(CallTimeSource::system());
        const auto groupApi = std::make_shared<FakeGroupCallApi>(CallTimeSource::system());
        const auto storage = std::make_shared<FakeLocalCallsStorage>();
        const auto settings = std::make_shared<FakeLocalSettingsStorage>();
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher.get(), api.get(), groupApi.get(),
                                                                       storage.get(), settings.get()})
            ASSERT_TRUE(c->initialize());
        const auto model = std::make_shared<CallModel>(nullptr, dispatcher, api, groupApi, storage, settings,
                                                       std::make_shared<FakeCallAudioDevice>(), nullptr);
        ASSERT_TRUE(model->initialize());

        model->startNewVoiceCall(kChat, endPoint);
        // Must be a reference: takeLast() below has to remove the context from the fake's own
        // list, not from a copy.
        auto& contexts = endPoint.isGroupCall() ? groupApi->contexts : api->contexts;
        ASSERT_EQ(contexts.size(), 1);
        // The shared pointer taken out is a temporary that ends with this statement. From here the
        // fake's list no longer keeps the context alive, and the weak pointer only watches it.
        const std::weak_ptr<FakeCallContext> call = contexts.takeLast();
        model->hangup(kChat);
        // Ended but not yet freed: something still holds the context after the hang-up, and
        // deInitialize() has to let go of it without any timer running.
        ASSERT_FALSE(call.expired());
        EXPECT_FALSE(call.lock()->isAlive());

        model->deInitialize();
        EXPECT_TRUE(call.expired());
    }
}

}  // namespace
