// The call presenter over the real chat and contact repositories, a recording
// call repository and chat service, and an online status the test sets.

#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "models/groupcallcontactmodel.h"
#include "presenters/callpresenter.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "support/desktop/audiodevicepresence.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/fakecallrepository.h"
#include "support/desktop/recordingchatservice.h"
#include "support/logcapture.h"
#include "support/desktop/waituntil.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

// Tests drive the presenter from two sides: they call its methods as the user interface would, and
// they send call states as the core would. They read the outcome from its signals and properties,
// and from the list of requests the fake repository has recorded as pairs of method name and chat
// id.
class CallPresenterTest : public ::testing::Test
{
protected:
    static constexpr qint64 kChatA = 11;
    static constexpr qint64 kChatB = 12;
    static constexpr qint64 kGroup = 13;

    void SetUp() override
    {
        // The spies keep signal arguments as QVariant, and chatOf() takes the chat id out as
        // Int64, so the type must be known to the meta-object system first.
        qRegisterMetaType<Int64>();
        ASSERT_TRUE(bed_.setUp());
        chats_ = new ChatRepository(bed_.test.service);
        ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(chats_));
        calls_ = new FakeCallRepository;
        ASSERT_TRUE(ServiceRegistry::instance().add<ICallRepository>(calls_));
        // The lookup and the online source capture this fixture, so both must be cleared in
        // TearDown before it is destroyed.
        ChatServiceLookup::set([this] { return &chatService_; });
        CallPresenter::setOnlineStatusSource([this] { return online_; });
        chat(kChatA, Chat::SingleChat, QStringLiteral("Alice"));
        chat(kChatB, Chat::SingleChat, QStringLiteral("Bob"));
        chat(kGroup, Chat::GroupChat, QStringLiteral("Team"));
        // Made last, because the constructor looks for the repositories and connects to them
        // there; one built before they were registered would hear no call states.
        presenter_ = std::make_unique<CallPresenter>();
    }
    void TearDown() override
    {
        // The presenter goes first, while the repositories and services it works with still exist.
        // The held chats are released next, before their repository leaves the registry.
        presenter_.reset();
        held_.clear();
        CallPresenter::setOnlineStatusSource({});
        ChatServiceLookup::set({});
        ServiceRegistry::instance().remove<ICallRepository>();
        ServiceRegistry::instance().remove<ChatRepository>();
        bed_.tearDown();
    }

    // Gives a chat of the repository a type and a name and marks it loaded, which lets the
    // presenter answer for it without a server. The reference in held_ keeps the entity, and so
    // these values, alive until TearDown.
    void chat(qint64 id, Chat::Type type, const QString& name)
    {
        QSharedPointer<Chat> entity = chats_->getChatById(id);
        entity->setType(type);
        entity->setName(name);
        if (!entity->isLoaded())
            entity->setLoaded();
        held_.append(entity);
    }

    // Plays the core reporting a new state. The previous state is always sent as NoConnection,
    // even in the middle of a call, so these tests show nothing about how the presenter treats
    // that argument.
    void state(qint64 chatId, CallState newState, CalledPartyReturnCode code = CalledPartyReturnCode::NoError)
    {
        emit calls_->callStateChanged(chatId, CallState::NoConnection, newState, code);
    }

    // These two readers fit signals that carry the chat id first and the text second, such as
    // callEnded and offlineCall. showWarning has its text in the first place and is read directly.
    static QString error(const QSignalSpy& spy, int at = 0) { return spy.at(at).at(1).toString(); }
    static qint64 chatOf(const QSignalSpy& spy, int at = 0) { return spy.at(at).at(0).value<Int64>(); }

    ContactModelTestBed bed_;
    ChatRepository* chats_ = nullptr;
    FakeCallRepository* calls_ = nullptr;
    SharingChatService chatService_;
    CoreApi::OnlineStatus online_ = CoreApi::OnlineStatus::Online;
    QList<QSharedPointer<Chat>> held_;
    std::unique_ptr<CallPresenter> presenter_;
};

