// The call history of whole cores that call each other over the loopback
// deployment: answered, busy, refused and missed calls leave their records
// on both sides, with the talk time of the answered one and the missed count
// at the callee, and each caller's call service message reaches the callee
// through the message service, where it is linked to the callee's record.

#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/models/callmodelinterface.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"
#include "support/loopbacktrust.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using CoreApi::CallState;

// Upper limit for signing in all three clients, and for Alice coming online again after her
// restart.
constexpr int kRecordsSignInMs = 30000;
// Limit for each awaited step of a call. It is also the upper bound of the talk time in the
// answered rows, so raising it loosens that check too.
constexpr int kRecordsStepMs = 20000;
// Long enough that an answered call's talk time is told apart from none.
constexpr int kRecordsTalkMs = 300;

// One core's call controller and what it reported.
struct RecordsSide
{
    // The spies attach to the controller of the core running now, and signals sent before this
    // point are not recorded. A side therefore has to exist before the call it is to observe, and
    // one made for a stopped core says nothing about the next.
    explicit RecordsSide(E2eClient& c)
        : client(c)
        , controller(c.core->callsManager())
        , states(controller.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged)
        , incoming(controller.get(), &CoreApi::CallsGeneratedInterface::callbackIncomingCall)
        , missed(controller.get(), &CoreApi::CallsGeneratedInterface::callbackTotalMissedCallsCountChanged)
    {
    }

    // Index of the first report of the state later than the mark, or -1. With a mark of 4 and 7
    // reports, indexes 5 and 6 are searched, so a state left by an earlier call is not taken for
    // the new one. The state is the signal's third argument.
    int stateAt(CallState state, int after) const
    {
        for (int i = after + 1; i < states.count(); ++i) {
            if (states.at(i).value(2).value<CallState>() == state)
                return i;
        }
        return -1;
    }
    bool reached(CallState state, int after) const { return stateAt(state, after) >= 0; }
    // The mark to take before an action. It is -1 while nothing has been reported, which makes
    // stateAt begin at index 0.
    int lastState() const { return states.count() - 1; }

    // Looks the record up on the core's thread, under the server's call id written in lowercase
    // hexadecimal: 255 is sought as "ff". The result is empty while there is no such record, so
    // callers poll it.
    utility::optional<CoreApi::CallRecordEntity> record(qint64 serverCallId)
    {
        utility::optional<CoreApi::CallRecordEntity> found;
        const auto model = client.core->callModel();
        const QString id = QString::number(serverCallId, 16);
        client.onCore([&] { found = model->getCallRecordByCallId(id); });
        return found;
    }

    // The client's address is the key by which side() and forget() find this entry.
    E2eClient& client;
    // Declared before the spies because members are initialised in declaration order and each
    // spy's constructor takes this pointer.
    std::shared_ptr<CoreApi::CallsGeneratedInterface> controller;
    CrossThreadSpy states;
    CrossThreadSpy incoming;
    CrossThreadSpy missed;
};

