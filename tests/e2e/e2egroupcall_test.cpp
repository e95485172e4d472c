// A group call of three whole cores over the loopback deployment, controller
// to controller: one member starts it, the front server rings the others,
// hands each the group relay's keys and passes the group key on from a
// member who holds it; members come and go, and the last one to leave ends
// the call for everybody.

#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"
#include "support/loopbacktrust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

using CoreApi::CallState;

// Both limits are in milliseconds. The first covers the sign-in of all three clients together; the
// second applies to each single wait, so a slow step does not use up the time of the next one.
constexpr int kGroupCallSignInMs = 30000;
constexpr int kGroupCallStepMs = 20000;

// One member's call controller and what it reported.
struct GroupCallMember
{
    // The spies attach here, so a member has to be built before the action whose signals it should
    // record; anything reported earlier is not in its lists.
    GroupCallMember(E2eClient& c, qint64 chat)
        : client(c)
        , chatId(chat)
        , controller(c.core->callsManager())
        , states(controller.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged)
        , incoming(controller.get(), &CoreApi::CallsGeneratedInterface::callbackIncomingCall)
        , connected(controller.get(), &CoreApi::CallsGeneratedInterface::callbackGroupCallMemberConnected)
        , disconnected(controller.get(), &CoreApi::CallsGeneratedInterface::callbackGroupCallMemberDisconnected)
        , ended(controller.get(), &CoreApi::CallsGeneratedInterface::callbackGroupCallEnded)
    {
    }

    // Searches the recorded history, not the current state: it stays true once the chat has been
    // in that state, even if other states followed. Argument 0 of the signal is the chat, argument
    // 2 the state. The search begins behind index after, so the default -1 looks at everything
    // from index 0, while 2 would begin at index 3.
    bool reached(CallState state, int after = -1) const
    {
        for (int i = after + 1; i < states.count(); ++i) {
            if (states.at(i).value(0).toLongLong() == chatId && states.at(i).value(2).value<CallState>() == state)
                return true;
        }
        return false;
    }
    // The contacts reported for the chat by a member signal, in order.
    QList<qint64> contacts(const CrossThreadSpy& spy) const
    {
        // Signals for other chats are skipped and repeats are kept, so the size of the list is
        // also the number of signals for this chat. The tests use it that way for ended, where
        // only the count matters.
        QList<qint64> ids;
        for (int i = 0; i < spy.count(); ++i) {
            if (spy.at(i).value(0).toLongLong() == chatId)
                ids << spy.at(i).value(1).toLongLong();
        }
        return ids;
    }
    // Asks this member's controller for the contacts in the call and waits for the answer. The
    // list is a single snapshot, so the caller should first wait until the membership has settled.
    QList<qint64> members()
    {
        std::atomic<bool> answered{false};
        QList<qint64> ids;
        std::mutex mutex;
        client.onCore([&] {
            controller->getGroupCallMembers(chatId, CoreApi::GroupCallMembersDelegate::direct([&](QList<qint64> got) {
                                                std::lock_guard<std::mutex> lock(mutex);
                                                // The list is filled before the flag is set, so a
                                                // waiter that sees the flag also finds the ids. The
                                                // mutex covers the list because the delegate may run
                                                // on another thread than the test.
                                                ids = got;
                                                answered = true;
                                            }));
        });
        deploymentWaitUntil([&] { return answered.load(); }, kGroupCallStepMs);
        std::lock_guard<std::mutex> lock(mutex);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Only a reference: the client belongs to the fixture and has to outlive this object.
    E2eClient& client;
    // The id this member's own core gives the group. It is not the id on the server, and other
    // members may have a different one for the same group.
    qint64 chatId;
    // Has to stay declared ahead of the spies. Members are initialised in the order of declaration
    // and destroyed in reverse, so the controller exists before the spies attach to it and is held
    // until they are gone.
    std::shared_ptr<CoreApi::CallsGeneratedInterface> controller;
    CrossThreadSpy states;
    CrossThreadSpy incoming;
    CrossThreadSpy connected;
    CrossThreadSpy disconnected;
    CrossThreadSpy ended;
};

class E2eGroupCallTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(e2eSignedInOnDeployment(deployment_, {&alice_, &bob_, &carol_}, kGroupCallSignInMs)); }

    void TearDown() override
    {
        // Drops the spies and the shared controllers first, so that the test no longer holds on to
        // parts of a core while the clients leave the deployment.
        members_.clear();
        e2eLeaveDeployment({&alice_, &bob_, &carol_});
    }

    // Translates the group's id on the server into the id in one client's core. groupOfThree polls
    // this and takes 0 to mean that the core does not know the group yet.
    static qint64 groupAt(E2eClient& client, qint64 groupOnServer)
    {
        qint64 chatId = 0;
        const auto chats = client.core->chatsModel();
        client.onCore([&] { chatId = chats->getGroupChatId(groupOnServer); });
        return chatId;
    }

    // Alice makes a group with Bob and Carol and greets it, so that their
    // cores know it; its id on the server.
    qint64 groupOfThree()
    {
        // The create request names its members by Alice's own contact ids, so both must be
        // contacts of hers first.
        const qint64 bobAtAlice = alice_.addFoundContact(bob_);
        const qint64 carolAtAlice = alice_.addFoundContact(carol_);
        EXPECT_GT(bobAtAlice, 0);
        EXPECT_GT(carolAtAlice, 0);
        const auto chats = alice_.core->chatsManager();
        // Attached before the request goes out, so that a quick result is not missed.
        CrossThreadSpy created(chats.get(), &CoreApi::ChatsGeneratedInterface::callbackCreateGroupChatV3Result);
        qint64 local = 0;
        alice_.onCore([&] {
            local = chats->requestCreateGroupChatV4({{bobAtAlice, QString()}, {carolAtAlice, QString()}},
                                                    QStringLiteral("Call of three"), {});
        });
        // A failure is passed on as 0, which the tests catch with ASSERT_NE before they use the
        // group.
        if (local <= 0 || !deploymentWaitUntil([&] { return created.count() > 0; }, kGroupCallStepMs))
            return 0;
        qint64 serverId = 0;
        const auto model = alice_.core->chatsModel();
        alice_.onCore([&] { serverId = model->getChatIdOnServer(local); });
        std::atomic<int> sent{-1};
        // The result is checked right after onCore without a wait, so it has to be delivered
        // during the call itself; -1 would mean that no answer came.
        alice_.onCore([&] {
            CoreApi::SendOptions options;
            options.linkPreview = false;
            chats->sendChatMessageV3(local, QStringLiteral("hello, callers"), options,
                                     CoreApi::ChatSendMessageResultDelegate::direct(
                                         [&sent](CoreApi::SendMessageResult r, qint64) { sent = int(r); }));
        });
        EXPECT_EQ(sent.load(), int(CoreApi::SendMessageOk));
        if (!deploymentWaitUntil([&] { return groupAt(bob_, serverId) != 0 && groupAt(carol_, serverId) != 0; },
                                 kGroupCallStepMs))
            return 0;
        return serverId;
    }

    // Contact ids are local to a core, so the login hash serves as the key they share. Returns 0
    // if the client has no such contact.
    qint64 contactAt(E2eClient& client, const E2eClient& of)
    {
        utility::optional<qint64> id;
        const auto contacts = client.core->contactsModel();
        client.onCore([&] {
            ContactHashFilter filter;
            filter.hash = of.loginHash();
            id = contacts->findContactIdByHash(filter);
        });
        return id.value_or(0);
    }

    // Call this before the step to be observed. Each member is held by its own pointer, so the
    // returned reference stays valid when later calls make the vector grow.
    GroupCallMember& watch(E2eClient& client, qint64 chatId)
    {
        members_.push_back(std::make_unique<GroupCallMember>(client, chatId));
        return *members_.back();
    }

    LoopbackDeployment deployment_;
    E2eClient alice_{QStringLiteral("grp-alice"), QStringLiteral("grpalice"), QStringLiteral("alice-pw")};
    E2eClient bob_{QStringLiteral("grp-bob"), QStringLiteral("grpbob"), QStringLiteral("bob-pw")};
    E2eClient carol_{QStringLiteral("grp-carol"), QStringLiteral("grpcarol"), QStringLiteral("carol-pw")};
    std::vector<std::unique_ptr<GroupCallMember>> members_;
};

