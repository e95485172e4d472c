/*
 * Drives a CallController against fake models, a hand-moved clock and a recording priority
 * control, and checks what it passes to the model, which network holds it signals and which states
 * it reports. Each test gets its own fixture, which initializes the fakes, then the controller,
 * and then turns the emitted signals into lines of text. Tests act from two sides: they call the
 * controller as a client would, and they emit the model's signals as if a call had progressed.
 * Going online or offline runs through the state dispatcher, and waiting is done by advancing the
 * clock, so the ten second offline limit is checked to the millisecond without real delay.
 */
#include "core/controllers/callcontroller/callcontroller.h"

#include "core/controllers/callcontroller/threadprioritycontrol.h"
#include "core/controllers/statedispatcher.h"
#include "support/fakecallmodel.h"
#include "support/fakechatinfo.h"
#include "support/fakechatsmodel.h"
#include "support/fakecontactsmodel.h"
#include "support/fakenetworkmanager.h"
#include "support/fakeusermessagesmodel.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

namespace {

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;
using CoreApi::CallState2;
using CoreApi::StartNewCallResult;

constexpr qint64 kChat = 42;
constexpr qint64 kGroupChat = 43;
constexpr qint64 kContact = 7;
// The contacts fake gives these 32 bytes for contact 7, and the online start test expects them
// again as the CallEndPoint that reaches the model.
const QByteArray kPeerHash(32, '\x5a');

// Chat 42 is a single chat with contact 7, chat 43 a group chat (server id 900).
class CallChats : public FakeChatsModel
{
public:
    // Returns 0 for success and 1 for failure, like the two lookups below. The output is written
    // either way, so the return code has to be checked first: chat 99 gives 1 although ids holds
    // contact 7.
    int getChatMembersList(qint64 chatId, QList<qint64>& ids) override
    {
        ids = {kContact};
        return chatId == kChat || chatId == kGroupChat ? 0 : 1;
    }
    int getChatType(qint64 chatId, int& type, CoreApi::ChatProperties&) override
    {
        type = chatId == kGroupChat ? 1 : 0;
        return chatId == kChat || chatId == kGroupChat ? 0 : 1;
    }
    // Group chat 43 fails here although the two lookups above accept it, because it has no single
    // peer.
    int getSingleChatPeerId(qint64 chatId, qint64& contactId) override
    {
        contactId = kContact;
        return chatId == kChat ? 0 : 1;
    }
};

class CallContacts : public FakeContactsModel
{
public:
    QByteArray getHashByContactId(qint64 contactId) override { return contactId == kContact ? kPeerHash : QByteArray(); }
};

class CallChatInfo : public FakeChatInfo
{
public:
    // The two lookups are inverses for the group chat, 43 to 900 and back. Other ids give 0, which
    // marks a chat without a server id.
    qint64 getChatIdOnServer(qint64 chatId) override { return chatId == kGroupChat ? 900 : 0; }
    qint64 getGroupChatId(qint64 serverId) override { return serverId == 900 ? kGroupChat : 0; }
};

// Records the actions that reach the model; a started call is live until it
// is hung up.
class RecordingCallModel : public FakeCallModel
{
public:
    // The list keeps order and duplicates, so a call started twice shows in its size, while the
    // set holds the chat once.
    void startNewVoiceCall(ChatId chatId, CallEndPoint endPoint) override
    {
        starts << qMakePair(chatId, endPoint);
        live << chatId;
    }
    void acceptVoiceCall(ChatId chatId) override { accepts << chatId; }
    void rejectVoiceCall(ChatId chatId) override { rejects << chatId; }
    void hangup(ChatId chatId) override
    {
        hangups << chatId;
        live.remove(chatId);
    }
    // Answers from the set that hangup() empties. A reject leaves the set alone, so a started chat
    // still counts as active after rejectVoiceCall().
    bool checkCallStillActive(ChatId chatId) override { return live.contains(chatId); }

