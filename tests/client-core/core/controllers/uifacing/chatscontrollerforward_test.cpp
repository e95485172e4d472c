/*
 * Checks how the controller forwards and edits messages, which fixed limits it reports, and how
 * RequestResultHandler pairs a model's notification with the request that waits for it. The
 * forwarding tests fill the chats and messages models through addChat() and addMessage(), call the
 * controller and compare both its answer and the forwards that the messages model recorded. The
 * handler tests leave the controller aside: they attach handlers to the chats model's signal and
 * emit that signal by hand. The last test runs the draft repair over a table of removal results.
 */
#include "chatscontrollerfixture.h"

#include "core/controllers/uifacing/requestresulthandler.h"
#include "support/logcapture.h"

#include <type_traits>

using namespace CoreApi;

namespace {

constexpr qint64 kForwardMe = 1;
// Neither unknown id is ever added: the table test uses chats 100 to 119 and messages 10 to 71,
// and the other tests use small ids.
constexpr qint64 kForwardUnknownChat = 99;
constexpr qint64 kForwardUnknownMessage = 999;
// A role column for an own contact without an entry in the member table.
constexpr int kForwardNoEntry = -1;

}  // namespace

class ChatsControllerForwardTest : public ChatsControllerFixture
{
protected:
    ChatsControllerForwardTest()
    {
        // The own contact id and the models' default answer are in place before the controller is
        // built and initialised, so its start-up sees the same state as the test.
        contacts_->myContactId = kForwardMe;
        messages_->operationResult = UserMessagesModelInterface::Success;
        controller_ = makeController();
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
    }

    void addChat(qint64 chatId, int type, int ownRole)
    {
        // Single and private chats get 0 as their third value, the others an id derived from their
        // own: group chat 10 gets 1010. The peer is contact 2, so it differs from the own contact.
        chats_->add(chatId, type, type == SingleChat || type == Private ? 0 : chatId + 1000, kForwardMe + 1);
        // Leaving here keeps the own contact out of the member table, which is a different case
        // from an entry with the role ChatMemberExcluded.
        if (ownRole == kForwardNoEntry)
            return;
        ::ChatMemberInfo info;
        info.role = ownRole;
        chats_->memberInfos[chatId][kForwardMe] = info;
    }

    void addMessage(qint64 messageId, int contentState, bool withResizes)
    {
        // The content state and the look-up result are set together, so the message counts as
        // found. An id that skipped this step is what the tests use for MessageNotHeld.
        messages_->contentStates[messageId] = contentState;
        messages_->lookUpResults[messageId] = UserMessagesModelInterface::Success;
        if (withResizes)
            messages_->imageResizes[messageId] = {MessageImageResize()};
    }

    std::shared_ptr<ChatsController> controller_;
};

