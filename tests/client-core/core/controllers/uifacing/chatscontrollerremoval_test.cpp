/*
 * Checks how ChatsController::removeChatMessages treats a request: the limit on ids, an unknown
 * chat, the call history behind missed-call messages, and the chat's draft. A test first fills
 * messages_, chats_ and calls_, then calls the controller and reads the answers that recorder
 * collected. The answer is there as soon as the call returns, so the tests look at it without
 * running an event loop. What reached the models is read from the lists they keep, such as calls
 * and deletedRecordIds.
 */
#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

using namespace CoreApi;

namespace {

constexpr qint64 kRemovalChat = 30;
constexpr qint64 kRemovalOtherChat = 31;
constexpr qint64 kRemovalUnknownChat = 99;
const char kRemovalMissedCall[] = "com.zorvek.service.missedcall";

// One answer of the delegate in plain numbers. The tests expect 0 for a removal, 1 for an unknown
// chat and 2 for too many ids; -1 stands for no answer. perMessage keeps message id and result in
// the order received, where 0 is removed and 2 is a message that is not in the given chat.
struct RemovalAnswer
{
    int result = -1;
    QList<QPair<qint64, int>> perMessage;
};

}  // namespace

class ChatsControllerRemovalTest : public ChatsControllerFixture
{
protected:
    ChatsControllerRemovalTest()
    {
        chats_->add(kRemovalChat, GroupChat, 1000);
        chats_->add(kRemovalOtherChat, GroupChat, 1001);
        controller_ = makeController();
        // The object name leads the log lines, so the expected warning begins with "chats".
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
    }

    void addMessage(qint64 messageId, qint64 chatId, const QByteArray& type = "com.zorvek.textmessage",
                    const QString& text = QStringLiteral("hello"))
    {
        messages_->messageChatIds[messageId] = chatId;
        messages_->typeIdentifiers[messageId] = type;
        messages_->texts[messageId] = text;
    }

    // Links a message to a call record by the call id: the message text holds it as JSON, and the
    // same id is the key in calls_. For (5, 30, "call-5", 7005) the text is
    // {"id":"call-5","duration":0}, and removing message 5 should put 7005 in deletedRecordIds.
    void addMissedCall(qint64 messageId, qint64 chatId, const QString& callId, qint64 recordId)
    {
        addMessage(messageId, chatId, kRemovalMissedCall, QStringLiteral("{\"id\":\"%1\",\"duration\":0}").arg(callId));
        CallRecordEntity record;
        record.id = recordId;
        record.chatId = chatId;
        record.messageId = messageId;
        record.callId = callId;
        calls_->records.insert(callId, record);
    }

    // The delegate writes into the caller's list by reference, so the list must live until the
    // answer has come.
    RemoveChatMessagesResultDelegate recorder(QList<RemovalAnswer>& answers)
    {
        return RemoveChatMessagesResultDelegate::inPlace(
            &receiver_, [&answers](RemoveChatMessagesResult result, const QList<MessageRemoveResultStruct>& results) {
                RemovalAnswer answer;
                answer.result = int(result);
                for (const MessageRemoveResultStruct& r : results)
                    answer.perMessage.append({r.messageId, r.result});
                answers.append(answer);
            });
    }

    // messages_->calls takes other operations too, so the removals are counted by name.
    int markCalls() const
    {
        int count = 0;
        for (const auto& call : messages_->calls)
            count += call.first == "markMessagesRemoved" ? 1 : 0;
        return count;
    }

    QObject receiver_;
    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerRemovalTest, AHundredIdsAreRemovedAndAHundredAndOneRefusedWithNothingTouched)
{
    QList<qint64> ids;
    for (qint64 id = 1; id <= 100; ++id) {
        addMessage(id, kRemovalChat);
        ids << id;
    }
    // Id 101 is a missed call with a stored record, so a controller that cleared the history
    // before checking the limit would leave 7001 in deletedRecordIds.
    addMissedCall(101, kRemovalChat, QStringLiteral("call-101"), 7001);

    QList<RemovalAnswer> answers;
    controller_->removeChatMessages(kRemovalChat, ids + QList<qint64>{101}, recorder(answers));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, 2);
    EXPECT_TRUE(answers[0].perMessage.isEmpty());
    EXPECT_EQ(markCalls(), 0);
    EXPECT_TRUE(calls_->deletedRecordIds.isEmpty());

    // Exactly 100 ids are still accepted, and they go to the model in one call.
    controller_->removeChatMessages(kRemovalChat, ids, recorder(answers));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].result, 0);
    ASSERT_EQ(answers[1].perMessage.size(), 100);
    EXPECT_EQ(answers[1].perMessage.first(), qMakePair(qint64(1), 0));
    EXPECT_EQ(answers[1].perMessage.last(), qMakePair(qint64(100), 0));
    EXPECT_EQ(markCalls(), 1);
}