TEST_F(E2eGroupCallTest, ThreeMembersJoinAndLeaveAndTheLastToLeaveEndsTheCall)
{
    const qint64 group = groupOfThree();
    ASSERT_NE(group, 0);
    GroupCallMember& alice = watch(alice_, groupAt(alice_, group));
    GroupCallMember& bob = watch(bob_, groupAt(bob_, group));
    GroupCallMember& carol = watch(carol_, groupAt(carol_, group));

    // -1 stands for no answer yet, which lets the wait below tell a missing answer from a failed
    // start.
    std::atomic<int> started{-1};
    alice_.onCore([&] {
        alice.controller->startNewVoiceCall(alice.chatId, CoreApi::StartNewCallDelegate::direct(
                                                              [&started](qint64, CoreApi::StartNewCallResult r) { started = int(r); }));
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return started.load() != -1; }, kGroupCallStepMs));
    EXPECT_EQ(started.load(), int(CoreApi::StartNewCallResult::Ok));
    // Both others ring in their own chat of the group.
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob.incoming.count() > 0 && carol.incoming.count() > 0; },
                                    kGroupCallStepMs));
    EXPECT_EQ(bob.incoming.at(0).value(0).toLongLong(), bob.chatId);
    EXPECT_EQ(carol.incoming.at(0).value(0).toLongLong(), carol.chatId);
    // Ringing two members must still leave one call on the server, filed under the server's group
    // id and not under a local chat id.
    ASSERT_EQ(deployment_.groupCalls().size(), 1);
    EXPECT_EQ(deployment_.groupCalls().at(0).groupId, group);

    // Bob joins: Alice's call is established with him, and she hears of him.
    bob_.onCore([&] { bob.controller->acceptVoiceCall(bob.chatId); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob.reached(CallState::Established) && alice.reached(CallState::Established); },
                                    kGroupCallStepMs));
    const qint64 bobAtAlice = contactAt(alice_, bob_);
    EXPECT_TRUE(deploymentWaitUntil([&] { return alice.contacts(alice.connected).contains(bobAtAlice); },
                                    kGroupCallStepMs));

    // Carol joins; the others hear of her, and all three are in the call.
    carol_.onCore([&] { carol.controller->acceptVoiceCall(carol.chatId); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return carol.reached(CallState::Established); }, kGroupCallStepMs));
    const qint64 carolAtBob = contactAt(bob_, carol_);
    ASSERT_NE(carolAtBob, 0);
    EXPECT_TRUE(deploymentWaitUntil([&] { return bob.contacts(bob.connected).contains(carolAtBob); },
                                    kGroupCallStepMs));
    // bob.members() asks only once, so the server must count all three before Bob's list is read.
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.groupCalls().at(0).members.size() == 3; },
                                    kGroupCallStepMs));
    const QList<qint64> atBob = bob.members();
    // With three in the call Bob should list two contacts, Alice and Carol. Equal sizes plus each
    // expected id being present make the two lists match in any order.
    QList<qint64> expected{contactAt(bob_, alice_), carolAtBob};
    std::sort(expected.begin(), expected.end());
    // The own account is no contact and is left out of the list.
    EXPECT_EQ(atBob.size(), expected.size());
    for (qint64 id : expected)
        EXPECT_TRUE(atBob.contains(id)) << id;

    // Carol leaves: the others hear it, the call goes on.
    carol_.onCore([&] { carol.controller->hangup(carol.chatId); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return carol.reached(CallState::NoConnection); }, kGroupCallStepMs));
    EXPECT_TRUE(deploymentWaitUntil(
        [&] {
            return bob.contacts(bob.disconnected).contains(carolAtBob)
                   && alice.contacts(alice.disconnected).contains(contactAt(alice_, carol_));
        },
        kGroupCallStepMs));
    // These checks for something that must not happen come after both others have heard of Carol's
    // leaving; made earlier, they could pass before her departure had any effect.
    EXPECT_EQ(alice.ended.count(), 0);
    EXPECT_FALSE(bob.reached(CallState::NoConnection));

    // Bob, then Alice: the last one ends the call for every member.
    bob_.onCore([&] { bob.controller->hangup(bob.chatId); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob.reached(CallState::NoConnection); }, kGroupCallStepMs));
    EXPECT_TRUE(deploymentWaitUntil([&] { return alice.contacts(alice.disconnected).contains(bobAtAlice); },
                                    kGroupCallStepMs));
    EXPECT_FALSE(alice.reached(CallState::NoConnection));
    alice_.onCore([&] { alice.controller->hangup(alice.chatId); });
    // Bob and Carol have already left, yet they must be told of the end as well, each exactly once
    // for their chat.
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            return alice.contacts(alice.ended).size() == 1 && bob.contacts(bob.ended).size() == 1
                   && carol.contacts(carol.ended).size() == 1;
        },
        kGroupCallStepMs));
    // The finished call stays in the deployment's list and is only marked as ended, so index 0
    // still finds it.
    EXPECT_TRUE(deployment_.groupCalls().at(0).ended);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Carol belongs to the group but never answers here, so the call has just two participants.