// Runs the full product of 7 content states, 2 resize settings and 20 targets, 280 calls in all.
// Of the 14 messages 11 have content at hand and of the 20 targets 16 take it, so 176 forwards are
// expected to reach the model.
TEST_F(ChatsControllerForwardTest, TheForwardTableOverContentResizesRoleAndTargetType)
{
    // Whether the content can go on, by content state 1 to 7, without and with stored resizes.
    const bool contentAtHand[7][2] = {
        {false, true}, {false, true}, {true, true}, {true, true}, {true, true}, {false, true}, {true, true},
    };
    // Whether the target takes it, by chat type and the own role there.
    struct Target
    {
        int type;
        int role;
        bool takes;
    };
    // Single and private chats take a message whatever the own role is, even without a member
    // entry. Groups and channels turn down an excluded member and a missing entry, but a pending
    // member may still forward.
    const Target targets[] = {
        {SingleChat, ChatMemberAdmin, true},   {SingleChat, ChatMemberUser, true},
        {SingleChat, ChatMemberExcluded, true}, {SingleChat, ChatMemberPending, true},
        {SingleChat, kForwardNoEntry, true},    {Private, ChatMemberAdmin, true},
        {Private, ChatMemberUser, true},        {Private, ChatMemberExcluded, true},
        {Private, ChatMemberPending, true}, {Private, kForwardNoEntry, true},
        {GroupChat, ChatMemberAdmin, true},     {GroupChat, ChatMemberUser, true},
        {GroupChat, ChatMemberExcluded, false}, {GroupChat, ChatMemberPending, true},
        {GroupChat, kForwardNoEntry, false},    {Channel, ChatMemberAdmin, true},
        {Channel, ChatMemberUser, true},        {Channel, ChatMemberExcluded, false},
        {Channel, ChatMemberPending, true}, {Channel, kForwardNoEntry, false},
    };
    // The chat id carries the row: target 12, the group with an excluded member, becomes chat 112.
    for (int t = 0; t < int(std::size(targets)); ++t)
        addChat(100 + t, targets[t].type, targets[t].role);
    for (int state = 1; state <= 7; ++state) {
        // The message id carries both inputs: state 2 with resizes is message 21, without them
        // message 20. Of these two just 21 can be forwarded.
        for (int resizes = 0; resizes < 2; ++resizes)
            addMessage(state * 10 + resizes, state, resizes == 1);
    }

    QList<QPair<qint64, qint64>> expectedForwards;
    for (int state = 1; state <= 7; ++state) {
        for (int resizes = 0; resizes < 2; ++resizes) {
            const qint64 messageId = state * 10 + resizes;
            for (int t = 0; t < int(std::size(targets)); ++t) {
                const qint64 chatId = 100 + t;
                // The content decides first. Message 20 into chat 112 therefore expects
                // ContentNotLoaded although that chat would refuse as well, while message 21 into
                // the same chat expects ChatNotHeld.
                MessageForwardResult expected = MessageForwardResult::ContentNotLoaded;
                if (contentAtHand[state - 1][resizes])
                    expected = targets[t].takes ? MessageForwardResult::Forwarded : MessageForwardResult::ChatNotHeld;
                // Appended in the order of the calls, so the comparison after the loops also
                // checks the order of the forwards, not just their set.
                if (expected == MessageForwardResult::Forwarded)
                    expectedForwards.append({messageId, chatId});
                EXPECT_EQ(int(controller_->forwardMessage(messageId, chatId)), int(expected))
                    << "state " << state << " resizes " << resizes << " type " << targets[t].type << " role "
                    << targets[t].role;
            }
        }
    }
    // Only the forwards that passed the checks reached the messages model.
    EXPECT_EQ(messages_->forwards, expectedForwards);
}

TEST_F(ChatsControllerForwardTest, TheMessageIsCheckedBeforeTheChatAndTheModelsRefusalIsOne)
{
    addChat(10, GroupChat, ChatMemberUser);
    // By the table above, state 4 can go on without resizes and state 2 cannot, so message 1
    // passes the content check and message 2 fails it.
    addMessage(1, 4, false);
    addMessage(2, 2, false);
    // Three calls with the same unknown chat peel off one check at a time: the message is looked
    // up, then its content is judged, and the chat comes last.
    EXPECT_EQ(controller_->forwardMessage(kForwardUnknownMessage, kForwardUnknownChat),
              MessageForwardResult::MessageNotHeld);
    EXPECT_EQ(controller_->forwardMessage(2, kForwardUnknownChat), MessageForwardResult::ContentNotLoaded);
    EXPECT_EQ(controller_->forwardMessage(1, kForwardUnknownChat), MessageForwardResult::ChatNotHeld);
    EXPECT_TRUE(messages_->forwards.isEmpty());

    // Message 1 and chat 10 pass the controller's own checks, so the refusal can come from the
    // model alone. The bare 9 shows that a result beyond the two named ones is mapped to
    // MessageNotHeld too.
    for (const int refusal : {int(UserMessagesModelInterface::NoSuchMessage), int(UserMessagesModelInterface::Failed), 9}) {
        messages_->operationResult = refusal;
        EXPECT_EQ(controller_->forwardMessage(1, 10), MessageForwardResult::MessageNotHeld) << refusal;
    }
    // One recorded forward per refusal proves that the model was asked each time.
    EXPECT_EQ(messages_->forwards.size(), 3);
}

