// The call controller's incoming calls and group calls against scripted
// models: the caller found or fetched, the chat opened, the call registered
// and announced one loop turn later; the group calls in progress and their
// members as contact ids.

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

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;
using CoreApi::CallState2;

// The chat id and the server's id of the same group differ, so an expected line shows which one
// was used: the model rings group calls with 900, while the controller must report chat 43.
constexpr qint64 kIncomingGroupChat = 43;
constexpr qint64 kIncomingGroupServerId = 900;
// Each hash is 32 bytes of one repeated value, so its first two bytes are enough to tell the
// callers apart in a log line.
const QByteArray kAliceHash(32, '\x11');
const QByteArray kBobHash(32, '\x22');
const QByteArray kCarolHash(32, '\x33');

// Turns the first two bytes into four hex digits: kAliceHash becomes "1111" and kBobHash "2222",
// the form the expected action lines use.
QByteArray incomingShort(const QByteArray& hash) { return hash.left(2).toHex(); }

// Calls live by their caller; a cached call is bound to its chat.
class IncomingCallModel : public FakeCallModel
{
public:
    // Only makes the call live; nothing is emitted here. The fixture's ring() calls this and then
    // emits the signal.
    void ring(const QByteArray& hash, CallId callId) { live.insert(hash, callId); }
    void drop(const QByteArray& hash) { live.remove(hash); }

    // The action is recorded before cacheAnswer is looked at, so a refused call leaves its line
    // too, but only an accepted one gets bound to the chat. The call id is written in hex without
    // a prefix: chat 42 and id 0x55 give "cache 42 55".
    bool cacheIncomingCall(ChatId chatId, CallId callId, CallEndPoint endPoint) override
    {
        actions << QStringLiteral("cache %1 %2").arg(chatId).arg(callId, 0, 16);
        if (!cacheAnswer)
            return false;
        bound.insert(chatId, endPoint);
        return true;
    }
    // An outgoing call is live at once under call id 1 and leaves no line in actions, so a test
    // that starts one can still compare the whole list with what a later incoming call caused.
    void startNewVoiceCall(ChatId chatId, CallEndPoint endPoint) override
    {
        bound.insert(chatId, endPoint);
        live.insert(endPoint.loginHash(), 1);
    }
    // A single call is active as long as its caller's hash is in live. Group calls share the one
    // groupLive flag, whichever group the end point names.
    bool checkCallActiveByEndPoint(CallEndPoint endPoint) override
    {
        return endPoint.isSingleUserCall() ? live.contains(endPoint.loginHash()) : groupLive;
    }
    // A call that rings but was never bound to the chat does not count as active here. After
    // drop() the binding stays, and it is the missing entry in live that makes this false.
    bool checkCallStillActive(ChatId chatId) override
    {
        return bound.contains(chatId) && checkCallActiveByEndPoint(bound.value(chatId));
    }
    // The call id is compared for single calls only; for a group call being active is enough. The
    // first check also ensures that the hash is in live, so the lookup below never compares
    // against a default id.
    bool checkCallStillActiveByCallId(ChatId chatId, CallId callId) override
    {
        if (!checkCallStillActive(chatId))
            return false;
        const CallEndPoint endPoint = bound.value(chatId);
        return !endPoint.isSingleUserCall() || live.value(endPoint.loginHash()) == callId;
    }
    // Written as "turn away" with its code, apart from the plain "reject" below, so a test can
    // tell which of the two ways the controller chose. Both end the call in live.
    void rejectPeerIncomingConnection(CallEndPoint endPoint, CalledPartyReturnCode code) override
    {
        actions << QStringLiteral("turn away %1 %2").arg(QString::fromLatin1(incomingShort(endPoint.loginHash())),
                                                          CoreApi::toString(code));
        live.remove(endPoint.loginHash());
    }
    void rejectVoiceCallByCallEndPoint(CallEndPoint endPoint) override
    {
        actions << QStringLiteral("reject %1").arg(QString::fromLatin1(incomingShort(endPoint.loginHash())));
        live.remove(endPoint.loginHash());
    }
    void acceptVoiceCall(ChatId chatId) override { actions << QStringLiteral("accept %1").arg(chatId); }
    // Only records the request. The answer comes when the test emits
    // callbackGroupCallActiveMembers, which lets it look at the state in between.
    void getGroupCallMembers(qlonglong chatId) override { actions << QStringLiteral("members %1").arg(chatId); }
    bool updateActiveCallMessageId(qlonglong chatId, qlonglong messageId) override
    {
        actions << QStringLiteral("message %1 %2").arg(chatId).arg(messageId);
        return true;
    }