TEST_F(E2eGroupCallTest, AMemberWhoseSessionDropsIsOutOfTheCall)
{
    const qint64 group = groupOfThree();
    ASSERT_NE(group, 0);
    GroupCallMember& alice = watch(alice_, groupAt(alice_, group));
    GroupCallMember& bob = watch(bob_, groupAt(bob_, group));
    // No start result is requested; Bob's ringing in the next step shows that the call began.
    alice_.onCore([&] { alice.controller->startNewVoiceCall(alice.chatId, CoreApi::StartNewCallDelegate()); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob.incoming.count() > 0; }, kGroupCallStepMs));
    bob_.onCore([&] { bob.controller->acceptVoiceCall(bob.chatId); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob.reached(CallState::Established) && alice.reached(CallState::Established); },
                                    kGroupCallStepMs));

    // Bob never hangs up in this test, so what Alice hears about him has to result from the lost
    // session.
    deployment_.dropSessions(bob_.loginHash());
    const qint64 bobAtAlice = contactAt(alice_, bob_);
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice.contacts(alice.disconnected).contains(bobAtAlice); },
                                    kGroupCallStepMs));
    // Read only after Alice was told. The server lists members by login hash, and the exact
    // comparison shows that Bob is gone while Alice is still in.
    EXPECT_EQ(deployment_.groupCalls().at(0).members, QList<QByteArray>{alice_.loginHash()});
    EXPECT_FALSE(deployment_.groupCalls().at(0).ended);

    // Alice, the last one in, ends it.
    alice_.onCore([&] { alice.controller->hangup(alice.chatId); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice.contacts(alice.ended).size() == 1; }, kGroupCallStepMs));
    EXPECT_TRUE(deployment_.groupCalls().at(0).ended);
}

}  // namespace