TEST_F(ChatsControllerForwardTest, ManyMessagesIntoManyChatsAreAnsweredChatMajorAndAFailureStopsNothing)
{
    addChat(10, GroupChat, ChatMemberUser);
    addChat(30, SingleChat, kForwardNoEntry);
    addMessage(1, 4, false);
    addMessage(2, 2, false);

    const QList<MessageForwardResult> results = controller_->forwardMessages({1, 2}, {10, kForwardUnknownChat, 30});

    using R = MessageForwardResult;
    // The answer for message m in chat c stands at c * messageCount + m. With two messages, chat
    // 30 (index 2) and message 1 (index 0) give index 4, which is Forwarded although the entries
    // before it failed. For the unknown chat, message 2 still reports ContentNotLoaded, as in the
    // single call.
    EXPECT_EQ(results, (QList<R>{R::Forwarded, R::ContentNotLoaded, R::ChatNotHeld, R::ContentNotLoaded, R::Forwarded,
                                 R::ContentNotLoaded}));
    EXPECT_EQ(messages_->forwards, (QList<QPair<qint64, qint64>>{{1, 10}, {1, 30}}));
    // An empty list on either side leaves no pairs, so the result is empty rather than one error
    // entry.
    EXPECT_TRUE(controller_->forwardMessages({}, {10}).isEmpty());
    EXPECT_TRUE(controller_->forwardMessages({1}, {}).isEmpty());
}

TEST_F(ChatsControllerForwardTest, TheFixedLimits)
{
    // The return types are pinned as well as the values, because a call by name compares the type
    // given in Q_RETURN_ARG with the declared one.
    static_assert(std::is_same<decltype(controller_->getRemoveChatMessagesMax()), short>::value, "short");
    static_assert(std::is_same<decltype(controller_->getSendChatAttachCountMax()), short>::value, "short");
    static_assert(std::is_same<decltype(controller_->getSendChatAttachSizeMax()), qint64>::value, "qint64");
    EXPECT_EQ(controller_->getRemoveChatMessagesMax(), 100);
    EXPECT_EQ(controller_->getSendChatAttachCountMax(), 50);
    // 209715200 is 200 * 1024 * 1024 bytes.
    EXPECT_EQ(controller_->getSendChatAttachSizeMax(), 209715200);
    EXPECT_EQ(controller_->getChatSmallAvatarSizeMax(), 58100);
    EXPECT_EQ(controller_->getChatBigAvatarSizeMax(), 1049076);
    EXPECT_EQ(controller_->getChatDefaultLimit(), 100);
    EXPECT_EQ(controller_->getChatLimitForType(GroupChat), 100);
    EXPECT_EQ(controller_->getChatLimitForType(Channel), 500);
    EXPECT_EQ(controller_->getChatLimitForType(SingleChat), 1);
    EXPECT_EQ(controller_->getChatLimitForType(Private), 1);
    // A type value without a limit of its own falls back to 1, the limit of single and private
    // chats, and not to the default of 100.
    EXPECT_EQ(controller_->getChatLimitForType(ChatType(7)), 1);
    EXPECT_EQ(controller_->getRetryGetMessagesTimerValue(), 10000);

    // The limits the desktop invokes by name are slots of the controller.
    short removeMax = 0;
    short attachCount = 0;
    qint64 attachSize = 0;
    qlonglong retry = 0;
    // invokeMethod() returns false if the method is not known to the meta-object or its return
    // type does not match, so the ASSERT catches a lost slot declaration as well as a changed
    // type. The variables start at 0, so the values compared below must come from these calls.
    ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), "getRemoveChatMessagesMax", Qt::DirectConnection,
                                          Q_RETURN_ARG(short, removeMax)));
    ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), "getSendChatAttachCountMax", Qt::DirectConnection,
                                          Q_RETURN_ARG(short, attachCount)));
    ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), "getSendChatAttachSizeMax", Qt::DirectConnection,
                                          Q_RETURN_ARG(qint64, attachSize)));
    ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), "getRetryGetMessagesTimerValue", Qt::DirectConnection,
                                          Q_RETURN_ARG(qlonglong, retry)));
    EXPECT_EQ(removeMax, 100);
    EXPECT_EQ(attachCount, 50);
    EXPECT_EQ(attachSize, 209715200);
    EXPECT_EQ(retry, 10000);
}

