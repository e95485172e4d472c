#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

#include <QCoreApplication>

using namespace CoreApi;

namespace {

constexpr qint64 kMaintenanceChat = 50;
constexpr qint64 kMaintenanceGroup = 51;
constexpr qint64 kMaintenanceUnknownChat = 99;
constexpr int kMaintenanceUnread = 1;
constexpr int kMaintenanceRead = 2;

}  // namespace

class ChatsControllerMaintenanceTest : public ChatsControllerFixture
{
protected:
    ChatsControllerMaintenanceTest()
    {
        chats_->add(kMaintenanceChat, SingleChat, 0, 7);
        chats_->add(kMaintenanceGroup, GroupChat, 5100);
        controller_ = makeController();
        controller_->initialize();
    }

    void message(qint64 chatId, qint64 messageId, int type, int status, const QByteArray& typeIdentifier = {})
    {
        messages_->messageKinds[messageId] = type;
        messages_->deliveryStatuses[messageId] = status;
        messages_->messageChatIds[messageId] = chatId;
        messages_->chatMessageIds[chatId] << messageId;
        if (!typeIdentifier.isEmpty())
            messages_->typeIdentifiers[messageId] = typeIdentifier;
    }

    void missedCall(qint64 chatId, qint64 messageId, const QString& text)
    {
        message(chatId, messageId, 3, kMaintenanceUnread, "com.zorvek.service.missedcall");
        messages_->texts[messageId] = text;
    }

    void storeCall(const QString& callId, int callResult)
    {
        CallRecordEntity call;
        call.id = 700;
        call.chatId = kMaintenanceChat;
        call.callId = callId;
        call.callResult = callResult;
        calls_->records.insert(callId, call);
    }

    void added(qint64 chatId, qint64 messageId)
    {
        emit messages_->callbackMessageAdded(chatId, messageId);
        QCoreApplication::processEvents();
    }

    void statusChanged(qint64 chatId, qint64 messageId)
    {
        emit messages_->callbackMessageDeliveryStatusChanged(chatId, messageId);
        QCoreApplication::processEvents();
    }

    int counterChanges() const { return chats_->calls.named(QStringLiteral("addChatUnreadCounters")).size(); }

    FakeChatInfo::Chat& chat(qint64 chatId) { return chats_->chats[chatId]; }

    std::shared_ptr<ChatsController> controller_;
};

// --- drafts, cancels and the unread count -----------------------------------------------

TEST_F(ChatsControllerMaintenanceTest, ClearingADraftStoresTheEmptyDraftAndPassesItsAnnouncementOn)
{
    ChatDraftV2 draft;
    draft.text = QStringLiteral("half a thought");
    draft.type = 2;
    draft.messageId = 3;
    draft.textEntities = "e";
    chats_->drafts[kMaintenanceChat] = draft;
    QSignalSpy changed(controller_.get(), &ChatsController::callbackChatDraftChanged);

    EXPECT_TRUE(controller_->clearChatDraft(kMaintenanceChat));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), kMaintenanceChat);
    EXPECT_TRUE(changed.at(0).at(1).value<ChatDraftV2>() == ChatDraftV2{});
    EXPECT_TRUE(chats_->drafts[kMaintenanceChat] == ChatDraftV2{});

    EXPECT_FALSE(controller_->clearChatDraft(kMaintenanceUnknownChat));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChatsControllerMaintenanceTest, CancelsAlwaysAnswerSuccess)
{
    const BoolResult one = controller_->cancelChatMessagesRequest(12345);
    const BoolResult all = controller_->cancelAllChatMessagesRequests();
    EXPECT_EQ(one.code, APIResult::Ok);
    EXPECT_TRUE(one.value);
    EXPECT_EQ(all.code, APIResult::Ok);
    EXPECT_TRUE(all.value);
    EXPECT_EQ(messages_->calls, (QList<QPair<QByteArray, qint64>>{{"cancelChatMessagesRequest", 12345},
                                                                   {"cancelAllChatMessagesRequests", 0}}));
}