// Three clients on one deployment, with at most one RecordsSide per client, made on first use. A
// test takes marks of the state reports, acts through a controller, waits for states beyond the
// marks and then reads the stored records.
class E2eCallRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(e2eSignedInOnDeployment(deployment_, {&alice_, &bob_, &carol_}, kRecordsSignInMs)); }

    void TearDown() override
    {
        // The spies and the controller handles are released before the clients leave the
        // deployment.
        sides_.clear();
        e2eLeaveDeployment({&alice_, &bob_, &carol_});
    }

    // Returns the client's side, making it at the first request. The vector holds pointers, so
    // references handed out earlier stay valid when another side is added; the tests keep several
    // at once.
    RecordsSide& side(E2eClient& client)
    {
        for (const auto& side : sides_) {
            if (&side->client == &client)
                return *side;
        }
        sides_.push_back(std::make_unique<RecordsSide>(client));
        return *sides_.back();
    }

    // The caller starts a call in its chat; the id the deployment gave the
    // call, 0 when it did not ring at the callee.
    qint64 call(E2eClient& caller, qint64 chatId, RecordsSide& callee)
    {
        // Both counts are taken before the call starts, so that the waits below react to this call
        // and not to an earlier one.
        const int before = callee.incoming.count();
        const int known = deployment_.calls().size();
        const auto controller = side(caller).controller;
        // -1 means no answer yet. The delegate writes the result while this thread polls it.
        std::atomic<int> started{-1};
        caller.onCore([&] {
            controller->startNewVoiceCall(chatId, CoreApi::StartNewCallDelegate::direct(
                                                      [&started](qint64, CoreApi::StartNewCallResult r) { started = int(r); }));
        });
        // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot return from a function
        // that yields a value. Failure to ring reaches the test as the id 0.
        EXPECT_TRUE(deploymentWaitUntil([&] { return started.load() != -1; }, kRecordsStepMs));
        EXPECT_EQ(started.load(), int(CoreApi::StartNewCallResult::Ok));
        if (!deploymentWaitUntil([&] { return deployment_.calls().size() > known; }, kRecordsStepMs))
            return 0;
        if (!deploymentWaitUntil([&] { return callee.incoming.count() > before; }, kRecordsStepMs))
            return 0;
        // The last call is this one as long as no other client starts a call meanwhile; the tests
        // place their calls one after another.
        return deployment_.calls().last().id;
    }

    // The caller's chat with the callee, each in the other's contacts; 0 on failure.
    static qint64 chatWith(E2eClient& caller, E2eClient& callee)
    {
        if (callee.addFoundContact(caller) <= 0)
            return 0;
        const qint64 contact = caller.addFoundContact(callee);
        return contact > 0 ? caller.openSingleChat(contact) : 0;
    }

    // Both sides reached the state after their marks.
    static bool bothReached(CallState state, const RecordsSide& a, int aMark, const RecordsSide& b, int bMark)
    {
        // The marks must be taken before the action that causes the state. Taken after it, they
        // could already lie past the report, and the wait would run out.
        return deploymentWaitUntil([&] { return a.reached(state, aMark) && b.reached(state, bMark); }, kRecordsStepMs);
    }

    // The side made anew, for the client's next core.
    void forget(E2eClient& client)
    {
        // Destroys the side, so a reference from side() to it must not be used afterwards. The
        // other sides keep their addresses, as just the pointers move.
        sides_.erase(std::remove_if(sides_.begin(), sides_.end(),
                                    [&](const std::unique_ptr<RecordsSide>& s) { return &s->client == &client; }),
                     sides_.end());
    }

    // The messages of the chat that are entries of the call.
    static QList<qint64> callEntries(E2eClient& client, qint64 chatId, qint64 serverCallId)
    {
        // The same hexadecimal spelling that record() uses; here it is compared with the "id"
        // field of the message's JSON.
        const QString id = QString::number(serverCallId, 16);
        const auto chats = client.core->chatsManager();
        QList<qint64> entries;
        client.onCore([&] {
            // Asks for up to 100 messages. A text that is not a JSON object parses to an empty
            // one, whose missing id reads as an empty string and so matches no call.
            for (qint64 message : chats->getChatMessagesIds(chatId, 0, 100).ids) {
                const QJsonObject text =
                    QJsonDocument::fromJson(chats->getMessageText(message).value.toUtf8()).object();
                if (text.value(QStringLiteral("id")).toString() == id)
                    entries << message;
            }
        });
        return entries;
    }

    // Declared first and therefore destroyed last, after the clients and the sides that use it.
    LoopbackDeployment deployment_;
    E2eClient alice_{QStringLiteral("rec-alice"), QStringLiteral("recalice"), QStringLiteral("alice-pw")};
    E2eClient bob_{QStringLiteral("rec-bob"), QStringLiteral("recbob"), QStringLiteral("bob-pw")};
    E2eClient carol_{QStringLiteral("rec-carol"), QStringLiteral("reccarol"), QStringLiteral("carol-pw")};
    std::vector<std::unique_ptr<RecordsSide>> sides_;
};

