/*
 * Checks how a CallController treats calls announced by push: showing them, keeping them while the
 * container is closed, and accepting, ending, dropping or rejecting them. A push enters as a call
 * id and a caller hash in hex. The contacts fake resolves the hash, the chats fake opens the
 * contact's chat, and the fixture logs the resulting state changes. The arrival of the real call
 * is played by writing it straight into the controller. Chat answers land through the event loop,
 * so tests call settle() before checking them. The reject tests add a loopback sink and read the
 * datagrams that were sent.
 */
#include "core/controllers/callcontroller/callcontroller.h"

#include "core/controllers/callcontroller/threadprioritycontrol.h"
#include "core/controllers/statedispatcher.h"
#include "peers/callend/loopbackcallendsink.h"
#include "support/calltestwaiting.h"
#include "support/fakecallmodel.h"
#include "support/fakechatinfo.h"
#include "support/fakechatsmodel.h"
#include "support/fakecontactsmodel.h"
#include "support/fakenetworkmanager.h"
#include "support/fakeusermessagesmodel.h"
#include "support/logcapture.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

namespace CoreApi {

// The real call of a pushed call arriving; the incoming-call handling is the
// one that records it.
class CallControllerPushAccess
{
public:
    // Does not ask whether the push is pending, so a test can also let a call arrive whose push
    // has ended or was forgotten.
    static void callArrived(CallController& controller, CallId callId, ChatId chatId)
    {
        controller.arrivedPushCalls_.insert(callId, chatId);
    }
};

}  // namespace CoreApi

namespace {

using CoreApi::CallState2;
using CallTestWaiting::waitUntil;

constexpr qint64 kPushContact = 7;
constexpr qint64 kPushChat = 42;
// 64 hex digits spell 32 bytes. The second half repeats the first, so a search for the first 32
// digits finds either half.
const QString kPushCallerHex = QStringLiteral("a1f21ceeaab95adb242958711c60b9f0a1f21ceeaab95adb242958711c60b9f0");
// Differs from the bytes behind kPushCallerHex on purpose: the caller is found by those, while a
// call already known is found by this hash.
const QByteArray kPushLoginHash(32, '\x5a');

// The caller behind kPushCallerHex is contact 7 unless a test makes it a
// stranger; its login hash can be withheld.
class PushContacts : public FakeContactsModel
{
public:
    // Records the argument before any check, so failed lookups show up too. An empty list
    // therefore proves that the controller did not ask at all. Returns 0 on a match and 1
    // otherwise, leaving contactId untouched.
    int getContactIdByMaskedHash(const QByteArray& saltedHash, qint64& contactId) override
    {
        lookedUp << saltedHash;
        if (!known || saltedHash != QByteArray::fromHex(kPushCallerHex.toLatin1()))
            return 1;
        contactId = kPushContact;
        return 0;
    }
    // An unknown contact and a withheld hash fail alike, with 1 and without writing to hash.
    int getContactHash(qint64 contactId, QByteArray& hash) override
    {
        if (contactId != kPushContact || !hasLoginHash)
            return 1;
        hash = kPushLoginHash;
        return 0;
    }