TEST_F(ChatsControllerMaintenanceTest, ClearingTheUnreadCountMarksTheChatReadAndZeroesOnlyACountThatIsNotZero)
{
    // Without a last message nothing can be marked read.
    EXPECT_FALSE(controller_->clearChatUnreadMessageCount(kMaintenanceChat));

    messages_->lastMessageIds[kMaintenanceChat] = 30;
    EXPECT_TRUE(controller_->clearChatUnreadMessageCount(kMaintenanceChat));
    EXPECT_TRUE(chats_->calls.named(QStringLiteral("setChatUnreadCounters")).isEmpty());

    chat(kMaintenanceChat).unread = 4;
    chat(kMaintenanceChat).mentions = 2;
    chat(kMaintenanceChat).mentionIds = {800, 801};
    QSignalSpy unread(controller_.get(), &ChatsController::callbackUpdateChatUnread);
    EXPECT_TRUE(controller_->clearChatUnreadMessageCount(kMaintenanceChat));
    EXPECT_EQ(chat(kMaintenanceChat).unread, 0);
    EXPECT_EQ(chat(kMaintenanceChat).mentions, 0);
    EXPECT_TRUE(chat(kMaintenanceChat).mentionIds.isEmpty());
    EXPECT_EQ(unread.count(), 1);

    // The messages are marked read even when the count cannot be read.
    messages_->lastMessageIds[kMaintenanceUnknownChat] = 31;
    EXPECT_FALSE(controller_->clearChatUnreadMessageCount(kMaintenanceUnknownChat));
    EXPECT_EQ(messages_->calls.last(), (QPair<QByteArray, qint64>{"readChatUnreadMessages", kMaintenanceUnknownChat}));
}

// --- clearing a chat's messages -----------------------------------------------------------

TEST_F(ChatsControllerMaintenanceTest, AClearedChatHoldsOnlyItsCreationMessage)
{
    const QDateTime created = QDateTime::fromString(QStringLiteral("2024-11-02T08:09:10Z"), Qt::ISODate);
    chats_->creationDates[kMaintenanceChat] = created;
    message(kMaintenanceChat, 1, 0, kMaintenanceRead);
    message(kMaintenanceChat, 2, 0, kMaintenanceUnread);
    message(kMaintenanceChat, 3, 1, kMaintenanceRead);
    chat(kMaintenanceChat).unread = 5;
    chat(kMaintenanceChat).mentions = 1;
    ChatDraftV2 draft;
    draft.text = QStringLiteral("unsent");
    chats_->drafts[kMaintenanceChat] = draft;

    EXPECT_TRUE(controller_->clearChatMessages(kMaintenanceChat));

    const QList<qint64> left = messages_->chatMessageIds.value(kMaintenanceChat);
    ASSERT_EQ(left.size(), 1);
    ASSERT_EQ(messages_->serviceMessages.size(), 1);
    const UserMessagesModelInterface::SeviceMessageData entry = messages_->serviceMessages.first();
    EXPECT_EQ(entry.chatId, kMaintenanceChat);
    EXPECT_EQ(entry.mimeType, QStringLiteral("com.zorvek.service.singlechat.created"));
    EXPECT_EQ(entry.date, created);
    EXPECT_EQ(messages_->removedChats, (QList<QPair<qint64, bool>>{{kMaintenanceChat, true}}));
    EXPECT_TRUE(chats_->drafts[kMaintenanceChat] == ChatDraftV2{});
    EXPECT_EQ(chat(kMaintenanceChat).unread, 0);
    EXPECT_EQ(chat(kMaintenanceChat).mentions, 0);
    EXPECT_EQ(calls_->deletedChats, QList<qint64>{kMaintenanceChat});
}

TEST_F(ChatsControllerMaintenanceTest, ClearingAnUnknownChatIsWarnedAboutAndChangesNothing)
{
    LogCapture warnings("c.chats.cn", QtWarningMsg);
    EXPECT_FALSE(controller_->clearChatMessages(kMaintenanceUnknownChat));
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral(" clearChatMessages unexist chat, chatId= 99")});
    EXPECT_TRUE(messages_->removedChats.isEmpty());
    EXPECT_TRUE(messages_->serviceMessages.isEmpty());
    EXPECT_TRUE(calls_->deletedChats.isEmpty());
}

// --- unread bookkeeping ---------------------------------------------------------------------