TEST_F(ChatsControllerForwardTest, ARefusedEditIsLoggedAndNothingElseHappens)
{
    ChatsControllerSignalCounter signalsOut(controller_.get());
    messages_->operationResult = UserMessagesModelInterface::Failed;
    {
        // The inner scope ends this capture before the second one further down is opened.
        LogCapture log("c.chats.cn", QtWarningMsg);
        controller_->editMessageV2(7, QStringLiteral("new text"), "[entities]");
        controller_->editMessage(8, QStringLiteral("other text"));
        // Both entry points log the same text, so a V2 edit cannot be told from a plain one here;
        // result 3 is the value of Failed.
        EXPECT_EQ(log.lines(), (QStringList{"chats editMessage failed, messageId= 7 , result= 3",
                                            "chats editMessage failed, messageId= 8 , result= 3"}));
    }
    EXPECT_TRUE(signalsOut.takeEmitted().isEmpty());
    // The two methods end in the same model call. The plain form differs in passing empty text
    // entities, which the checks on edits[1] pin down.
    EXPECT_EQ(messages_->calls, (QList<QPair<QByteArray, qint64>>{{"editMessage", 7}, {"editMessage", 8}}));
    ASSERT_EQ(messages_->edits.size(), 2);
    EXPECT_EQ(messages_->edits[0].text, QStringLiteral("new text"));
    EXPECT_EQ(messages_->edits[0].textEntities, QByteArray("[entities]"));
    EXPECT_EQ(messages_->edits[1].text, QStringLiteral("other text"));
    EXPECT_TRUE(messages_->edits[1].textEntities.isEmpty());

    messages_->operationResult = UserMessagesModelInterface::Success;
    LogCapture log("c.chats.cn", QtWarningMsg);
    controller_->editMessage(7, QStringLiteral("fine"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ChatsControllerForwardTest, ThePagingModeSwitchesOnlySetTheModelsFlag)
{
    ChatsControllerSignalCounter signalsOut(controller_.get());
    controller_->forceCacheMessagesMode();
    controller_->forceOnlineMessagesMode();
    EXPECT_TRUE(signalsOut.takeEmitted().isEmpty());
    // The second value is the flag: 1 for cache mode, 0 for online mode. Comparing the whole list
    // also shows that the switches trigger no other recorded model call.
    EXPECT_EQ(messages_->calls,
              (QList<QPair<QByteArray, qint64>>{{"setCacheMessagesMode", 1}, {"setCacheMessagesMode", 0}}));
}

// --- request result handlers ----------------------------------------------------

class ChatsControllerResultHandlerTest : public ChatsControllerForwardTest
{
protected:
    // A join-link request's handler: its own chat's notification answers it.
    void attachJoinUrl(qint64 chatId, QStringList& answers)
    {
        // The third argument is a filter: a notification for another chat is passed over and
        // leaves the handler waiting. The answers list is captured by reference, so it has to
        // outlive the handler.
        RequestResultHandler::attach(
            chats_.get(), &ChatsModelInterface::callbackJoinUrlResult,
            [chatId](qlonglong answeredChatId, ChatJoinUrlResult, const QString&) { return answeredChatId == chatId; },
            [chatId, &answers](qlonglong, ChatJoinUrlResult result, const QString& url) {
                answers << QStringLiteral("%1:%2 %3").arg(chatId).arg(int(result)).arg(url);
            });
    }
};

TEST_F(ChatsControllerResultHandlerTest, EachRequestGetsItsOwnAnswerOnceAndALaterNotificationReachesNone)
{
    QStringList answers;
    attachJoinUrl(10, answers);
    attachJoinUrl(20, answers);

    // The answers come in the reverse order of the requests, so a handler that took the first
    // notification to arrive, whatever its chat, would fail here.
    emit chats_->callbackJoinUrlResult(20, ChatJoinUrlOk, QStringLiteral("zorvek://opench?chid=20"));
    emit chats_->callbackJoinUrlResult(10, ChatJoinUrlServerError, QString());
    // Both handlers have had their answer by now; a "late" line in the list would mean that one
    // was still attached.
    emit chats_->callbackJoinUrlResult(10, ChatJoinUrlOk, QStringLiteral("late"));
    emit chats_->callbackJoinUrlResult(20, ChatJoinUrlOk, QStringLiteral("late"));

    EXPECT_EQ(answers, (QStringList{"20:0 zorvek://opench?chid=20", "10:2 "}));
}

TEST_F(ChatsControllerResultHandlerTest, ANotificationThatTheAnswerCausesIsNotTakenAgain)
{
    QStringList answers;
    int firstAnswers = 0;
    // The first caller's answer starts the next request of the same kind,
    // which the model answers inside the call.
    RequestResultHandler::attach(chats_.get(), &ChatsModelInterface::callbackJoinUrlResult,
                                 [&](qlonglong, ChatJoinUrlResult, const QString&) {
                                     // The handler has to be detached before its answer runs.
                                     // Otherwise the emit below would enter it again, and it would
                                     // attach and emit without end.
                                     ++firstAnswers;
                                     attachJoinUrl(10, answers);
                                     emit chats_->callbackJoinUrlResult(10, ChatJoinUrlOk, QStringLiteral("second"));
                                 });

    emit chats_->callbackJoinUrlResult(10, ChatJoinUrlOk, QStringLiteral("first"));

    // "first" is taken by the outer handler, which attaches the inner one, and "second" goes to
    // that one alone. A second line in the list would mean that "first" was also delivered to the
    // handler attached during its own emission.
    EXPECT_EQ(firstAnswers, 1);
    EXPECT_EQ(answers, QStringList{"10:0 second"});
}

TEST_F(ChatsControllerResultHandlerTest, ADraftThatRefersToARemovedMessageBecomesAPlainDraft)
{
    addChat(10, GroupChat, ChatMemberUser);
    // The repair is given its way of storing as a function, so the test can send the repaired
    // draft straight to the chats model, which records it in storedDrafts.
    const auto store = [this](qint64 chatId, const ChatDraftV2& draft) {
        return chats_->updateChatDraftV2Struct(chatId, draft);
    };
    ChatDraftV2 reply;
    reply.text = QStringLiteral("draft text");
    reply.type = 2;
    reply.messageId = 5;
    reply.textEntities = "[bold]";
    // The expected repair keeps the text and its entities and resets just the type and the message
    // id to 0.
    ChatDraftV2 plain = reply;
    plain.type = 0;
    plain.messageId = 0;

    struct Case
    {
        const char* name;
        ChatDraftV2 draft;
        QList<MessageRemoveResultStruct> results;
        bool repaired;
    };
    ChatDraftV2 edit = reply;
    edit.type = 1;
    ChatDraftV2 noMessage = plain;
    // Each result pairs a message id with an outcome, where 0 means removed. "reply removed" has
    // the match in second place, so the search must go past message 4. In "removal failed" message
    // 5 has outcome 3, and the success of message 4 does not count for it. In the "no message"
    // case the id 0 equals the draft's own messageId of 0, yet that must not count as a reference.
    const Case cases[] = {
        {"reply removed", reply, {{4, 0}, {5, 0}}, true},
        {"edit removed", edit, {{5, 0}}, true},
        {"removal failed", reply, {{5, 3}, {4, 0}}, false},
        {"other message removed", reply, {{4, 0}, {6, 0}}, false},
        {"no message in the draft", noMessage, {{0, 0}}, false},
        {"nothing removed", reply, {}, false},
    };
    for (const Case& c : cases) {
        // The draft is set anew and the record cleared for each case, since a repair in the case
        // before has replaced the stored draft.
        chats_->drafts[10] = c.draft;
        chats_->storedDrafts.clear();
        EXPECT_EQ(RequestResultHandler::repairDraftAfterRemoval(chats_.get(), 10, c.results, store), c.repaired)
            << c.name;
        if (c.repaired) {
            ASSERT_EQ(chats_->storedDrafts.size(), 1) << c.name;
            EXPECT_EQ(chats_->storedDrafts[0].first, 10);
            EXPECT_TRUE(chats_->storedDrafts[0].second == plain) << c.name;
        } else {
            EXPECT_TRUE(chats_->storedDrafts.isEmpty()) << c.name;
            // Without a repair the draft must be left exactly as it was, not merely go unstored.
            EXPECT_TRUE(chats_->drafts[10] == c.draft) << c.name;
        }
    }
    // The removed ids come here as a bare list without outcomes. A chat that is not held has no
    // draft to repair, so the answer is false.
    EXPECT_FALSE(RequestResultHandler::repairDraftAfterRemoval(chats_.get(), kForwardUnknownChat,
                                                               QList<qint64>{5}, store));
}