    bool known = true;
    bool hasLoginHash = true;
    QList<QByteArray> lookedUp;
};

// Opening the single chat of contact 7 gives chat 42; the answer goes through
// the delegate as the real model's does.
class PushChats : public FakeChatsModel
{
public:
    // Notes the contact before answering, so the request can be checked without waiting. Contact 7
    // gets success with chat 42, another contact a storage failure with chat 0.
    void requestOpenSingleChatV2(qint64 contactId, OpenSingleChatResultDelegate delegate) override
    {
        opened << contactId;
        delegate(contactId == kPushContact ? CoreApi::OpenSingleChatOk : CoreApi::OpenSingleChatStorageFailed,
                 contactId == kPushContact ? kPushChat : 0);
    }
    QList<qint64> opened;
};

class PushCallModel : public FakeCallModel
{
public:
    // Tests put an end point into the list to play a call the model already has.
    bool checkCallActiveByEndPoint(CallEndPoint endPoint) override { return active.contains(endPoint); }
    QList<CallEndPoint> active;
};

// Priorities are not checked for pushes, so the requests are swallowed.
class PushTestNoPriority : public ThreadPriorityControl
{
public:
    void setPriority(QThread::Priority) override {}
};

class CallControllerPushTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher_.get(), model_.get(), chats_.get(),
                                                                       messages_.get(), contacts_.get(), network_.get()})
            c->initialize();
        controller_ = std::make_shared<CoreApi::CallController>(nullptr, nullptr, nullptr, nullptr, dispatcher_, model_,
                                                                chats_, messages_, contacts_, contacts_, chatInfo_,
                                                                network_, std::make_shared<PushTestNoPriority>(),
                                                                clock_.source());
        ASSERT_TRUE(controller_->initialize());
        QObject::connect(controller_.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged2,
                         [this](CoreApi::CallDirection direction, CallState2 prev, CallState2 next,
                                CoreApi::CallError error, qlonglong chat) {
                             // Keeps both states and the direction, because a shown push is
                             // recognized by its path, for example "42 ViaPush>Connecting NoError
                             // Incoming".
                             states2_ << QStringLiteral("%1 %2>%3 %4 %5")
                                             .arg(chat)
                                             .arg(CoreApi::toString(prev), CoreApi::toString(next),
                                                  CoreApi::toString(error), CoreApi::toString(direction));
                         });
        // An accepted push is announced by its chat, a dropped one by its call id as text, so the
        // two go into separate logs.
        QObject::connect(controller_.get(), &CoreApi::CallsGeneratedInterface::callbackIncomingCallViaPush,
                         [this](qlonglong chat) { viaPush_ << chat; });
        QObject::connect(controller_.get(), &CoreApi::CallsGeneratedInterface::callbackIncomingCallViaPushDropped,
                         [this](const QString& callId) { dropped_ << callId; });
    }
    void TearDown() override { controller_->deInitialize(); }

    // Lets the posted answer of the chats model land.
    void settle() { QCoreApplication::processEvents(); }

    ManualCallClock clock_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<PushCallModel> model_ = std::make_shared<PushCallModel>();
    std::shared_ptr<PushChats> chats_ = std::make_shared<PushChats>();
    std::shared_ptr<FakeUserMessagesModel> messages_ = std::make_shared<FakeUserMessagesModel>();
    std::shared_ptr<PushContacts> contacts_ = std::make_shared<PushContacts>();
    std::shared_ptr<FakeChatInfo> chatInfo_ = std::make_shared<FakeChatInfo>();
    std::shared_ptr<FakeNetworkManager> network_ = std::make_shared<FakeNetworkManager>();
    std::shared_ptr<CoreApi::CallController> controller_;
    QStringList states2_, dropped_;
    QList<qlonglong> viaPush_;
};

// The first change carries chat 0 because the chat is not open yet, the second carries chat 42
// once the chats model has answered.
const QStringList kShownKnown = {"0 NoConnection>ViaPush NoError Incoming", "42 ViaPush>Connecting NoError Incoming"};
// A stranger has no contact and so no chat to open, which is why both changes stay at chat 0.
const QStringList kShownUnknown = {"0 NoConnection>ViaPush NoError Incoming",
                                   "0 ViaPush>ConnectingUnknown NoError Incoming"};

TEST_F(CallControllerPushTest, APushFromAContactIsShownOnceItsChatIsOpen)
{
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);

    // The hex text reaches the contacts model as the 32 bytes it spells.
    ASSERT_EQ(contacts_->lookedUp.size(), 1);
    EXPECT_EQ(contacts_->lookedUp[0].toHex(), kPushCallerHex.toLatin1());
    // Checked before settle(): the request is made inside the notify call, and what still has to
    // land is its answer.
    EXPECT_EQ(chats_->opened, QList<qint64>{kPushContact});
    settle();
    EXPECT_EQ(states2_, kShownKnown);
}