    // Login hash of the caller to call id; a hash being present is what makes its call active.
    QHash<QByteArray, CallId> live;
    // Entries are added or replaced but not removed, so a binding alone says nothing about whether
    // the call still runs.
    QHash<ChatId, CallEndPoint> bound;
    bool groupLive = true;
    bool cacheAnswer = true;
    // The calls that reached the model, in order, for comparison as a whole list.
    QStringList actions;
};

// Known contacts by login hash; fetches wait until the test answers them.
class IncomingContacts : public FakeContactsModel
{
public:
    // Keeps the callback of a pending fetch, so the test decides when, and after which other
    // events, the result arrives.
    struct Fetch
    {
        QByteArray hash;
        std::function<void(utility::optional<qint64>)> onResult;
        bool keepHidden = false;
    };

    // An empty result means the hash is not known locally, which is the case that makes the
    // controller start a fetch.
    utility::optional<qint64> findContactIdByHash(const ContactHashFilter& filter) override
    {
        if (!known.contains(filter.hash))
            return {};
        return known.value(filter.hash);
    }
    // The return value 0 reports success; the answer itself is in isBlocked.
    int isContactBlocked(qint64 contactId, bool& isBlocked) override
    {
        isBlocked = blocked.contains(contactId);
        return 0;
    }
    // Never runs onResult itself. The fetch stays pending until answerFetch().
    void getContactIdByHashWithCallback(const QByteArray& hash, std::function<void(utility::optional<qint64>)> onResult,
                                        bool keepHidden) override
    {
        fetches << Fetch{hash, std::move(onResult), keepHidden};
    }
    // Gives 0 for a hash that has no entry in fallbackIds.
    qint64 getContactIdByHash(const QByteArray& hash) override { return fallbackIds.value(hash); }

    // Answers the oldest fetch with what the server knows of its hash.
    void answerFetch()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so tests that care
        // check the size of fetches first.
        ASSERT_FALSE(fetches.isEmpty());
        // The fetch leaves the list before its callback runs, because the callback may append the
        // next one. In the member list test, answering Carol leaves exactly one entry, Bob's.
        const Fetch fetch = fetches.takeFirst();
        answered << fetch.hash;
        if (fetched.contains(fetch.hash))
            fetch.onResult(fetched.value(fetch.hash));
        else
            fetch.onResult({});
    }

    // Contacts found at once, without a fetch.
    QHash<QByteArray, qint64> known;
    QSet<qint64> blocked;
    // What a fetch will deliver. Answering does not copy an entry into known, so the same hash is
    // fetched again the next time it rings.
    QHash<QByteArray, qint64> fetched;
    QHash<QByteArray, qint64> fallbackIds;
    QList<Fetch> fetches;
    QByteArrayList answered;
};

// Single chats by contact; opening one that does not exist makes it.
class IncomingChats : public FakeChatsModel
{
public:
    // Every request is recorded in opened, refused ones too. A refusal hands the delegate chat id
    // 0 and creates no chat.
    void requestOpenSingleChatV2(qint64 contactId, OpenSingleChatResultDelegate delegate) override
    {
        opened << contactId;
        if (openResult != CoreApi::OpenSingleChatOk) {
            delegate(openResult, 0);
            return;
        }
        // A contact keeps the chat it already has. New chats are numbered from 600 upwards, so
        // nextChatId - 1 is the one made last.
        if (!singleChats.contains(contactId))
            singleChats.insert(contactId, nextChatId++);
        delegate(CoreApi::OpenSingleChatOk, singleChats.value(contactId));
    }
    // Returns 0 when the contact has a chat; otherwise 1, with chatId set to 0.
    int getSingleChatId(qint64 contactId, qint64& chatId) override
    {
        chatId = singleChats.value(contactId);
        return singleChats.contains(contactId) ? 0 : 1;
    }
    int getChatType(qint64 chatId, int& type, CoreApi::ChatProperties&) override
    {
        type = chatId == kIncomingGroupChat ? 1 : 0;
        return 0;
    }
    int getChatMembersList(qint64, QList<qint64>&) override { return 0; }
    // Searches the contact-to-chat map backwards. When no contact has the chat, it returns 1 and
    // leaves contactId as it was.
    int getSingleChatPeerId(qint64 chatId, qint64& contactId) override
    {
        for (auto it = singleChats.constBegin(); it != singleChats.constEnd(); ++it) {
            if (it.value() == chatId) {
                contactId = it.key();
                return 0;
            }
        }
        return 1;
    }
    // The fixed id 777 is what must come back in the model's "message 43 777" line.
    int addChatConferenceCallStartedMessage(qint64, qint64& messageId) override
    {
        messageId = 777;
        return 0;
    }