TEST_F(CallPresenterTest, TextTablesFollowTheStatesAndReturnCodes)
{
    // The keys are raw enum values. States 3, 6 and 7 share one text, while 4 and 9 give an empty
    // one.
    const QList<QPair<int, QString>> states = {
        {0, "Call ended"},       {1, "Outgoing call"},      {2, "Incoming call"},
        {3, "Call in progress"}, {4, ""},                   {5, "Restore connection"},
        {6, "Call in progress"}, {7, "Call in progress"},   {8, "Establishing connection"},
        {9, ""},
    };
    for (const auto& entry : states)
        EXPECT_EQ(CallPresenter::stateText(entry.first), entry.second) << entry.first;
    // Codes 2, 5, 7 and 8 all fall back to the same general text; 0 and 9 give none, so an
    // ordinary end of a call shows no error.
    const QList<QPair<int, QString>> errors = {
        {0, ""},          {1, "Busy"},          {2, "Unknown error"}, {3, "Rejected"},      {4, "No internet"},
        {5, "Unknown error"}, {6, "No answer"}, {7, "Unknown error"}, {8, "Unknown error"}, {9, ""},
    };
    for (const auto& entry : errors)
        EXPECT_EQ(CallPresenter::callErrorText(entry.first), entry.second) << entry.first;
}

TEST_F(CallPresenterTest, CallEndedCarriesTheErrorTextOfItsCode)
{
    QSignalSpy ended(presenter_.get(), &CallPresenter::callEnded);
    const QList<QPair<CalledPartyReturnCode, QString>> cases = {
        {CalledPartyReturnCode::Busy, "Busy"},
        {CalledPartyReturnCode::NetworkError, "No internet"},
        {CalledPartyReturnCode::NoAnswer, "No answer"},
        {CalledPartyReturnCode::Unauthorized, "Unknown error"},
        {CalledPartyReturnCode::UnknownError, "Unknown error"},
        {CalledPartyReturnCode::EncryptionFailed, "Unknown error"},
        {CalledPartyReturnCode::AudioFailed, "Unknown error"},
        {CalledPartyReturnCode::NoError, ""},
    };
    // The spy keeps earlier signals, so case i is found at index i. The count is asserted first
    // because reading a missing entry would be out of range. NoConnection is sent again and again
    // here, and each one must still raise callEnded.
    for (int i = 0; i < cases.size(); ++i) {
        state(kChatA, CallState::NoConnection, cases.at(i).first);
        ASSERT_EQ(ended.count(), i + 1);
        EXPECT_EQ(chatOf(ended, i), kChatA);
        EXPECT_EQ(error(ended, i), cases.at(i).second) << int(cases.at(i).first);
    }
    EXPECT_EQ(presenter_->state(), QStringLiteral("Call ended"));
}

TEST_F(CallPresenterTest, StatePropertyFollowsEveryChangeAndOnHoldOnlyLogs)
{
    QSignalSpy changed(presenter_.get(), &CallPresenter::stateChanged);
    QSignalSpy establishing(presenter_.get(), &CallPresenter::establishingCall);
    state(kChatA, CallState::Establishing);
    EXPECT_EQ(presenter_->state(), QStringLiteral("Establishing connection"));
    ASSERT_EQ(establishing.count(), 1);
    // Establishing is enough to make the chat current; no Outgoing or Incoming state came before
    // it.
    EXPECT_EQ(qint64(presenter_->chatId()), kChatA);

    // Capturing starts after the first state, so the one line expected below belongs to OnHold.
    LogCapture warnings("com.zorvek.models.CallPresenter", QtWarningMsg);
    state(kChatA, CallState::OnHold);
    EXPECT_EQ(presenter_->state(), QString());
    // One change for Establishing and one for OnHold: the property changes to an empty text even
    // though that state has no further handling.
    EXPECT_EQ(changed.count(), 2);
    const QStringList lines = warnings.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("Call state isn't processing yet!"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("OnHold")));
}