    QList<QPair<ChatId, CallEndPoint>> starts;
    QList<ChatId> accepts, rejects, hangups;
    QSet<ChatId> live;
};

// Keeps the requested priorities in order and changes no real thread, so a test can compare a
// whole sequence of raising and restoring.
class RecordingPriority : public ThreadPriorityControl
{
public:
    void setPriority(QThread::Priority priority) override { priorities << priority; }
    QList<QThread::Priority> priorities;
};

class CallControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list type is spelled out because the elements are pointers to different classes,
        // from which no common type could be deduced.
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher_.get(), model_.get(), chats_.get(),
                                                                       messages_.get(), contacts_.get(), network_.get()})
            c->initialize();
        // The first four arguments are null, so the paths tested here have to work without them.
        // The contacts fake fills two parameters and answers for both.
        controller_ = std::make_shared<CoreApi::CallController>(nullptr, nullptr, nullptr, nullptr, dispatcher_, model_,
                                                                chats_, messages_, contacts_, contacts_, chatInfo_,
                                                                network_, priority_, clock_.source());
        ASSERT_TRUE(controller_->initialize());
        // Holds and releases share one list, so tests check their order as well as their number.
        QObject::connect(network_.get(), &NetworkManagerInterface::sigNeedHoldCurrentNetwork,
                         [this](const QString& tag) { network_log_ << QStringLiteral("hold ") + tag; });
        QObject::connect(network_.get(), &NetworkManagerInterface::sigCanSwitchCurrentNetwork,
                         [this](const QString& tag) { network_log_ << QStringLiteral("release ") + tag; });
        // Connected without a context object, the lambdas run directly when the signal is emitted,
        // so no event loop is needed to fill the logs.
        QObject::connect(controller_.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged,
                         [this](qlonglong chat, CallState prev, CallState next, CalledPartyReturnCode code) {
                             states_ << QStringLiteral("%1 %2>%3 %4")
                                            .arg(chat)
                                            .arg(CoreApi::toString(prev), CoreApi::toString(next),
                                                 CoreApi::toString(code));
                         });
        // Direction and previous state are left out of the text, so a wrong value in either would
        // not fail a test of this fixture.
        QObject::connect(controller_.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged2,
                         [this](CoreApi::CallDirection, CallState2, CallState2 next, CoreApi::CallError error,
                                qlonglong chat) {
                             states2_ << QStringLiteral("%1 %2 %3")
                                             .arg(chat)
                                             .arg(CoreApi::toString(next), CoreApi::toString(error));
                         });
    }
    // Runs after a failed assertion too, and before the members are destroyed, so the controller
    // shuts down while its fakes still exist.
    void TearDown() override { controller_->deInitialize(); }

    // Turns each answer into text such as "42 Ok". A repeated answer becomes a second entry, which
    // the comparisons with one-element lists would catch.
    CoreApi::StartNewCallDelegate recordingDelegate(QStringList& into)
    {
        return CoreApi::StartNewCallDelegate::direct([&into](qint64 chat, StartNewCallResult result) {
            into << QStringLiteral("%1 %2").arg(chat).arg(CoreApi::toString(result));
        });
    }

    ManualCallClock clock_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<RecordingCallModel> model_ = std::make_shared<RecordingCallModel>();
    std::shared_ptr<CallChats> chats_ = std::make_shared<CallChats>();
    std::shared_ptr<FakeUserMessagesModel> messages_ = std::make_shared<FakeUserMessagesModel>();
    std::shared_ptr<CallContacts> contacts_ = std::make_shared<CallContacts>();
    std::shared_ptr<CallChatInfo> chatInfo_ = std::make_shared<CallChatInfo>();
    std::shared_ptr<FakeNetworkManager> network_ = std::make_shared<FakeNetworkManager>();
    std::shared_ptr<RecordingPriority> priority_ = std::make_shared<RecordingPriority>();
    std::shared_ptr<CoreApi::CallController> controller_;
    QStringList network_log_, states_, states2_;
};