    QHash<qint64, qint64> singleChats;
    QList<qint64> opened;
    CoreApi::OpenSingleChatResult openResult = CoreApi::OpenSingleChatOk;
    qint64 nextChatId = 600;
};

// Adds the lookup from contact id to hash, which the busy test fills before it starts an outgoing
// call. A contact without an entry gives an empty hash.
class IncomingContactsById : public IncomingContacts
{
public:
    QByteArray getHashByContactId(qint64 contactId) override { return hashes.value(contactId); }
    QHash<qint64, QByteArray> hashes;
};

// Remembers the requested priority instead of changing the thread's. InheritPriority stands for no
// request so far.
class IncomingPriority : public ThreadPriorityControl
{
public:
    void setPriority(QThread::Priority priority) override { last = priority; }
    QThread::Priority last = QThread::InheritPriority;
};

// Builds a fresh controller on fresh fakes for each test. What happens is read from three lists:
// log_ for the controller's signals, holds_ for its network requests and the model's actions for
// the calls it makes there. Tests drive the event loop by hand with turn(), so they can state in
// which turn something happens.
class CallControllerIncomingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The group has to be known before any call arrives, since its server id 900 is translated
        // to chat 43 through this entry.
        chatInfo_->addChat(kIncomingGroupChat, 1, kIncomingGroupServerId);
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher_.get(), model_.get(), chats_.get(),
                                                                       messages_.get(), contacts_.get(), network_.get()})
            c->initialize();
        // contacts_ is passed twice because one fake fills two of the constructor's parameters.
        controller_ = std::make_shared<CoreApi::CallController>(nullptr, nullptr, nullptr, nullptr, dispatcher_, model_,
                                                                chats_, messages_, contacts_, contacts_, chatInfo_,
                                                                network_, priority_, clock_.source());
        // A fatal failure in SetUp keeps the test body from running, though TearDown still does.
        ASSERT_TRUE(controller_->initialize());
        dispatcher_->setOnlineState(true);
        QObject::connect(network_.get(), &NetworkManagerInterface::sigNeedHoldCurrentNetwork,
                         [this](const QString& tag) { holds_ << QStringLiteral("hold ") + tag; });
        QObject::connect(network_.get(), &NetworkManagerInterface::sigCanSwitchCurrentNetwork,
                         [this](const QString& tag) { holds_ << QStringLiteral("release ") + tag; });
        auto* c = controller_.get();
        // Both state signals go into the same list, told apart by "state" and "s2", so their order
        // relative to each other can be checked. The chat is filled in by its own arg() and the
        // strings together in one, so no inserted text is taken for a placeholder.
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged,
                         [this](qlonglong chat, CallState prev, CallState next, CalledPartyReturnCode code) {
                             log_ << QStringLiteral("state %1 %2>%3 %4")
                                         .arg(chat)
                                         .arg(CoreApi::toString(prev), CoreApi::toString(next), CoreApi::toString(code));
                         });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged2,
                         [this](CoreApi::CallDirection, CallState2 prev, CallState2 next, CoreApi::CallError error,
                                qlonglong chat) {
                             log_ << QStringLiteral("s2 %1 %2>%3 %4")
                                         .arg(chat)
                                         .arg(CoreApi::toString(prev), CoreApi::toString(next),
                                              CoreApi::toString(error));
                         });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackIncomingCall,
                         [this](qlonglong chat) { log_ << QStringLiteral("incoming %1").arg(chat); });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackIncomingCallViaPush,
                         [this](qlonglong chat) { log_ << QStringLiteral("via push %1").arg(chat); });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackGroupCallStarted,
                         [this](qlonglong chat) { log_ << QStringLiteral("started %1").arg(chat); });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackGroupCallEnded,
                         [this](qlonglong chat) { log_ << QStringLiteral("ended %1").arg(chat); });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackGroupCallMemberConnected,
                         [this](qlonglong chat, qlonglong contact) {
                             log_ << QStringLiteral("connected %1 %2").arg(chat).arg(contact);
                         });
        QObject::connect(c, &CoreApi::CallsGeneratedInterface::callbackGroupCallMemberDisconnected,
                         [this](qlonglong chat, qlonglong contact) {
                             log_ << QStringLiteral("disconnected %1 %2").arg(chat).arg(contact);
                         });
    }
    // Events still posted after deInitialize() are delivered now, while the fakes and lists they
    // may reach still exist.
    void TearDown() override
    {
        controller_->deInitialize();
        QCoreApplication::sendPostedEvents();
    }

    // One turn of this thread's event loop: what was posted before it runs,
    // what it posts waits for the next.
    static void turn() { QCoreApplication::sendPostedEvents(); }
    static void turns(int count)
    {
        for (int i = 0; i < count; ++i)
            turn();
    }

    // The call becomes live before the signal is emitted, so a check made while handling the
    // signal already finds it active.
    void ring(const QByteArray& hash, CallId callId)
    {
        model_->ring(hash, callId);
        emit model_->callbackIncomingCall(CallEndPoint(hash), callId, QDateTime::currentDateTimeUtc());
    }
    // Turns until the line is logged (at most ten); false when it never is.
    bool turnUntilLogged(const QString& line)
    {
        // Stops right after the turn that logged the line, so the caller can still check what that
        // turn did not yet do. The limit of ten keeps a missing line from looping forever.
        for (int i = 0; i < 10 && !log_.contains(line); ++i)
            turn();
        return log_.contains(line);
    }

    // Looks the slots up by name, so the push tests skip themselves when the controller lacks
    // them. Signatures have to be in Qt's normalized form, without a space after the comma.
    bool pushSlotsBuilt() const
    {
        return controller_->metaObject()->indexOfSlot("notifyAboutCallPush(QString)") >= 0
               && controller_->metaObject()->indexOfSlot("notifyAboutCallPush2(QString,QString)") >= 0;
    }

    // Declared before controller_, which is given its source, and therefore destroyed after it.
    ManualCallClock clock_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<IncomingCallModel> model_ = std::make_shared<IncomingCallModel>();
    std::shared_ptr<IncomingChats> chats_ = std::make_shared<IncomingChats>();
    std::shared_ptr<FakeUserMessagesModel> messages_ = std::make_shared<FakeUserMessagesModel>();
    std::shared_ptr<IncomingContactsById> contacts_ = std::make_shared<IncomingContactsById>();
    std::shared_ptr<FakeChatInfo> chatInfo_ = std::make_shared<FakeChatInfo>();
    std::shared_ptr<FakeNetworkManager> network_ = std::make_shared<FakeNetworkManager>();
    std::shared_ptr<IncomingPriority> priority_ = std::make_shared<IncomingPriority>();
    std::shared_ptr<CoreApi::CallController> controller_;
    QStringList log_, holds_;
};