TEST_F(ChatsControllerMaintenanceTest, AMissedCallCountsUnlessItsStoredCallEndedWithResultZero)
{
    storeCall(QStringLiteral("call-0"), 0);
    storeCall(QStringLiteral("call-2"), 2);
    const struct
    {
        QString text;
        int unreadAfter;
    } cases[] = {
        {QStringLiteral("{\"id\":\"call-0\"}"), 0},
        {QStringLiteral("{\"id\":\"call-2\"}"), 1},
        {QStringLiteral("{\"id\":\"unknown\"}"), 2},
        {QStringLiteral("not json"), 3},
        {QStringLiteral("[\"call-0\"]"), 4},
        {QStringLiteral("{\"id\":7}"), 5},
        {QStringLiteral("{\"call\":\"call-0\"}"), 6},
        // Another's text may repeat a key: the last one counts, and what it
        // replaced is freed (the leak check of a sanitizer build sees it).
        {QStringLiteral("{\"id\":{\"a\":[1,{\"b\":2}]},\"id\":[\"call-2\"],\"id\":\"call-0\"}"), 6},
        {QStringLiteral("{\"id\":\"call-0\",\"id\":{\"a\":[1]}}"), 7},
    };
    qint64 messageId = 100;
    for (const auto& c : cases) {
        missedCall(kMaintenanceChat, messageId, c.text);
        added(kMaintenanceChat, messageId++);
        EXPECT_EQ(chat(kMaintenanceChat).unread, c.unreadAfter) << c.text.toStdString();
    }

    // Without a readable text the message counts too.
    message(kMaintenanceChat, 200, 3, kMaintenanceUnread, "com.zorvek.service.missedcall");
    added(kMaintenanceChat, 200);
    EXPECT_EQ(chat(kMaintenanceChat).unread, 8);
}

TEST_F(ChatsControllerMaintenanceTest, OnlyOrdinaryAndServiceMessagesChangeTheCounters)
{
    for (int type = 0; type < 6; ++type) {
        message(kMaintenanceGroup, 300 + type, type, kMaintenanceUnread);
        added(kMaintenanceGroup, 300 + type);
    }
    EXPECT_EQ(chat(kMaintenanceGroup).unread, 2);
    EXPECT_EQ(counterChanges(), 2);

    // A read message and a message that is not held count for nothing.
    message(kMaintenanceGroup, 310, 0, kMaintenanceRead);
    added(kMaintenanceGroup, 310);
    added(kMaintenanceGroup, 311);
    EXPECT_EQ(counterChanges(), 2);
}

TEST_F(ChatsControllerMaintenanceTest, AMentionCountsTwiceAndItsServerIdJoinsTheMentionList)
{
    message(kMaintenanceGroup, 400, 0, kMaintenanceUnread);
    messages_->mentionedFlags[400] = true;
    messages_->serverMessageIds[400] = 9400;
    added(kMaintenanceGroup, 400);
    EXPECT_EQ(chat(kMaintenanceGroup).unread, 1);
    EXPECT_EQ(chat(kMaintenanceGroup).mentions, 1);
    EXPECT_EQ(chat(kMaintenanceGroup).mentionIds, QList<qint64>{9400});

    // Read: one less of each, and the id leaves the list.
    message(kMaintenanceGroup, 401, 0, kMaintenanceUnread);
    added(kMaintenanceGroup, 401);
    messages_->deliveryStatuses[400] = kMaintenanceRead;
    statusChanged(kMaintenanceGroup, 400);
    EXPECT_EQ(chat(kMaintenanceGroup).unread, 1);
    EXPECT_EQ(chat(kMaintenanceGroup).mentions, 0);
    EXPECT_TRUE(chat(kMaintenanceGroup).mentionIds.isEmpty());
}

TEST_F(ChatsControllerMaintenanceTest, AReadMessageInAChatWithoutUnreadChangesNothing)
{
    message(kMaintenanceChat, 500, 0, kMaintenanceRead);
    statusChanged(kMaintenanceChat, 500);
    EXPECT_EQ(counterChanges(), 0);
    EXPECT_EQ(chat(kMaintenanceChat).unread, 0);

    // An ordinary message that is only delivered is not a read.
    chat(kMaintenanceChat).unread = 2;
    message(kMaintenanceChat, 501, 0, kMaintenanceUnread);
    statusChanged(kMaintenanceChat, 501);
    EXPECT_EQ(counterChanges(), 0);
    messages_->deliveryStatuses[501] = kMaintenanceRead;
    statusChanged(kMaintenanceChat, 501);
    EXPECT_EQ(chat(kMaintenanceChat).unread, 1);
}