TEST_F(CallControllerTest, AStartInAnUnknownChatIsRefusedAndReleasesWhatItTook)
{
    QStringList answers;
    // Chat 99 fails in all lookups of CallChats, so there is no peer to call.
    controller_->startNewVoiceCall(99, recordingDelegate(answers));

    EXPECT_EQ(answers, QStringList{"99 Undefined"});
    EXPECT_EQ(states2_, QStringList{"99 RingingFailed UnknownError"});
    // The hold and the raised priority are taken even for a start that is then refused, so the
    // refusal has to undo both.
    EXPECT_EQ(network_log_, (QStringList{"hold calls_99", "release calls_99"}));
    EXPECT_EQ(priority_->priorities, (QList<QThread::Priority>{QThread::HighestPriority, QThread::NormalPriority}));
    EXPECT_TRUE(model_->starts.isEmpty());
}

TEST_F(CallControllerTest, AStartOnlineHoldsTheNetworkAndRaisesThePriority)
{
    dispatcher_->setOnlineState(true);
    QStringList answers;
    controller_->startNewVoiceCall(kChat, recordingDelegate(answers));

    ASSERT_EQ(model_->starts.size(), 1);
    EXPECT_EQ(model_->starts[0].first, kChat);
    EXPECT_EQ(model_->starts[0].second, CallEndPoint(kPeerHash));
    EXPECT_EQ(network_log_, QStringList{"hold calls_42"});
    EXPECT_EQ(priority_->priorities, QList<QThread::Priority>{QThread::HighestPriority});

    // The result is emitted twice, but the delegate may answer once: the list must hold a single
    // "42 Ok".
    emit model_->callbackStartNewVoiceCallResult(kChat, StartNewCallResult::Ok);
    emit model_->callbackStartNewVoiceCallResult(kChat, StartNewCallResult::Ok);
    EXPECT_EQ(answers, QStringList{"42 Ok"});

    // Each way out of the call gives back the hold and the priority.
    const std::function<void()> endings[] = {
        [&] { emit model_->callbackStateVoiceChanged(kChat, CallState::Established, CallState::NoConnection,
                                                     CalledPartyReturnCode::NoError); },
        [&] { controller_->hangup(kChat); },
        [&] { controller_->rejectVoiceCall(kChat); },
    };
    // The endings run in turn on the same controller, so hangup and reject come after the call has
    // already ended. Each is still expected to release once and restore the priority once, and
    // clearing both logs keeps the rounds apart.
    for (const auto& end : endings) {
        network_log_.clear();
        priority_->priorities.clear();
        end();
        EXPECT_EQ(network_log_, QStringList{"release calls_42"});
        EXPECT_EQ(priority_->priorities, QList<QThread::Priority>{QThread::NormalPriority});
    }
}

TEST_F(CallControllerTest, AStartWaitsForTheNetwork)
{
    QStringList answers;
    controller_->startNewVoiceCall(kChat, recordingDelegate(answers));
    EXPECT_TRUE(model_->starts.isEmpty());
    // Three seconds lie within the ten second limit, so going online still starts the call.
    clock_.advance(3000);
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(model_->starts.size(), 1);
    // Now 23 seconds after the start. The offline limit must no longer apply to a call that was
    // handed over, so there is neither a second start nor an error.
    clock_.advance(20000);
    EXPECT_EQ(model_->starts.size(), 1);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(states_.isEmpty());
}

TEST_F(CallControllerTest, AStartOfflineForTenSecondsFailsOnce)
{
    QStringList answers;
    controller_->startNewVoiceCall(kChat, recordingDelegate(answers));
    // The limit falls exactly on 10000 ms: nothing at 9999, the failure one millisecond later. The
    // further 20000 ms show that it is not repeated.
    clock_.advance(9999);
    EXPECT_TRUE(answers.isEmpty());
    clock_.advance(1);
    clock_.advance(20000);

    EXPECT_EQ(answers, QStringList{"42 NetworkError"});
    EXPECT_EQ(states_, QStringList{"42 NoConnection>NoConnection NetworkError"});
    EXPECT_EQ(states2_, QStringList{"42 RingingFailed NetworkError"});
    EXPECT_EQ(network_log_, (QStringList{"hold calls_42", "release calls_42"}));
    // A start that has failed must not come back when the network does.
    dispatcher_->setOnlineState(true);
    EXPECT_TRUE(model_->starts.isEmpty());
}