TEST_F(CallControllerIncomingTest, AKnownCallerRingsInOrderAndIsAnnouncedOneTurnLater)
{
    contacts_->known.insert(kAliceHash, 7);
    chats_->singleChats.insert(7, 42);
    ring(kAliceHash, 0x55);

    // The loop stops in the turn that reports the last state. Comparing the whole log next proves
    // that "incoming 42" is not part of that turn.
    ASSERT_TRUE(turnUntilLogged("s2 42 Connecting>IncomingCall NoError"));
    // The first s2 line still carries chat 0; the chat appears from the step to Connecting on.
    EXPECT_EQ(log_, (QStringList{"state 42 NoConnection>Incoming NoError", "s2 0 NoConnection>ViaPush NoError",
                                 "s2 42 ViaPush>Connecting NoError", "s2 42 Connecting>IncomingCall NoError"}));
    EXPECT_EQ(model_->actions, QStringList{"cache 42 55"});
    EXPECT_EQ(holds_, QStringList{"hold calls_42"});
    EXPECT_EQ(priority_->last, QThread::HighestPriority);
    turn();
    // The four state lines are already there, so mid(4) is exactly what this one turn added.
    EXPECT_EQ(log_.mid(4), QStringList{"incoming 42"});
    // Further turns must not announce the call again.
    turns(3);
    EXPECT_EQ(log_.count("incoming 42"), 1);
}