TEST_F(CallControllerPushTest, APushFromAStrangerIsShownAsUnknownAtOnce)
{
    contacts_->known = false;
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex.toUpper());

    // No settle() is needed here, because without a chat to open both changes are reported inside
    // the notify call.
    EXPECT_EQ(states2_, kShownUnknown);
    EXPECT_TRUE(chats_->opened.isEmpty());
}

TEST_F(CallControllerPushTest, AContactPushIsNotShownWithoutLoginHashOrWhenItsCallIsKnown)
{
    // Without a login hash the controller has nothing to compare with running calls. With an
    // active end point for that hash, the call is already known and the push adds nothing.
    const std::function<void()> cases[] = {
        [&] { contacts_->hasLoginHash = false; },
        [&] { model_->active << CallEndPoint(kPushLoginHash); },
    };
    dispatcher_->setContainerOpenState(true);
    // Each round starts from a contact that would be shown, so one case cannot hide behind the
    // arrangement of the other.
    for (const auto& arrange : cases) {
        contacts_->hasLoginHash = true;
        model_->active.clear();
        arrange();
        controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
        settle();
    }
    // The push is turned down before the chat is requested, not after it was opened.
    EXPECT_TRUE(chats_->opened.isEmpty());
    EXPECT_TRUE(states2_.isEmpty());
}

TEST_F(CallControllerPushTest, APushWhileClosedIsShownWhenTheContainerOpensWithinAMinute)
{
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    EXPECT_TRUE(states2_.isEmpty());

    // Exactly 60000 ms still counts as fresh. Together with the 60001 ms of the next test this
    // pins the limit to the millisecond.
    clock_.advance(60000);
    dispatcher_->setContainerOpenState(true);
    settle();
    EXPECT_EQ(states2_, kShownKnown);
}

TEST_F(CallControllerPushTest, APushOlderThanAMinuteIsSkipped)
{
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    clock_.advance(60001);
    dispatcher_->setContainerOpenState(true);
    settle();
    EXPECT_TRUE(states2_.isEmpty());
    // The age is checked before the caller is looked up, so an expired push does not reach the
    // contacts model.
    EXPECT_TRUE(contacts_->lookedUp.isEmpty());
}

TEST_F(CallControllerPushTest, AShortOrMalformedCallerHashIsRememberedButNeverShown)
{
    dispatcher_->setContainerOpenState(true);
    // Three ways to be unusable: 32 digits spell just 16 bytes, 64 letters "g" have the right
    // length but are no hex digits, and 33 digits are an odd count.
    const QString hashes[] = {kPushCallerHex.left(32), QString(64, QLatin1Char('g')),
                              kPushCallerHex.left(33)};
    for (int i = 0; i < 3; ++i)
        controller_->notifyAboutCallPush2(QString::number(500 + i), hashes[i]);
    settle();
    EXPECT_TRUE(states2_.isEmpty());
    EXPECT_TRUE(contacts_->lookedUp.isEmpty());

    // Still pending: its real call is announced through the push.
    CoreApi::CallControllerPushAccess::callArrived(*controller_, 500, kPushChat);
    // Call 500 is the push with the 16 byte hash. Accepting it works because a push stays pending
    // by its id, whatever its caller hash looks like.
    controller_->acceptVoiceCallViaPush(QStringLiteral("500"));
    EXPECT_EQ(viaPush_, QList<qlonglong>{kPushChat});
}

TEST_F(CallControllerPushTest, APushWithoutDetailsIsPendingButNotShown)
{
    dispatcher_->setContainerOpenState(true);
    // The largest unsigned 64-bit number, which a signed conversion of the id could not hold.
    controller_->notifyAboutCallPush(QStringLiteral("18446744073709551615"));
    // Opening the container again is the moment at which kept pushes are shown. This one came
    // without a caller hash, so there must be nothing to show.
    dispatcher_->setContainerOpenState(false);
    dispatcher_->setContainerOpenState(true);
    EXPECT_TRUE(states2_.isEmpty());

    // The same id as a number. The match proves that the text was read in full, and the
    // announcement must spell it the same way.
    emit model_->callbackUnknownCallDroppedWithId(std::numeric_limits<quint64>::max());
    EXPECT_EQ(dropped_, QStringList{"18446744073709551615"});
}

