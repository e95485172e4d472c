#include "core/models/call_model.h"

#include "client-core/core/api/calls/callapirig.h"
#include "support/fakecallapis.h"
#include "support/fakecallaudiodevice.h"
#include "support/fakelocalcallsstorage.h"
#include "support/fakelocalsettingsstorage.h"

#include <gtest/gtest.h>

namespace {

using CallApiRig::ApiRig;
using CallApiRig::ApiSide;
using CallApiRig::waitUntil;
using CoreApi::CallState;

constexpr ChatId kAliceChat = 11;

// The call model of one side over the rig's real call API, on the API's thread.
struct ModelSide
{
    ModelSide(ApiRig& rig, ApiSide& side)
    {
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{groupApi.get(), storage.get(), settings.get(),
                                                                       rig.dispatcher.get()}) {
            if (!c->isInitialized())
                c->initialize();
        }
        // Offline, the call contexts end at the next state change.
        rig.dispatcher->setOnlineState(true);
        model = std::make_shared<CallModel>(rig.coreThread(), rig.dispatcher, side.api, groupApi, storage, settings,
                                            device, nullptr);
        initialized = model->initialize();
    }
    ~ModelSide() { model->deInitialize(); }

    std::shared_ptr<FakeGroupCallApi> groupApi = std::make_shared<FakeGroupCallApi>(CallTimeSource::system());
    std::shared_ptr<FakeLocalCallsStorage> storage = std::make_shared<FakeLocalCallsStorage>();
    std::shared_ptr<FakeLocalSettingsStorage> settings = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeCallAudioDevice> device = std::make_shared<FakeCallAudioDevice>();
    std::shared_ptr<CallModel> model;
    bool initialized = false;
};

// The server rings twice for the same peer: the second call is turned away
// busy, and the call API still tells the server so.
TEST(CallModelRealApiTest, ASecondCallFromTheSamePeerIsBusyAndTheServerHearsIt)
{
    ApiRig rig;
    ASSERT_TRUE(rig.initialized);
    ModelSide bob(rig, rig.bob);
    ASSERT_TRUE(bob.initialized);
    int notices = 0;
    QObject::connect(bob.model.get(), &CallModelInterface::callbackIncomingCall, bob.model.get(),
                     [&notices] { ++notices; }, Qt::DirectConnection);

    const auto calls = rig.twoRinging();
    ASSERT_TRUE(calls.first && calls.second);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.commands().contains("sendCallBusy"); }));
    EXPECT_EQ(ApiRig::firstArgument(rig.bob, "sendCallBusy"), 1002u);
    EXPECT_TRUE(calls.first->isAlive());
    EXPECT_FALSE(calls.second->isAlive());
    rig.ring(rig.bob, rig.alice, 1003);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.count() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return rig.bob.commands().filter("sendCallBusy").size() == 2; }));
    EXPECT_EQ(notices, 1);
    const CallEndPoint alice(rig.alice.pki.loginHash);
    EXPECT_TRUE(bob.model->checkCallActiveByEndPoint(alice));
}

// A call accepted through the model reaches Established on both sides over
// the loopback call server, with the audio device of each side attached;
// hanging up releases the caller's device.
TEST(CallModelRealApiTest, AnAcceptedCallGetsTheAudioDeviceOnBothSides)
{
    ApiRig rig;
    ASSERT_TRUE(rig.initialized);
    ModelSide alice(rig, rig.alice);
    ModelSide bob(rig, rig.bob);
    ASSERT_TRUE(alice.initialized && bob.initialized);

    const CallEndPoint bobEnd(rig.bob.pki.loginHash);
    const std::shared_ptr<CallModel> aliceModel = alice.model;
    QMetaObject::invokeMethod(alice.model.get(), [aliceModel, bobEnd] { aliceModel->startNewVoiceCall(kAliceChat, bobEnd); },
                              Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return rig.alice.commands().contains("sendStartCall"); }));
    const CallContextPtr caller = rig.alice.context(0);
    emit rig.alice.frontend->callbackStartCall(rig.definitions(rig.alice, caller->opaqueData()));
    rig.ring(rig.bob, rig.alice);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.count() == 1; }));
    const CallContextPtr callee = rig.bob.context(0);
    const std::shared_ptr<CallModel> bobModel = bob.model;
    const CallEndPoint aliceEnd(rig.alice.pki.loginHash);
    QMetaObject::invokeMethod(bob.model.get(), [bobModel, aliceEnd] {
        bobModel->cacheIncomingCall(kAliceChat + 1, ApiRig::kCallId, aliceEnd);
        bobModel->acceptVoiceCall(kAliceChat + 1);
    }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.commands().contains("sendAcceptCall"); }));
    emit rig.bob.frontend->callbackAcceptCall(rig.definitions(rig.bob, callee->opaqueData()));

    ASSERT_TRUE(waitUntil([&] {
        return caller->callState() == CallState::Established && callee->callState() == CallState::Established;
    }));
    EXPECT_TRUE(waitUntil([&] { return alice.device->active && bob.device->active; }));
    EXPECT_TRUE(alice.device->hasInputProcessor() && alice.device->hasPlayer());
    EXPECT_TRUE(bob.device->hasInputProcessor() && bob.device->hasPlayer());
    EXPECT_TRUE(rig.dispatcher->currentState()->isCallInProcessState());

    QMetaObject::invokeMethod(alice.model.get(), [aliceModel] { aliceModel->hangup(kAliceChat); },
                              Qt::QueuedConnection);
    // The side that hangs up lets go of its device and its call at once.
    EXPECT_TRUE(waitUntil([&] { return !alice.device->active; }));
    EXPECT_FALSE(alice.device->hasInputProcessor() || alice.device->hasPlayer());
    EXPECT_TRUE(waitUntil([&] { return !alice.model->checkCallActiveByEndPoint(bobEnd); }));
}

// The API hangs the replaced call up on the call thread, after the new one is
// registered: its late death leaves the new one in place.
TEST(CallModelRealApiTest, ASecondStartEndsTheFirstCallAndKeepsTheSecond)
{
    ApiRig rig;
    ASSERT_TRUE(rig.initialized);
    ModelSide alice(rig, rig.alice);
    ASSERT_TRUE(alice.initialized);
    const std::shared_ptr<CallModel> model = alice.model;
    const CallEndPoint bobEnd(rig.bob.pki.loginHash);
    for (int i = 0; i < 2; ++i)
        QMetaObject::invokeMethod(model.get(), [model, bobEnd] { model->startNewVoiceCall(kAliceChat, bobEnd); },
                                  Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return rig.alice.count() == 2; }));
    const CallContextPtr first = rig.alice.context(0);
    const CallContextPtr second = rig.alice.context(1);
    ASSERT_TRUE(waitUntil([&] { return !first->isAlive(); }));
    CallTestWaiting::runEventsFor(100);
    EXPECT_TRUE(second->isAlive());
    EXPECT_TRUE(model->checkCallActiveByEndPoint(bobEnd));
}

}  // namespace