TEST_F(CallControllerIncomingTest, AnUnknownCallerIsFetchedAsAHiddenContact)
{
    // The server finds the caller; or the fetch delivers nothing and the
    // caller is taken as a hidden contact known by the hash alone.
    struct Case
    {
        const char* name;
        bool serverKnows;
    };
    // Both cases run in one fixture, so the lists and maps are emptied for each round. nextChatId
    // is not reset: the first round gets chat 600, the second 601.
    for (const Case& c : {Case{"found by the server", true}, Case{"kept by hash", false}}) {
        SCOPED_TRACE(c.name);
        log_.clear();
        contacts_->fetched.clear();
        contacts_->fallbackIds.clear();
        chats_->singleChats.clear();
        if (c.serverKnows)
            contacts_->fetched.insert(kBobHash, 9);
        else
            contacts_->fallbackIds.insert(kBobHash, 9);
        ring(kBobHash, 0x77);
        turn();
        // Until the fetch is answered there is no chat, so all three states are reported for chat
        // 0.
        EXPECT_EQ(log_, (QStringList{"s2 0 NoConnection>ViaPush NoError", "s2 0 ViaPush>ConnectingUnknown NoError",
                                     "s2 0 ConnectingUnknown>FetchingUnknown NoError"}));
        ASSERT_EQ(contacts_->fetches.size(), 1);
        EXPECT_EQ(contacts_->fetches[0].hash, kBobHash);
        EXPECT_TRUE(contacts_->fetches[0].keepHidden);
        contacts_->answerFetch();
        // The chat is opened while the fetch is being answered, so nextChatId has already moved on
        // and its predecessor is the new chat.
        const qint64 chat = chats_->nextChatId - 1;
        ASSERT_TRUE(turnUntilLogged(QStringLiteral("incoming %1").arg(chat)));
        EXPECT_EQ(chats_->singleChats.value(9), chat);
        EXPECT_EQ(log_.mid(3), (QStringList{QStringLiteral("state %1 NoConnection>Incoming NoError").arg(chat),
                                            QStringLiteral("s2 %1 FetchingUnknown>IncomingCall NoError").arg(chat),
                                            QStringLiteral("incoming %1").arg(chat)}));
        // Ends this round's call; if it stayed active, the next round's caller could be turned
        // away as busy.
        controller_->hangup(chat);
    }
}

TEST_F(CallControllerIncomingTest, ABlockedCallerIsTurnedAwayUnauthorized)
{
    // The caller is a known contact, so it is the block alone that turns the call away, before a
    // chat is opened or the network held.
    contacts_->known.insert(kAliceHash, 7);
    contacts_->blocked.insert(7);
    ring(kAliceHash, 0x55);
    turns(4);
    EXPECT_EQ(model_->actions, QStringList{"turn away 1111 Unauthorized"});
    EXPECT_TRUE(log_.isEmpty());
    EXPECT_TRUE(chats_->opened.isEmpty());
    EXPECT_TRUE(holds_.isEmpty());
}

TEST_F(CallControllerIncomingTest, ACallWhileAnotherIsActiveIsTurnedAwayBusyWithoutASignal)
{
    contacts_->known.insert(kAliceHash, 7);
    contacts_->known.insert(kBobHash, 8);
    // Lets the controller get from the contact of chat 42 to the hash it needs for the outgoing
    // call.
    contacts_->hashes.insert(7, kAliceHash);
    chats_->singleChats.insert(7, 42);
    controller_->startNewVoiceCall(42, CoreApi::StartNewCallDelegate());
    // Drops the lines of the outgoing call, so that whatever is logged from here on comes from the
    // second caller.
    log_.clear();

    ring(kBobHash, 0x99);
    turns(4);
    EXPECT_EQ(model_->actions, QStringList{"turn away 2222 Busy"});
    EXPECT_TRUE(log_.isEmpty());
    EXPECT_TRUE(chats_->opened.isEmpty());
}

TEST_F(CallControllerIncomingTest, ACallThatDiesBeforeItsAnnouncementIsNotAnnounced)
{
    contacts_->known.insert(kAliceHash, 7);
    chats_->singleChats.insert(7, 42);
    ring(kAliceHash, 0x55);
    ASSERT_TRUE(turnUntilLogged("s2 42 Connecting>IncomingCall NoError"));
    // Nothing is emitted for the drop. The controller can only notice it by asking the model again
    // before it announces the call.
    model_->drop(kAliceHash);
    turns(3);
    EXPECT_FALSE(log_.contains("incoming 42"));
}