TEST_F(E2eCallRecordsTest, AnsweredBusyRefusedAndMissedCallsAreRecordedOnBothSides)
{
    const qint64 aliceChat = chatWith(alice_, bob_);
    ASSERT_GT(aliceChat, 0);
    // Carol adds Bob, but Bob does not add her and no chat id of his with her is learned here.
    // That is why his row for the busy call leaves the chat unchecked.
    const qint64 bobAtCarol = carol_.addFoundContact(bob_);
    ASSERT_GT(bobAtCarol, 0);
    const qint64 carolChat = carol_.openSingleChat(bobAtCarol);
    ASSERT_GT(carolChat, 0);
    // All three sides are made before the first call, so their spies cover the whole test,
    // including the missed count that is expected to stay unreported at Alice's.
    RecordsSide& alice = side(alice_);
    RecordsSide& bob = side(bob_);
    RecordsSide& carol = side(carol_);

    // Answered; while Alice and Bob talk, Carol finds Bob busy.
    int aliceMark = alice.lastState();
    int bobMark = bob.lastState();
    const qint64 answered = call(alice_, aliceChat, bob);
    ASSERT_NE(answered, 0);
    // Bob's own local id of the chat, taken from the latest incoming call signal. It serves for
    // accepting this call, for refusing the next one and for checking his records.
    const qint64 bobChat = bob.incoming.at(bob.incoming.count() - 1).value(0).toLongLong();
    bob_.onCore([&] { bob.controller->acceptVoiceCall(bobChat); });
    ASSERT_TRUE(bothReached(CallState::Established, alice, aliceMark, bob, bobMark));

    const int carolMark = carol.lastState();
    const int known = deployment_.calls().size();
    std::atomic<int> carolStarted{-1};
    // Started directly instead of through call(), which waits for an incoming call signal at the
    // callee and gives 0 without one.
    carol_.onCore([&] {
        carol.controller->startNewVoiceCall(
            carolChat, CoreApi::StartNewCallDelegate::direct(
                           [&carolStarted](qint64, CoreApi::StartNewCallResult r) { carolStarted = int(r); }));
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return carol.reached(CallState::NoConnection, carolMark); }, kRecordsStepMs));
    ASSERT_GT(deployment_.calls().size(), known);
    const qint64 busy = deployment_.calls().last().id;
    EXPECT_EQ(deployment_.calls().last().stopReasons, QList<quint64>{LoopbackDeployment::StopRingingBusy});
    // Bob's mark still dates from before the answered call, so this shows that Carol's attempt did
    // not end his talk with Alice.
    EXPECT_FALSE(bob.reached(CallState::NoConnection, bobMark));

    // Waits with the event loop running, so the talk lasts at least the 300 ms that the duration
    // check requires.
    QTest::qWait(kRecordsTalkMs);
    // Marks are renewed before each hang-up and each new call; with the old ones, an end reported
    // for a previous call could satisfy the wait.
    aliceMark = alice.lastState();
    bobMark = bob.lastState();
    alice_.onCore([&] { alice.controller->hangup(aliceChat); });
    ASSERT_TRUE(bothReached(CallState::NoConnection, alice, aliceMark, bob, bobMark));

    // Refused by Bob.
    aliceMark = alice.lastState();
    bobMark = bob.lastState();
    const qint64 refused = call(alice_, aliceChat, bob);
    ASSERT_NE(refused, 0);
    bob_.onCore([&] { bob.controller->rejectVoiceCall(bobChat); });
    ASSERT_TRUE(bothReached(CallState::NoConnection, alice, aliceMark, bob, bobMark));

    // Missed: Alice gives up while it rings at Bob's.
    aliceMark = alice.lastState();
    bobMark = bob.lastState();
    const qint64 missed = call(alice_, aliceChat, bob);
    ASSERT_NE(missed, 0);
    // call() returns once it rings at Bob's, which does not show that Alice's side has reported
    // Outgoing. Waiting for that makes her hang-up act on an outgoing call.
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice.reached(CallState::Outgoing, aliceMark); }, kRecordsStepMs));
    alice_.onCore([&] { alice.controller->hangup(aliceChat); });
    ASSERT_TRUE(bothReached(CallState::NoConnection, alice, aliceMark, bob, bobMark));

    // One expected record. A chatId of 0 means the chat is not compared, and talked selects
    // between a duration within limits and one of exactly 0.
    struct Expected
    {
        const char* what;
        RecordsSide* at;
        qint64 callId;
        qint64 chatId;
        bool incoming;
        int result;
        bool talked;
    };
    // The two sides may hold different results for one call: the answered one is 1 at the caller
    // and 0 at the callee. Busy and missed are 2 and 3 at the callers but both 5 at Bob's, so
    // there the missed count is what tells them apart.
    const Expected table[] = {
        {"answered, caller", &alice, answered, aliceChat, false, 1, true},
        {"answered, callee", &bob, answered, bobChat, true, 0, true},
        {"busy, caller", &carol, busy, carolChat, false, 2, false},
        {"busy, callee", &bob, busy, 0, true, 5, false},
        {"refused, caller", &alice, refused, aliceChat, false, 4, false},
        {"refused, callee", &bob, refused, bobChat, true, 4, false},
        {"missed, caller", &alice, missed, aliceChat, false, 3, false},
        {"missed, callee", &bob, missed, bobChat, true, 5, false},
    };
    for (const Expected& row : table) {
        SCOPED_TRACE(row.what);
        // Each poll overwrites this, so the checks after the wait look at the last record read,
        // even when the wait ran out.
        utility::optional<CoreApi::CallRecordEntity> record;
        // The callee's record is linked to the caller's call service message
        // once it arrived; the caller's to the one it posted.
        EXPECT_TRUE(deploymentWaitUntil(
            [&] { return (record = row.at->record(row.callId)) && record->messageId != 0; }, kRecordsStepMs));
        // Stops the test before the dereferences below if no record was found.
        ASSERT_TRUE(record.has_value());
        EXPECT_NE(record->messageId, 0);
        if (row.chatId != 0) {
            EXPECT_EQ(record->chatId, row.chatId);
        }
        EXPECT_EQ(record->isIncoming, row.incoming);
        EXPECT_EQ(record->callResult, row.result);
        if (row.talked) {
            // Durations are in milliseconds: an answered call must give at least 300 and less than
            // 20000.
            EXPECT_GE(record->duration, kRecordsTalkMs);
            EXPECT_LT(record->duration, kRecordsStepMs);
        } else {
            EXPECT_EQ(record->duration, 0);
        }
    }
    // Only the missed call counts at Bob's; the busy one does not.
    ASSERT_GT(bob.missed.count(), 0);
    // The signal carries a total, so the latest report counts: 1 after four calls to Bob.
    EXPECT_EQ(bob.missed.at(bob.missed.count() - 1).value(0).toInt(), 1);
    EXPECT_EQ(alice.missed.count(), 0);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eCallRecordsTest, TheCallersChatKeepsOneEntryOfAnAnsweredCallAcrossHerRestart)
{
    const qint64 aliceChat = chatWith(alice_, bob_);
    ASSERT_GT(aliceChat, 0);
    // This reference outlives forget(alice_) below, which destroys Alice's side alone.
    RecordsSide& bob = side(bob_);
    qint64 answered = 0;
    {
        // The reference to Alice's side is confined to this block because that side is destroyed
        // before her core restarts.
        RecordsSide& alice = side(alice_);
        int aliceMark = alice.lastState();
        int bobMark = bob.lastState();
        answered = call(alice_, aliceChat, bob);
        ASSERT_NE(answered, 0);
        const qint64 bobChat = bob.incoming.at(bob.incoming.count() - 1).value(0).toLongLong();
        bob_.onCore([&] { bob.controller->acceptVoiceCall(bobChat); });
        ASSERT_TRUE(bothReached(CallState::Established, alice, aliceMark, bob, bobMark));
        aliceMark = alice.lastState();
        bobMark = bob.lastState();
        alice_.onCore([&] { alice.controller->hangup(aliceChat); });
        ASSERT_TRUE(bothReached(CallState::NoConnection, alice, aliceMark, bob, bobMark));
    }
    utility::optional<CoreApi::CallRecordEntity> atBob;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (atBob = bob.record(answered)) && atBob->messageId != 0; },
                                    kRecordsStepMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return callEntries(alice_, aliceChat, answered).size() == 1; },
                                    kRecordsStepMs));
    // The local id of the one entry before the restart; the checks at the end require this same
    // message, not merely a single one.
    const qint64 posted = callEntries(alice_, aliceChat, answered).value(0);

    // The E2eClient object stays the same across the restart, so without this side() would return
    // the old side with the previous core's controller.
    forget(alice_);
    alice_.stopCore();
    ASSERT_TRUE(alice_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.online(); }, kRecordsSignInMs));
    // The chat opened again: its last page and the one at its first unread,
    // read as the desktop reads them.
    const auto chats = alice_.core->chatsManager();
    std::atomic<int> pages{0};
    const struct
    {
        CoreApi::RelativeMessageType kind;
        int offset;
    } reads[] = {{CoreApi::RelativeMessageType::LastMessage, 0}, {CoreApi::RelativeMessageType::FirstUnreadMessage, -25}};
    for (const auto& read : reads) {
        alice_.onCore([&] {
            chats->requestChatMessagesFromMessageV5(
                int(read.kind), aliceChat, read.kind, 0, read.offset, 50,
                ChatMessagesResultDelegateV4::inPlace(chats.get(), [&pages](const CoreApi::MessagesIdsResultV2&) { ++pages; }));
        });
    }
    // Both pages must be answered before the entries are counted, since a duplicate could come in
    // with either of them.
    ASSERT_TRUE(deploymentWaitUntil([&] { return pages.load() == 2; }, kRecordsStepMs));
    // Comparing with the whole list catches a second entry as well as one that replaced the first
    // under a new id.
    EXPECT_EQ(callEntries(alice_, aliceChat, answered), QList<qint64>{posted});
    // Makes a new side on the restarted core, so the record is read through that core's call
    // model.
    const utility::optional<CoreApi::CallRecordEntity> atAlice = side(alice_).record(answered);
    ASSERT_TRUE(atAlice);
    EXPECT_EQ(atAlice->messageId, posted);
    // Bob's record must still point to the message it was linked to before Alice restarted.
    EXPECT_EQ(bob.record(answered)->messageId, atBob->messageId);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

}  // namespace