TEST_F(ChatsControllerRemovalTest, AnUnknownChatIsRefusedWithAWarningAndAnEmptyListIsARemoval)
{
    // Message 5 and its call exist in chat 30, so it is the unknown chat 99 that stops the
    // request, not a missing message.
    addMissedCall(5, kRemovalChat, QStringLiteral("call-5"), 7005);
    QList<RemovalAnswer> answers;
    {
        LogCapture warnings("c.chats.cn", QtWarningMsg);
        controller_->removeChatMessages(kRemovalUnknownChat, {5}, recorder(answers));
        EXPECT_EQ(warnings.lines(), QStringList{"chats removeChatMessages unexist chat, chatId= 99"});
    }
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, 1);
    EXPECT_TRUE(answers[0].perMessage.isEmpty());
    EXPECT_EQ(markCalls(), 0);
    EXPECT_TRUE(calls_->deletedRecordIds.isEmpty());

    // An empty list is not an error: it still goes to the model, which brings markCalls to 1, and
    // is answered 0 with no entries.
    controller_->removeChatMessages(kRemovalChat, {}, recorder(answers));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].result, 0);
    EXPECT_TRUE(answers[1].perMessage.isEmpty());
    EXPECT_EQ(markCalls(), 1);
}

TEST_F(ChatsControllerRemovalTest, AStoredMissedCallLeavesTheHistoryBeforeTheMessageIsRemoved)
{
    addMissedCall(5, kRemovalChat, QStringLiteral("call-5"), 7005);
    addMessage(6, kRemovalChat);
    // Starts with an id no record has, so a signal that never came can be told from one that came
    // before any deletion.
    QList<qint64> deletedWhenMarked{-1};
    // Copies the deleted ids at the moment the model reports the removal. If the history were
    // cleaned afterwards, the copy would be empty.
    QObject::connect(messages_.get(), &UserMessagesModelInterface::markMessagesRemovedResult, &receiver_,
                     [&] { deletedWhenMarked = calls_->deletedRecordIds; });

    QList<RemovalAnswer> answers;
    // The ids are given as 6, 5 to show that the results keep the order of the request.
    controller_->removeChatMessages(kRemovalChat, {6, 5}, recorder(answers));

    EXPECT_EQ(deletedWhenMarked, QList<qint64>{7005});
    EXPECT_EQ(calls_->deletedRecordIds, QList<qint64>{7005});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, 0);
    EXPECT_EQ(answers[0].perMessage, (QList<QPair<qint64, int>>{{6, 0}, {5, 0}}));
}