TEST_F(CallControllerIncomingTest, AChatThatCannotBeOpenedEndsTheCallAndTurnsItAway)
{
    // The caller is found by the server, but opening the chat is refused, so the call ends while
    // it still has chat 0.
    chats_->openResult = CoreApi::OpenSingleChatServerRefused;
    contacts_->fetched.insert(kBobHash, 9);
    ring(kBobHash, 0x77);
    turn();
    contacts_->answerFetch();
    ASSERT_TRUE(turnUntilLogged("s2 0 FetchingUnknown>CallEnded NoError"));
    turns(2);
    // Two more turns must not report the end a second time.
    EXPECT_EQ(log_.count("s2 0 FetchingUnknown>CallEnded NoError"), 1);
    EXPECT_EQ(model_->actions, QStringList{"reject 2222"});
    EXPECT_TRUE(holds_.isEmpty());
}

TEST_F(CallControllerIncomingTest, AnUnknownCallerGoneDuringTheFetchEndsOnceAndOpensNoChat)
{
    contacts_->fetched.insert(kBobHash, 9);
    // The caller hangs up; or the user rejects the call being fetched.
    const std::function<void()> endings[] = {
        [this] { model_->drop(kBobHash); },
        [this] { controller_->rejectVoiceCall(0); },
    };
    for (const auto& end : endings) {
        log_.clear();
        ring(kBobHash, 0x77);
        turn();
        // The call ends while the fetch is pending, and the answer arrives afterwards. That late
        // result must not open a chat or revive the call.
        end();
        contacts_->answerFetch();
        turns(4);
        // The first three lines are the states up to FetchingUnknown; a single end line may
        // follow, whichever way the call ended.
        EXPECT_EQ(log_.mid(3), QStringList{"s2 0 FetchingUnknown>CallEnded NoError"});
        EXPECT_TRUE(chats_->opened.isEmpty());
        // Only new holds are ruled out; a "release" line may be there.
        EXPECT_TRUE(holds_.filter("hold").isEmpty());
    }
}

TEST_F(CallControllerIncomingTest, ACallAnnouncedByPushIsAnnouncedThroughThePush)
{
    if (!pushSlotsBuilt())
        GTEST_SKIP() << "the controller takes no pushes yet";
    // A push received but not shown: every state is reported, and the
    // announcement names the push.
    contacts_->known.insert(kAliceHash, 7);
    chats_->singleChats.insert(7, 42);
    // Invoked by name, so the test builds even without the slot, and directly, so the push is
    // registered before the call rings. The call id is passed in decimal: 0x55 is sent as "85".
    QMetaObject::invokeMethod(controller_.get(), "notifyAboutCallPush", Qt::DirectConnection,
                              Q_ARG(QString, QString::number(0x55)));
    ring(kAliceHash, 0x55);
    ASSERT_TRUE(turnUntilLogged("via push 42"));
    EXPECT_EQ(log_, (QStringList{"state 42 NoConnection>Incoming NoError", "s2 0 NoConnection>ViaPush NoError",
                                 "s2 42 ViaPush>Connecting NoError", "s2 42 Connecting>IncomingCall NoError",
                                 "via push 42"}));
}

TEST_F(CallControllerIncomingTest, AShownPushOfAnUnknownCallerIsNotReportedTwice)
{
    if (!pushSlotsBuilt())
        GTEST_SKIP() << "the controller takes no pushes yet";
    dispatcher_->setContainerOpenState(true);
    contacts_->fetched.insert(kBobHash, 9);
    QMetaObject::invokeMethod(controller_.get(), "notifyAboutCallPush2", Qt::DirectConnection,
                              Q_ARG(QString, QString::number(0x77)), Q_ARG(QString, QString(64, QLatin1Char('c'))));
    // The push alone already reports the first two states, before the call itself has rung.
    turns(2);
    ASSERT_EQ(log_, (QStringList{"s2 0 NoConnection>ViaPush NoError", "s2 0 ViaPush>ConnectingUnknown NoError"}));
    ring(kBobHash, 0x77);
    turn();
    ASSERT_EQ(contacts_->fetches.size(), 1);
    contacts_->answerFetch();
    ASSERT_TRUE(turnUntilLogged("via push 600"));
    // The ringing call picks up at ConnectingUnknown. A repeated ViaPush or ConnectingUnknown line
    // would show up here.
    EXPECT_EQ(log_.mid(2), (QStringList{"s2 0 ConnectingUnknown>FetchingUnknown NoError",
                                        "state 600 NoConnection>Incoming NoError",
                                        "s2 600 FetchingUnknown>IncomingCall NoError", "via push 600"}));
}