TEST_F(CallControllerPushTest, AnEndedPushIsNotShownAgain)
{
    dispatcher_->setContainerOpenState(true);
    // The end comes before the push here, so the controller has to remember the id of a call it
    // has not heard of yet.
    controller_->notifyAboutCallEndPush2(QStringLiteral("777"));
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    EXPECT_TRUE(states2_.isEmpty());

    // Gone from the pending calls: an arrival no longer makes it acceptable.
    CoreApi::CallControllerPushAccess::callArrived(*controller_, 777, kPushChat);
    controller_->acceptVoiceCallViaPush(QStringLiteral("777"));
    EXPECT_TRUE(viaPush_.isEmpty());
    // Accepting an ended push stays silent, unlike accepting a pending one whose call has not
    // arrived, which reports a failure.
    EXPECT_TRUE(states2_.isEmpty());
}

TEST_F(CallControllerPushTest, TheEndOfAPushOutlivesDeinitialization)
{
    // Call 777 is marked as ended and call 778 as pending. Reinitializing must keep the first mark
    // and forget the second.
    controller_->notifyAboutCallEndPush2(QStringLiteral("777"));
    controller_->notifyAboutCallPush(QStringLiteral("778"));
    controller_->deInitialize();
    // The controller object stays the same, so the signal connections made in SetUp still feed the
    // logs.
    ASSERT_TRUE(controller_->initialize());

    // A drop is announced for pending pushes, so silence here means that 778 was forgotten.
    emit model_->callbackUnknownCallDroppedWithId(778);
    EXPECT_TRUE(dropped_.isEmpty());
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    EXPECT_TRUE(states2_.isEmpty());
}

TEST_F(CallControllerPushTest, AcceptingAfterTheCallArrivedAnnouncesItsChatAndKeepsThePush)
{
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    CoreApi::CallControllerPushAccess::callArrived(*controller_, 777, kPushChat);
    // Removes the two changes from showing the push, so whatever appears below comes from
    // accepting it.
    states2_.clear();

    controller_->acceptVoiceCallViaPush(QStringLiteral("777"));
    // The first accept uses up neither the push nor the arrived call, so the second gives the same
    // announcement again.
    controller_->acceptVoiceCallViaPush(QStringLiteral("777"));
    EXPECT_EQ(viaPush_, (QList<qlonglong>{kPushChat, kPushChat}));
    EXPECT_TRUE(states2_.isEmpty());
}

TEST_F(CallControllerPushTest, AcceptingBeforeTheCallArrivedFailsAndForgetsThePush)
{
    // The failure starts from the state the push was shown in: Connecting in chat 42 for the
    // contact, ConnectingUnknown in chat 0 for the stranger. The rows use different ids because
    // the first push is forgotten by the time the second comes.
    const struct
    {
        bool known;
        CallId callId;
        QString failure;
    } rows[] = {
        {true, 777, "42 Connecting>ConnectingFailed NoError Incoming"},
        {false, 778, "0 ConnectingUnknown>ConnectingUnknownFailed NoError Incoming"},
    };
    dispatcher_->setContainerOpenState(true);
    for (const auto& row : rows) {
        contacts_->known = row.known;
        const QString callId = QString::number(row.callId);
        controller_->notifyAboutCallPush2(callId, kPushCallerHex);
        settle();
        states2_.clear();

        // No call has arrived yet, so this accept reports the failure and drops the push.
        controller_->acceptVoiceCallViaPush(callId);
        EXPECT_EQ(states2_, QStringList{row.failure});
        controller_->acceptVoiceCallViaPush(callId);
        // A late arrival must not revive the push. Accepting is silent both before and after it,
        // so the single failure stays the only entry.
        CoreApi::CallControllerPushAccess::callArrived(*controller_, row.callId, kPushChat);
        controller_->acceptVoiceCallViaPush(callId);
        EXPECT_EQ(states2_, QStringList{row.failure}) << row.known;
        EXPECT_TRUE(viaPush_.isEmpty());
        states2_.clear();
    }
}