TEST_F(CallPresenterTest, OutgoingSetsTheChatAndClearCallForgetsIt)
{
    QSignalSpy outgoing(presenter_.get(), &CallPresenter::outgoingCall);
    // With no current call the request goes straight to the repository, and the presenter waits
    // for the core to confirm it through a state.
    presenter_->startCall(kChatA);
    ASSERT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"startCall", kChatA}}));
    EXPECT_EQ(qint64(presenter_->chatId()), 0) << "the chat waits for the Outgoing state";
    state(kChatA, CallState::Outgoing);
    ASSERT_EQ(outgoing.count(), 1);
    EXPECT_EQ(error(outgoing), QString());
    EXPECT_EQ(qint64(presenter_->chatId()), kChatA);
    EXPECT_EQ(presenter_->chatType(), int(Chat::SingleChat));
    EXPECT_EQ(presenter_->chatName(), QStringLiteral("Alice"));

    QSignalSpy warnings(presenter_.get(), &CallPresenter::showWarning);
    // Chat 11 is current by now, so a start for chat 12 ends in a warning and never reaches the
    // repository: the list still holds one entry.
    presenter_->startCall(kChatB);
    ASSERT_EQ(warnings.count(), 1);
    EXPECT_EQ(warnings.at(0).at(0).toString(), QStringLiteral("Another call in progress!"));
    EXPECT_EQ(calls_->calls.size(), 1);

    QSignalSpy muted(presenter_.get(), &CallPresenter::mutedChanged);
    presenter_->toggleMute(kChatA);
    EXPECT_TRUE(presenter_->muted());
    presenter_->toggleMute(kChatA);
    EXPECT_FALSE(presenter_->muted());
    EXPECT_EQ(muted.count(), 2);
    // The first entry is the startCall from above, so the comparison begins at index 1.
    EXPECT_EQ(calls_->calls.mid(1), (QList<QPair<QString, qint64>>{{"mute", kChatA}, {"unmute", kChatA}}));

    // Cleared values are 0 for the chat id and -1 for the type, which keeps "no chat" apart from a
    // real chat type.
    presenter_->clearCall();
    EXPECT_EQ(qint64(presenter_->chatId()), 0);
    EXPECT_EQ(presenter_->chatType(), -1);
    EXPECT_EQ(presenter_->chatName(), QString());
    EXPECT_EQ(presenter_->state(), QStringLiteral("Call ended"));
}

TEST_F(CallPresenterTest, OfflineStartsGoNowhere)
{
    online_ = CoreApi::OnlineStatus::Offline;
    QSignalSpy offline(presenter_.get(), &CallPresenter::offlineCall);
    // A contact has no known chat yet, so the signal carries chat id 0 and no chat becomes
    // current. The chat service is not asked and the guard timer does not start.
    presenter_->startCallByContactId(Int64(5));
    ASSERT_EQ(offline.count(), 1);
    EXPECT_EQ(chatOf(offline), 0);
    EXPECT_EQ(error(offline), QStringLiteral("No internet"));
    EXPECT_EQ(qint64(presenter_->chatId()), 0);
    EXPECT_TRUE(chatService_.opened.empty());
    EXPECT_FALSE(presenter_->openChatTimer()->isActive());

    presenter_->startCall(kChatA);
    ASSERT_EQ(offline.count(), 2);
    EXPECT_EQ(chatOf(offline, 1), kChatA);
    EXPECT_EQ(error(offline, 1), QStringLiteral("No internet"));
    // Unlike an online start, an offline start by chat id makes the chat current at once, since no
    // Outgoing state will follow to do it.
    EXPECT_EQ(qint64(presenter_->chatId()), kChatA);
    EXPECT_TRUE(calls_->calls.isEmpty());
}

TEST_F(CallPresenterTest, OpeningAContactsChatIsGuardedByTheTimer)
{
    QSignalSpy warnings(presenter_.get(), &CallPresenter::showWarning);
    presenter_->startCallByContactId(Int64(5));
    // Each entry pairs the contact id with the callback that waits for the answer, so the test can
    // decide when and how the server replies.
    ASSERT_EQ(chatService_.opened.size(), 1u);
    EXPECT_EQ(chatService_.opened.front().first, 5);
    QTimer* timer = presenter_->openChatTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    // Checked before the restart below, because starting a QTimer with a new time also replaces
    // its interval.
    EXPECT_EQ(timer->interval(), 3000);

    // Let the guard run out at once.
    timer->start(0);
    ASSERT_TRUE(waitUntil([&] { return warnings.count() == 1; }));
    EXPECT_EQ(warnings.at(0).at(0).toString(), QStringLiteral("Can't make call. Server hasn't responded."));

    // A late answer is still handled.
    chatService_.opened.front().second(OpenChatResult::Opened, kChatA);
    // The answer's effect is awaited, not read at once, as the presenter may act on it after the
    // callback has returned. The call goes to the chat named in the answer, even though the
    // warning was already shown.
    ASSERT_TRUE(waitUntil([&] { return !calls_->calls.isEmpty(); }));
    EXPECT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"startCall", kChatA}}));

    // No Outgoing state followed the last request, so there is no current chat to stand in the way
    // of this second attempt.
    presenter_->startCallByContactId(Int64(6));
    ASSERT_EQ(chatService_.opened.size(), 2u);
    chatService_.opened.back().second(OpenChatResult::ServerRefused, 0);
    ASSERT_TRUE(waitUntil([&] { return warnings.count() == 2; }));
    EXPECT_EQ(warnings.at(1).at(0).toString(), QStringLiteral("Can't make call. Try again later."));
    // A refusal has to stop the guard; left running, it would add the warning about a silent
    // server three seconds later.
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(calls_->calls.size(), 1);
}