TEST_F(CallControllerIncomingTest, AcceptingTheChatOfAShownPushDoesNotReachTheModel)
{
    if (!pushSlotsBuilt())
        GTEST_SKIP() << "the controller takes no pushes yet";
    dispatcher_->setContainerOpenState(true);
    QMetaObject::invokeMethod(controller_.get(), "notifyAboutCallPush2", Qt::DirectConnection,
                              Q_ARG(QString, QString::number(0x77)), Q_ARG(QString, QString(64, QLatin1Char('c'))));
    turns(2);
    log_.clear();
    // The shown push has no chat yet, so it is accepted as chat 0. With no call behind it, the
    // accept ends in ConnectingFailed and the model hears nothing.
    controller_->acceptVoiceCall(0);
    EXPECT_TRUE(model_->actions.isEmpty());
    EXPECT_EQ(log_, QStringList{"s2 0 Connecting>ConnectingFailed NoError"});
    // The push is no longer shown: the next accept goes to the model.
    controller_->acceptVoiceCall(0);
    EXPECT_EQ(model_->actions, QStringList{"accept 0"});
}

TEST_F(CallControllerIncomingTest, AGroupCallOfAKnownGroupIsKeptWithItsStartDate)
{
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    // The signal names the group by its server id 900; the lines below must carry chat 43.
    emit model_->callbackIncomingCall(CallEndPoint(kIncomingGroupServerId), 0x66, started);
    ASSERT_TRUE(turnUntilLogged("incoming 43"));
    EXPECT_EQ(log_, (QStringList{"started 43", "state 43 NoConnection>Incoming NoError", "incoming 43"}));
    EXPECT_EQ(model_->actions, QStringList{"cache 43 66"});

    // Read from another thread, as the desktop's call list does.
    utility::optional<QDateTime> kept, other;
    QThread* reader = QThread::create([&] {
        kept = controller_->getGroupCallStartDate(kIncomingGroupChat);
        other = controller_->getGroupCallStartDate(44);
    });
    reader->start();
    // Once wait() succeeds, the reader has finished, so its two results can be read here and the
    // thread object deleted.
    ASSERT_TRUE(reader->wait(5000));
    delete reader;
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, started);
    EXPECT_FALSE(other.has_value());

    log_.clear();
    emit model_->callbackGroupCallEnded(kIncomingGroupServerId);
    // No group has server id 901, yet its end is still reported, as chat 0. Both lines are logged
    // without a turn, so the signal is passed on at once.
    emit model_->callbackGroupCallEnded(901);
    EXPECT_EQ(log_, (QStringList{"ended 43", "ended 0"}));
    EXPECT_FALSE(controller_->getGroupCallStartDate(kIncomingGroupChat).has_value());
}

TEST_F(CallControllerIncomingTest, AGroupCallOfAnUnknownGroupOrWithoutADateProducesNothing)
{
    // The cast to qint64 makes this a group end point. Group 901 is not in the chat info; the
    // second call is for a known group but has no start date.
    emit model_->callbackIncomingCall(CallEndPoint(qint64(901)), 0x67, QDateTime::currentDateTimeUtc());
    emit model_->callbackIncomingCall(CallEndPoint(kIncomingGroupServerId), 0x68, utility::optional<QDateTime>());
    turns(4);
    EXPECT_TRUE(log_.isEmpty());
    EXPECT_TRUE(model_->actions.isEmpty());
    EXPECT_FALSE(controller_->getGroupCallStartDate(kIncomingGroupChat).has_value());
}

TEST_F(CallControllerIncomingTest, AGroupCallThisAccountStartsIsKeptWithItsMessage)
{
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(1700000005000, Qt::UTC);
    // This signal carries the chat id 43, not the server id. The message id 777 made by the chats
    // fake must be handed to the model.
    emit model_->callbackWeAreGroupCallInitiator(kIncomingGroupChat, started);
    EXPECT_EQ(log_, QStringList{"started 43"});
    EXPECT_EQ(model_->actions, QStringList{"message 43 777"});
    EXPECT_EQ(controller_->getGroupCallStartDate(kIncomingGroupChat).value_or(QDateTime()), started);
}