TEST_F(CallControllerPushTest, TheEndOfAShownPushReportsItsFailure)
{
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    states2_.clear();

    controller_->notifyAboutCallEndPush2(QStringLiteral("777"));
    // The first end already removed the push, so the second has nothing to report.
    controller_->notifyAboutCallEndPush2(QStringLiteral("777"));
    EXPECT_EQ(states2_, QStringList{"42 Connecting>ConnectingFailed NoError Incoming"});
}

TEST_F(CallControllerPushTest, ADroppedPushIsAnnouncedByItsIdOnce)
{
    // This id is larger than 4294967295, the highest 32-bit number, so an id cut to 32 bits would
    // not match.
    controller_->notifyAboutCallPush2(QStringLiteral("9876543210"), kPushCallerHex);
    emit model_->callbackUnknownCallDroppedWithId(9876543210ull);
    emit model_->callbackUnknownCallDroppedWithId(9876543210ull);
    // An id that was not pushed gets no announcement.
    emit model_->callbackUnknownCallDroppedWithId(31337);
    EXPECT_EQ(dropped_, QStringList{"9876543210"});

    // Its details went with it.
    dispatcher_->setContainerOpenState(true);
    settle();
    EXPECT_TRUE(states2_.isEmpty());
}

// The reject datagrams against the loopback call-end sink, which the test
// build's deployment settings name in place of port 9000.
class CallControllerPushRejectTest : public CallControllerPushTest
{
protected:
    void SetUp() override
    {
        // Listening comes first because the port to be published in the settings is read from the
        // sink.
        ASSERT_TRUE(sink_.listen());
        qputenv("ZORVEK_TEST_FORCE_TEST_SERVERS", "127.0.0.1");
        qputenv("ZORVEK_TEST_FORCE_CALL_END_PORT", QByteArray::number(sink_.port()));
        CallControllerPushTest::SetUp();
    }
    // The controller is shut down while the settings still stand. They are then removed because
    // the environment belongs to the whole process and would reach later tests.
    void TearDown() override
    {
        CallControllerPushTest::TearDown();
        qunsetenv("ZORVEK_TEST_FORCE_TEST_SERVERS");
        qunsetenv("ZORVEK_TEST_FORCE_CALL_END_PORT");
    }

    // Waits for at least the given number, so a surplus goes unnoticed here and needs a check of
    // its own.
    bool waitForDatagrams(int count)
    {
        return waitUntil([&] { return sink_.datagrams().size() >= count; }, 10000);
    }

    LoopbackCallEndSink sink_;
};

TEST_F(CallControllerPushRejectTest, ARejectSendsThreeBigEndianDatagramsToTheFrontHost)
{
    // The empty last argument names no host, so the datagrams go to the front host from the
    // settings.
    controller_->rejectVoiceCallViaPush(QStringLiteral("12345"), QStringLiteral("9876543210"), QStringLiteral("42"),
                                        {});
    ASSERT_TRUE(waitForDatagrams(3));
    // Three 64-bit numbers in the order of the arguments, 24 bytes in all: 12345 is 0x3039,
    // 9876543210 is 0x24cb016ea and 42 is 0x2a.
    const QByteArray expected = QByteArray::fromHex("0000000000003039"
                                                    "000000024cb016ea"
                                                    "000000000000002a");
    for (const LoopbackCallEndSink::Datagram& datagram : sink_.datagrams()) {
        EXPECT_EQ(datagram.bytes.toHex(), expected.toHex());
        // One socket sends all three.
        EXPECT_EQ(datagram.senderPort, sink_.datagrams().first().senderPort);
    }
    // The wait above ends at the third datagram. Another 50 ms give a fourth one the time to show
    // up.
    CallTestWaiting::runEventsFor(50);
    EXPECT_EQ(sink_.datagrams().size(), 3);
}