TEST_F(CallPresenterTest, CallOperationsForAnotherChatCallNothing)
{
    // Makes chat 11 current; the four operations that follow name chat 12.
    state(kChatA, CallState::Incoming);
    LogCapture warnings("com.zorvek.models.CallPresenter", QtWarningMsg);
    presenter_->acceptCall(kChatB);
    presenter_->rejectCall(kChatB);
    presenter_->hangupCall(kChatB);
    presenter_->toggleMute(kChatB);
    EXPECT_TRUE(calls_->calls.isEmpty());
    EXPECT_FALSE(presenter_->muted());
    const QStringList lines = warnings.lines();
    // One warning for each refused operation, in the order of the calls, so the first line belongs
    // to acceptCall.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("acceptCall")));
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("Chat ID not match! Current: 11 requested: 12")))
        << lines.at(0).toStdString();

    // The same operations with the matching id get through, which shows that the refusals came
    // from the id and left the current call intact.
    presenter_->acceptCall(kChatA);
    presenter_->hangupCall(kChatA);
    EXPECT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"acceptCall", kChatA}, {"hangupCall", kChatA}}));
}

TEST_F(CallPresenterTest, AnIncomingCallDuringACallDoesNotTakeOver)
{
    QSignalSpy incoming(presenter_.get(), &CallPresenter::incomingCall);
    state(kChatA, CallState::Outgoing);
    state(kChatA, CallState::Established);
    LogCapture warnings("com.zorvek.models.CallPresenter", QtWarningMsg);
    // Chat 11 is in an established call. The call from chat 12 must leave the chat id, the state
    // text and the incomingCall signal untouched, and leave a log line with both ids.
    state(kChatB, CallState::Incoming);
    EXPECT_EQ(incoming.count(), 0);
    EXPECT_EQ(qint64(presenter_->chatId()), kChatA);
    EXPECT_EQ(presenter_->state(), QStringLiteral("Call in progress"));
    const QStringList lines = warnings.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("11")) && lines.first().contains(QStringLiteral("12")))
        << lines.first().toStdString();
    // Hanging up still works for chat 11, so the ignored call did not disturb the id check.
    presenter_->hangupCall(kChatA);
    EXPECT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"hangupCall", kChatA}}));

    // Once the call has ended, another chat's incoming call is taken.
    state(kChatA, CallState::NoConnection);
    // NoConnection alone frees the presenter for a new chat; clearCall() is not needed in between.
    state(kChatB, CallState::Incoming);
    ASSERT_EQ(incoming.count(), 1);
    EXPECT_EQ(qint64(presenter_->chatId()), kChatB);
}

TEST_F(CallPresenterTest, AnEstablishedGroupCallListsItsMembersOnce)
{
    state(kChatA, CallState::Outgoing);
    state(kChatA, CallState::Established);
    EXPECT_TRUE(calls_->calls.isEmpty()) << "a single chat has no members to ask for";
    // Chat 11 was never reported as ended, so it must be dropped here before the group's incoming
    // call can be accepted as the current one.
    presenter_->clearCall();

    QSignalSpy established(presenter_.get(), &CallPresenter::callEstablished);
    state(kGroup, CallState::Incoming);
    state(kGroup, CallState::Established);
    EXPECT_EQ(established.count(), 1);
    EXPECT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"requestGroupCallMembers", kGroup}}));

    // The test keeps this pointer past clearCall(), which must empty the model and not replace it.
    auto* members = static_cast<GroupCallContactModel*>(presenter_->contactModel());
    // Members 21 and 22 arrive as a list. Connecting 22 again adds no second row, 23 adds one, and
    // 24 is dropped because it belongs to another chat: three rows remain.
    emit calls_->groupCallMembers(kGroup, {21, 22});
    emit calls_->groupCallMemberConnected(kGroup, 22);
    emit calls_->groupCallMemberConnected(kGroup, 23);
    emit calls_->groupCallMemberConnected(kChatB, 24);
    EXPECT_EQ(members->rowCount(), 3);
    EXPECT_GE(members->indexOfContact(21), 0);
    EXPECT_GE(members->indexOfContact(23), 0);
    // A contact that is not in the model gives a negative index.
    EXPECT_LT(members->indexOfContact(24), 0);
    emit calls_->groupCallMemberDisconnected(kGroup, 21);
    EXPECT_EQ(members->rowCount(), 2);

    presenter_->clearCall();
    EXPECT_EQ(members->rowCount(), 0);
}