TEST_F(CallControllerIncomingTest, AMemberListIsAnsweredOnceAfterEachUnknownMemberIsFetchedInTurn)
{
    contacts_->known.insert(kAliceHash, 5);
    contacts_->fetched.insert(kBobHash, 12);
    QList<QList<qint64>> answers;
    // A direct delegate fills answers without a turn of the event loop, so the checks below can
    // follow immediately.
    controller_->getGroupCallMembers(kIncomingGroupChat, CoreApi::GroupCallMembersDelegate::direct(
                                                             [&answers](QList<qint64> ids) { answers << ids; }));
    EXPECT_EQ(model_->actions, QStringList{"members 43"});

    // Alice is known and needs no fetch. Carol and Bob are fetched one after the other: Bob's
    // fetch starts only when Carol's has been answered.
    emit model_->callbackGroupCallActiveMembers(kIncomingGroupServerId, {kCarolHash, kAliceHash, kBobHash});
    ASSERT_EQ(contacts_->fetches.size(), 1);
    EXPECT_EQ(contacts_->fetches[0].hash, kCarolHash);
    contacts_->answerFetch();
    ASSERT_EQ(contacts_->fetches.size(), 1);
    EXPECT_EQ(contacts_->fetches[0].hash, kBobHash);
    EXPECT_TRUE(answers.isEmpty());
    contacts_->answerFetch();
    // Carol resolves to no contact and is left out.
    EXPECT_EQ(answers, (QList<QList<qint64>>{{5, 12}}));

    // The delegate was used up by the first list, so another list with no new request must not
    // reach it.
    emit model_->callbackGroupCallActiveMembers(kIncomingGroupServerId, {kAliceHash});
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(CallControllerIncomingTest, AMemberListOfAChatWithoutAGroupCallIsAnsweredEmptyAtOnce)
{
    // Three ways to have no group call: chat 43 with its call not live, chat 44 without a server
    // id and chat 4711, which the chat info does not hold. None of them may ask the model.
    chatInfo_->addChat(44, 0, 0);
    model_->groupLive = false;
    QList<QList<qint64>> answers;
    const auto collect = CoreApi::GroupCallMembersDelegate::direct([&answers](QList<qint64> ids) { answers << ids; });
    controller_->getGroupCallMembers(kIncomingGroupChat, collect);
    controller_->getGroupCallMembers(44, collect);
    controller_->getGroupCallMembers(4711, collect);
    EXPECT_EQ(answers, (QList<QList<qint64>>{{}, {}, {}}));
    EXPECT_TRUE(model_->actions.isEmpty());

    // A group call the server has given no id yet: the model's empty answer
    // names the call's group and reaches the waiting delegate.
    model_->groupLive = true;
    controller_->getGroupCallMembers(kIncomingGroupChat, collect);
    EXPECT_EQ(model_->actions, QStringList{"members 43"});
    emit model_->callbackGroupCallActiveMembers(kIncomingGroupServerId, {});
    // Three empty answers came from the requests above, and this one makes four.
    EXPECT_EQ(answers.size(), 4);
    EXPECT_TRUE(answers.last().isEmpty());
}

TEST_F(CallControllerIncomingTest, MemberEventsCarryContactIds)
{
    contacts_->known.insert(kAliceHash, 5);
    contacts_->fetched.insert(kBobHash, 12);
    emit model_->callbackGroupCallMemberConnected(kIncomingGroupChat, kAliceHash);
    emit model_->callbackGroupCallMemberDisconnected(kIncomingGroupChat, kBobHash);
    emit model_->callbackGroupCallMemberConnected(kIncomingGroupChat, kCarolHash);
    // Alice is known and reported without a fetch. Unlike in a member list, the fetches for Bob
    // and Carol are pending at the same time.
    ASSERT_EQ(contacts_->fetches.size(), 2);
    EXPECT_TRUE(contacts_->fetches[0].keepHidden);
    contacts_->answerFetch();
    contacts_->answerFetch();
    // The fetch for Carol yields no contact, so her event is dropped instead of being reported
    // without a valid id.
    EXPECT_EQ(log_, (QStringList{"connected 43 5", "disconnected 43 12"}));
}

}  // namespace