TEST_F(CallControllerPushRejectTest, EachRejectSendsItsOwnValues)
{
    controller_->rejectVoiceCallViaPush(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), {});
    // Text that is no number is sent as 0, and the reject still goes out with its other two
    // values.
    controller_->rejectVoiceCallViaPush(QStringLiteral("4"), QStringLiteral("not a number"), QStringLiteral("6"),
                                        {});
    ASSERT_TRUE(waitForDatagrams(6));
    // Datagrams of the two rejects may arrive mixed, so they are told apart by call id and
    // counted, not taken by position.
    QMap<quint64, int> byCall;
    for (const LoopbackCallEndSink::Datagram& datagram : sink_.datagrams()) {
        LoopbackCallEndSink::RejectFields fields;
        ASSERT_TRUE(LoopbackCallEndSink::readReject(datagram.bytes, fields));
        if (fields.callId == 1)
            EXPECT_EQ(fields, (LoopbackCallEndSink::RejectFields{1, 2, 3}));
        else
            EXPECT_EQ(fields, (LoopbackCallEndSink::RejectFields{4, 0, 6}));
        ++byCall[fields.callId];
    }
    EXPECT_EQ(byCall.value(1), 3);
    EXPECT_EQ(byCall.value(4), 3);
}

TEST_F(CallControllerPushRejectTest, NeitherTheKeyNorTheCallerHashNorTheWholeDeviceIdIsLogged)
{
    // Capturing starts before the push arrives, so the lines for the push and for the reject are
    // both searched.
    LogCapture log;
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    controller_->rejectVoiceCallViaPush(QStringLiteral("777"), QStringLiteral("5550123498761234"),
                                        QStringLiteral("8642097531"), {});
    ASSERT_TRUE(waitForDatagrams(3));
    const QString all = log.lines().join(QLatin1Char('\n'));
    // Proves that the reject was logged and captured. Without it, an empty log would pass the
    // checks below.
    EXPECT_TRUE(all.contains(QStringLiteral("rejectVoiceCallViaPush"))) << qPrintable(all);
    // Half of the caller hash is enough, as both halves are equal, and ignoring case also finds it
    // in upper case. The ids are searched as complete strings, so a shortened form in the log is
    // allowed.
    for (const char* secret : {"5550123498761234", "8642097531", "a1f21ceeaab95adb242958711c60b9f0"})
        EXPECT_FALSE(all.contains(QLatin1String(secret), Qt::CaseInsensitive)) << secret;
}

TEST_F(CallControllerPushRejectTest, TheHostOfThePushTakesTheRejectOverTheFrontHost)
{
    // Never looked up: the push names its own call-end host.
    qputenv("ZORVEK_TEST_FORCE_TEST_SERVERS", "front.invalid");
    // The sink listens on this address. Were the front host used instead, its name would not
    // resolve and the wait for datagrams would fail.
    controller_->rejectVoiceCallViaPush(QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                                        QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitForDatagrams(3));
    LoopbackCallEndSink::RejectFields fields;
    ASSERT_TRUE(LoopbackCallEndSink::readReject(sink_.datagrams().first().bytes, fields));
    EXPECT_EQ(fields, (LoopbackCallEndSink::RejectFields{7, 8, 9}));
}

TEST_F(CallControllerPushRejectTest, ARejectEndsTheShownPushWithoutAReport)
{
    dispatcher_->setContainerOpenState(true);
    controller_->notifyAboutCallPush2(QStringLiteral("777"), kPushCallerHex);
    settle();
    states2_.clear();

    // Rejecting must forget the push as well as send the datagrams. The end, the late arrival and
    // the accept that follow would each show a push that was still pending: a reported failure or
    // an announced chat.
    controller_->rejectVoiceCallViaPush(QStringLiteral("777"), QStringLiteral("1"), QStringLiteral("2"), {});
    ASSERT_TRUE(waitForDatagrams(3));
    controller_->notifyAboutCallEndPush2(QStringLiteral("777"));
    CoreApi::CallControllerPushAccess::callArrived(*controller_, 777, kPushChat);
    controller_->acceptVoiceCallViaPush(QStringLiteral("777"));
    EXPECT_TRUE(states2_.isEmpty());
    EXPECT_TRUE(viaPush_.isEmpty());
}

}  // namespace