TEST_F(CallControllerTest, ASecondStartReplacesTheWaitingOne)
{
    QStringList first, second;
    controller_->startNewVoiceCall(kChat, recordingDelegate(first));
    // Still offline, so this start displaces the first one, whose delegate gets Undefined at once
    // instead of being left without an answer.
    controller_->startNewVoiceCall(kChat, recordingDelegate(second));
    EXPECT_EQ(first, QStringList{"42 Undefined"});
    dispatcher_->setOnlineState(true);
    ASSERT_EQ(model_->starts.size(), 1);
    emit model_->callbackStartNewVoiceCallResult(kChat, StartNewCallResult::Ok);
    EXPECT_EQ(first, QStringList{"42 Undefined"});
    EXPECT_EQ(second, QStringList{"42 Ok"});
}

TEST_F(CallControllerTest, AHangUpDuringTheOfflineWaitEndsIt)
{
    QStringList answers;
    controller_->startNewVoiceCall(kChat, recordingDelegate(answers));
    clock_.advance(1000);
    controller_->hangup(kChat);

    // The two signals describe the same hang-up differently: NetworkError in the first, CallEnded
    // with NoError in the second.
    EXPECT_EQ(states_, QStringList{"42 NoConnection>NoConnection NetworkError"});
    EXPECT_EQ(states2_, QStringList{"42 CallEnded NoError"});
    EXPECT_EQ(network_log_, (QStringList{"hold calls_42", "release calls_42"}));
    EXPECT_EQ(priority_->priorities.last(), QThread::NormalPriority);
    clock_.advance(20000);
    // The hang-up leaves the delegate unanswered, and at 21 seconds the offline limit must not
    // answer it either.
    EXPECT_TRUE(answers.isEmpty());
    dispatcher_->setOnlineState(true);
    EXPECT_TRUE(model_->starts.isEmpty());
}

TEST_F(CallControllerTest, GoingOfflineEndsTheGroupCallsOnce)
{
    dispatcher_->setOnlineState(true);
    emit model_->callbackWeAreGroupCallInitiator(5, QDateTime::currentDateTimeUtc());
    emit model_->callbackWeAreGroupCallInitiator(6, QDateTime::currentDateTimeUtc());
    QList<qlonglong> ended;
    QObject::connect(controller_.get(), &CoreApi::CallsGeneratedInterface::callbackGroupCallEnded,
                     [&](qlonglong chat) { ended << chat; });

    dispatcher_->setOnlineState(false);
    // The order in which the group calls end is not part of the check, so it is evened out before
    // comparing.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (QList<qlonglong>{5, 6}));
    // Another change that leaves the Online bit alone runs nothing again.
    dispatcher_->setRingingState(true);
    EXPECT_EQ(ended.size(), 2);
}

TEST_F(CallControllerTest, StateTwoChangesOfGroupChatsAreNotPassedOn)
{
    // Chat 43 has a server id, chats 42 and 0 have none. The last element is written as qint64(0)
    // because the loop needs one type for the whole list.
    for (qint64 chat : {kGroupChat, kChat, qint64(0)})
        emit model_->callbackStateVoiceChanged2(CoreApi::CallDirection::Outgoing, CallState2::Connecting,
                                                CallState2::Ringing, CoreApi::CallError::NoError, chat);
    // Chat 0 has to get through, since calls from callers without a chat are reported under it.
    EXPECT_EQ(states2_, (QStringList{"42 Ringing NoError", "0 Ringing NoError"}));
}

}  // namespace