TEST_F(CallPresenterTest, ChatSignalsReachOnlyTheCurrentChat)
{
    QSignalSpy names(presenter_.get(), &CallPresenter::chatNameChanged);
    QSignalSpy avatars(presenter_.get(), &CallPresenter::chatAvatarUrlChanged);
    state(kChatA, CallState::Incoming);
    emit chats_->chatDataLoaded(kChatB);
    emit chats_->chatNameChanged(kChatB);
    // The spies were set up before the incoming call, so a zero here also shows that taking a chat
    // as current does not raise this signal by itself.
    EXPECT_EQ(names.count(), 0);
    emit chats_->chatDataLoaded(kChatA);
    EXPECT_EQ(names.count(), 1);
    // Loaded chat data may bring a new name and a new picture, so one repository signal raises
    // both; the avatar signal below then brings the count to two.
    EXPECT_EQ(avatars.count(), 1);
    emit chats_->chatAvatarUrlChanged(kChatA);
    EXPECT_EQ(avatars.count(), 2);
}

// Uses no fixture, so the registry holds no repositories when the presenter is built. The
// constructor must still finish and leave one warning instead of failing.
TEST(CallPresenterWithoutRepositories, ConnectsNothingAndWarns)
{
    LogCapture warnings("com.zorvek.models.CallPresenter", QtWarningMsg);
    CallPresenter presenter;
    EXPECT_EQ(presenter.objectName(), QStringLiteral("CallPresenter"));
    const QStringList lines = warnings.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(
        QStringLiteral("Call presenter make connections failed! Call repository not accessible")));
}

}  // namespace

// Without a microphone or a speaker a call is neither started nor answered
// (it would go on in silence): the warning says which is missing, and an
// incoming call keeps ringing.
TEST_F(CallPresenterTest, AMissingMicrophoneOrSpeakerKeepsACallFromStartingOrBeingAnswered)
{
    const struct
    {
        bool input;
        bool output;
        const char* start;
        const char* answer;
    } cases[] = {
        {false, true, "Can't make call. No microphone found.", "Can't answer the call. No microphone found."},
        {true, false, "Can't make call. No speaker found.", "Can't answer the call. No speaker found."},
        {false, false, "Can't make call. No microphone or speaker found.",
         "Can't answer the call. No microphone or speaker found."},
    };
    // Each round tries a start and then an answer with the same devices missing, and must end with
    // no current chat and an empty request list, since the next round counts on both.
    for (const auto& c : cases) {
        // Set before the presenter is asked, so that its device check meets this round's
        // combination of microphone and speaker.
        CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<TestAudioDevicePresence>(c.input, c.output));
        // A new spy in each round starts at zero, so the start's warning is at index 0 and the
        // answer's at index 1.
        QSignalSpy warnings(presenter_.get(), &CallPresenter::showWarning);
        presenter_->startCall(kChatA);
        ASSERT_EQ(warnings.count(), 1) << c.start;
        EXPECT_EQ(warnings.at(0).at(0).toString(), QLatin1String(c.start));
        // The device check comes before anything is stored or sent, so a refused start leaves no
        // current chat.
        EXPECT_EQ(qint64(presenter_->chatId()), 0);

        state(kChatB, CallState::Incoming);
        presenter_->acceptCall(kChatB);
        ASSERT_EQ(warnings.count(), 2) << c.answer;
        EXPECT_EQ(warnings.at(1).at(0).toString(), QLatin1String(c.answer));
        // The refused answer keeps chat 12 current, so the user can still reject the call or
        // answer it once a device is there.
        EXPECT_EQ(qint64(presenter_->chatId()), kChatB);
        EXPECT_TRUE(calls_->calls.isEmpty()) << c.start;
        // Rejecting needs no devices. It runs after the check for an empty request list, and the
        // list is cleared below so that this round leaves nothing for the next check to find.
        presenter_->rejectCall(kChatB);
        state(kChatB, CallState::NoConnection);
        presenter_->clearCall();
        calls_->calls.clear();
    }
    // With both, the call goes to the core.
    CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<CoreApi::SilentAudioBackend>());
    // The same start that was refused in the three rounds above now reaches the repository, so the
    // missing devices alone had held it back.
    presenter_->startCall(kChatA);
    EXPECT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"startCall", kChatA}}));
}