TEST_F(ChatsControllerRemovalTest, AMissedCallWithoutAReadableStoredCallLeavesTheHistoryAlone)
{
    struct Case
    {
        const char* name;
        qint64 chatId;
        QByteArray type;
        QString text;
    };
    // Each case misses the stored call-1 of chat 30 in one respect. The removal itself still
    // succeeds, except for the message of chat 31, which is answered 2.
    const Case cases[] = {
        {"not JSON", kRemovalChat, kRemovalMissedCall, QStringLiteral("call-1 missed")},
        {"no id", kRemovalChat, kRemovalMissedCall, QStringLiteral("{\"duration\":0}")},
        {"id not a string", kRemovalChat, kRemovalMissedCall, QStringLiteral("{\"id\":17}")},
        {"unknown call", kRemovalChat, kRemovalMissedCall, QStringLiteral("{\"id\":\"call-2\"}")},
        {"another type", kRemovalChat, "com.zorvek.textmessage", QStringLiteral("{\"id\":\"call-1\"}")},
        // Messages of another chat stay, and so do their calls.
        {"another chat", kRemovalOtherChat, kRemovalMissedCall, QStringLiteral("{\"id\":\"call-1\"}")},
    };
    CallRecordEntity stored;
    stored.id = 7001;
    stored.chatId = kRemovalChat;
    stored.callId = QStringLiteral("call-1");
    calls_->records.insert(stored.callId, stored);
    qint64 messageId = 40;
    for (const Case& c : cases) {
        ++messageId;
        addMessage(messageId, c.chatId, c.type, c.text);
        QList<RemovalAnswer> answers;
        controller_->removeChatMessages(kRemovalChat, {messageId}, recorder(answers));
        ASSERT_EQ(answers.size(), 1) << c.name;
        EXPECT_EQ(answers[0].result, 0) << c.name;
        EXPECT_EQ(answers[0].perMessage,
                  (QList<QPair<qint64, int>>{{messageId, c.chatId == kRemovalChat ? 0 : 2}}))
            << c.name;
        // deletedRecordIds is not cleared between cases, so it must stay empty through the whole
        // loop.
        EXPECT_TRUE(calls_->deletedRecordIds.isEmpty()) << c.name;
    }
}

TEST_F(ChatsControllerRemovalTest, AReplyOrEditDraftOnARemovedMessageBecomesAPlainDraftWithTheSameText)
{
    addMessage(5, kRemovalChat);
    addMessage(6, kRemovalChat);
    addMessage(7, kRemovalOtherChat);
    // The draft should turn plain when its message is among the ids and is really removed. Message
    // 7 is in chat 31, so asking for it in chat 30 leaves the draft alone.
    struct Case
    {
        const char* name;
        ChatDraftType type;
        qint64 draftMessageId;
        QList<qint64> removed;
        bool repaired;
    };
    const Case cases[] = {
        {"reply on removed", ChatDraftReply, 5, {5}, true},
        {"edit on removed", ChatDraftEdit, 6, {5, 6}, true},
        {"reply on another message", ChatDraftReply, 6, {5}, false},
        // Not removed: the message belongs to another chat.
        {"reply on a message not removed", ChatDraftReply, 7, {7}, false},
    };
    for (const Case& c : cases) {
        ChatDraftV2 draft;
        draft.text = QStringLiteral("draft text");
        draft.type = c.type;
        draft.messageId = c.draftMessageId;
        draft.textEntities = "entities";
        chats_->drafts[kRemovalChat] = draft;
        // A new spy for each case counts the signals of that removal alone; the draft above is put
        // into chats_ directly.
        QSignalSpy changed(controller_.get(), &ChatsController::callbackChatDraftChanged);

        QList<RemovalAnswer> answers;
        controller_->removeChatMessages(kRemovalChat, c.removed, recorder(answers));

        ASSERT_EQ(answers.size(), 1) << c.name;
        const ChatDraftV2 after = chats_->drafts.value(kRemovalChat);
        EXPECT_EQ(after.text, draft.text) << c.name;
        EXPECT_EQ(after.textEntities, draft.textEntities) << c.name;
        EXPECT_EQ(after.type, c.repaired ? qint32(ChatDraftPlain) : qint32(c.type)) << c.name;
        EXPECT_EQ(after.messageId, c.repaired ? 0 : c.draftMessageId) << c.name;
        EXPECT_EQ(changed.count(), c.repaired ? 1 : 0) << c.name;
    }
}

TEST_F(ChatsControllerRemovalTest, TwoRemovalsAreAnsweredOnceEachWithTheirOwnResults)
{
    addMessage(5, kRemovalChat);
    addMessage(6, kRemovalOtherChat);
    QList<RemovalAnswer> first;
    QList<RemovalAnswer> second;
    controller_->removeChatMessages(kRemovalChat, {5}, recorder(first));
    // Message 5 is in chat 30, so in this request for chat 31 it gets 2 while 6 gets 0.
    controller_->removeChatMessages(kRemovalOtherChat, {6, 5}, recorder(second));

    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].perMessage, (QList<QPair<qint64, int>>{{5, 0}}));
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].perMessage, (QList<QPair<qint64, int>>{{6, 0}, {5, 2}}));

    // A later notification of the model answers neither.
    emit messages_->markMessagesRemovedResult(kRemovalChat, {{5, 0}});
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}
