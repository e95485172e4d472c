/*
 * Drives a real message model through status reports, read pointers, explicit read calls and
 * content state changes, then checks the resulting statuses, signals and recorded API calls. A
 * typical case starts the model, stores messages, loads some with findMessage so the model holds a
 * record, and then feeds in an event. The outcome is read either from the running model or,
 * through statusOf, from a second model, which shows what reached storage. Storage, chat info and
 * the API recorder belong to the fixture and are shared within a test, so the order of steps
 * matters. Throughout, kind 0 is a received message, kind 1 a sent one, and delivery status 2
 * means read.
 */
#include "usermessagesmodelfixture.h"

#include <QSignalSpy>

namespace {

// Builds the report a sender's message is matched by: login hash plus the sender's own message id,
// not the local id that storeKind returns. The time defaults to now; the cache test passes its own
// times because age matters there.
CoreApi::ApiV2::MessageStatusV2 userMessagesReport(const QByteArray& sender, qint64 senderMessageId, int status,
                                                   const QDateTime& when = QDateTime::currentDateTimeUtc())
{
    CoreApi::ApiV2::MessageStatusV2 report;
    report.statusUser = sender;
    report.statusMessageId = senderMessageId;
    report.deliveryStatus = status;
    report.statusTime = when;
    return report;
}

// With localChatId left at 0 the chat can be found only through its server id, as with 900, which
// the tests see land on local chat 2. The date is not filled in here; a pointer that marks by date
// has to set messageDateTime itself.
ReadPointerData userMessagesPointer(qint64 chatIdOnServer, const QByteArray& reader, qint64 lastRead, int type,
                                    qint64 localChatId = 0)
{
    ReadPointerData pointer;
    pointer.localChatId = localChatId;
    pointer.chatIdOnServer = chatIdOnServer;
    pointer.readerLoginHash = reader;
    pointer.lastReadMessageId = lastRead;
    pointer.pointerType = type;
    return pointer;
}

}  // namespace

class UserMessagesModelStatusesTest : public UserMessagesModelFixture
{
protected:
    // Compare with getMessageDeliveryStatus on the running model: that one can answer from a
    // loaded record, so a change that never reached storage would go unnoticed there.
    int statusOf(qint64 id)
    {
        // A fresh model reads the stored status.
        std::shared_ptr<UserMessagesModel> reader = makeModel();
        // Starts outside the statuses used here, so a lookup that writes nothing cannot pass for a
        // real status. An EXPECT_NE against 2 also holds for -1.
        int status = -1;
        reader->getMessageDeliveryStatus(id, status);
        return status;
    }
};

TEST_F(UserMessagesModelStatusesTest, ReportsFollowTheStatusRules)
{
    UserMessagesModel& model = start();
    const qint64 received = storeKind(2, 10, at(1), 0, 100);
    const qint64 sent = storeKind(2, 11, at(2), 1, 101);
    ASSERT_TRUE(model.findMessage(received));
    const MessagePtr sentRecord = model.findMessage(sent);
    ASSERT_TRUE(sentRecord);
    // The records were loaded above, and this writes to storage behind them. Both copies are
    // therefore set to 1, or the running model and statusOf would begin from different statuses.
    ASSERT_TRUE(storage_->setMessageStatus(10, peerHash(), at(3), 1));
    ASSERT_TRUE(storage_->setMessageStatus(11, myHash(), at(3), 1));
    model.findMessage(received)->deliveryStatus = 1;
    sentRecord->deliveryStatus = 1;

    struct Step
    {
        QByteArray sender;
        qint64 senderMessageId;
        int report;
        int expected;
    };
    // Rows build on each other, so their order is part of the test. Message 10 stays at 1 until
    // the report of 2 lifts it; message 11 starts at 1, refuses 0, takes 2, and then refuses both
    // 1 and 4.
    const Step steps[] = {
        {peerHash(), 10, 1, 1},  // of another user's message only "read" counts
        {peerHash(), 10, 0, 1},
        {peerHash(), 10, 2, 2},
        {myHash(), 11, 0, 1},  // delivered never falls back to uploaded
        {myHash(), 11, 2, 2},
        {myHash(), 11, 1, 2},  // read is final
        {myHash(), 11, 4, 2},
    };
    for (const Step& step : steps) {
        model.onMessageStatusesReceivedNotify({userMessagesReport(step.sender, step.senderMessageId, step.report)});
        int status = -1;
        model.getMessageDeliveryStatus(step.senderMessageId == 10 ? received : sent, status);
        EXPECT_EQ(status, step.expected) << step.senderMessageId << " report " << step.report;
        EXPECT_EQ(statusOf(step.senderMessageId == 10 ? received : sent), step.expected);
    }
}

TEST_F(UserMessagesModelStatusesTest, AnUploadedMessageBecomesTheChatsNewestBeforeItsStatusIsAnnounced)
{
    UserMessagesModel& model = start();
    const qint64 newer = storeKind(2, 10, at(100), 0, 100);
    // Dated at(1), well before the other message's at(100), so by date alone it could not become
    // the chat's last message.
    const qint64 sent = storeKind(2, 11, at(1), 1, 0);
    ASSERT_TRUE(storage_->setMessageStatus(11, myHash(), at(1), 3));
    ASSERT_TRUE(model.findMessage(newer));
    ASSERT_TRUE(model.findMessage(sent));
    // The three slots append to one list. Sender and receiver live in the same thread, so the
    // slots run during the emit and the list keeps the true order across different signals.
    QStringList order;
    QObject::connect(&model, &UserMessagesModel::callbackLastMessageChanged, &model,
                     [&](qlonglong chat, qlonglong id) { order << QStringLiteral("last %1 %2").arg(chat).arg(id); });
    QObject::connect(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged, &model,
                     [&](qlonglong chat, qlonglong id) { order << QStringLiteral("status %1 %2").arg(chat).arg(id); });
    QObject::connect(&model, &UserMessagesModel::callbackChatLastMessageStatusChanged, &model,
                     [&](qlonglong chat, qlonglong id) { order << QStringLiteral("chat %1 %2").arg(chat).arg(id); });

    // The stored status is 3 here, and the report of 1 replaces it. Listeners must learn of the
    // new last message before either status signal.
    model.onMessageStatusesReceivedNotify({userMessagesReport(myHash(), 11, 1)});
    EXPECT_EQ(order, (QStringList{QStringLiteral("last 2 %1").arg(sent), QStringLiteral("status 2 %1").arg(sent),
                                  QStringLiteral("chat 2 %1").arg(sent)}));
    qint64 lastId = 0;
    ASSERT_TRUE(model.getChatLastMessageId(2, lastId));
    EXPECT_EQ(lastId, sent);
}

TEST_F(UserMessagesModelStatusesTest, ReportsOfUnknownMessagesAreHeldAndTheEarliestMakesRoom)
{
    UserMessagesModel& model = start();
    QList<CoreApi::ApiV2::MessageStatusV2> reports;
    // Times run from at(10) to at(1009), so moving entry 500 to at(1) makes it older than entry 0.
    for (int i = 0; i < 1000; ++i)
        reports << userMessagesReport("someone", 5000 + i, 1, at(10 + i));
    // The earliest-dated one is not the first in the list.
    reports[500].statusTime = at(1);
    model.onMessageStatusesReceivedNotify(reports);
    EXPECT_EQ(model.cachedStatusReportsCount(), 1000);
    // Both extra reports name message 5000, which the first batch already contains, and both are
    // later than anything held. The count has to stay at 1000.
    model.onMessageStatusesReceivedNotify(
        {userMessagesReport("someone", 5000, 2, at(5000)), userMessagesReport("someone", 5000, 1, at(5001))});
    EXPECT_EQ(model.cachedStatusReportsCount(), 1000);
}

TEST_F(UserMessagesModelStatusesTest, AnEqualOwnPointerMarksWithoutBeingSent)
{
    UserMessagesModel& model = start();
    const qint64 first = storeKind(2, 10, at(1), 0, 100);
    const qint64 second = storeKind(2, 11, at(2), 0, 101);
    ASSERT_TRUE(model.findMessage(first));
    bool moved = false;
    // Pointer 100 reaches the first message (server id 100) but not the second (101).
    model.updateStatusesByReadPointerDataInternal(userMessagesPointer(900, myHash(), 100, 0), &moved);
    EXPECT_TRUE(moved);
    EXPECT_EQ(statusOf(first), 2);
    EXPECT_EQ(chatInfo_->chats[2].lastReadServerMessageId, 100);

    // A second message at the same pointer: not moved, yet still marked.
    ASSERT_TRUE(storage_->setMessageStatus(11, peerHash(), at(3), 1));
    model.updateStatusesByReadPointerDataInternal(userMessagesPointer(900, myHash(), 101, 0), &moved);
    EXPECT_TRUE(moved);
    // Repeats pointer 101. The flag still holds true from the call before, so the check also
    // proves that the call writes false rather than leaving it alone.
    model.updateStatusesByReadPointerDataInternal(userMessagesPointer(900, myHash(), 101, 0), &moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(statusOf(second), 2);
}

TEST_F(UserMessagesModelStatusesTest, AnOwnTypeTwoPointerMarksReceivedMessagesAndIsKeptNowhere)
{
    UserMessagesModel& model = start();
    const qint64 received = storeKind(2, 10, at(1), 0, 50);
    const qint64 sent = storeKind(2, 11, at(2), 1, 51);
    // Both server ids, 50 and 51, lie within the pointer, so only the direction of the message
    // decides which one is marked.
    model.updateStatusesByReadPointerData(userMessagesPointer(900, myHash(), 51, 2));
    EXPECT_EQ(statusOf(received), 2);
    EXPECT_NE(statusOf(sent), 2);
    // Not kept as the own pointer: reading the chat up to 51 still moves it.
    chatInfo_->chats[2].lastReadServerMessageId = 0;
    // The pointer goes out as 51, the id of the sent message, since that is the newest one in the
    // chat and not just the newest received.
    ASSERT_TRUE(model.readChatUnreadMessages(2));
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateChatLastReadPtr")), (QList<QVariantList>{{900, 51}}));
    // Nor as the others' pointer: a late server id of the sent message is not marked by it.
    model.onServerMessageIdRecieved(sent, 51);
    EXPECT_NE(statusOf(sent), 2);
}

TEST_F(UserMessagesModelStatusesTest, APointerWithoutServerIdMarksByDateAndOnlyCachedRecordsAreAnnounced)
{
    UserMessagesModel& model = start();
    const qint64 cached = storeKind(2, 10, at(1), 0, -1);
    const qint64 uncached = storeKind(2, 11, at(2), 0, -1);
    const qint64 later = storeKind(2, 12, at(50), 0, -1);
    ASSERT_TRUE(model.findMessage(cached));
    ASSERT_TRUE(model.findMessage(later));
    model.stopFilesTransfer(later);
    QSignalSpy announced(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);
    // No server message id is given, so the chat comes from local id 2 and the limit from the
    // date: at(10) covers the messages at(1) and at(2) but not the one at(50).
    ReadPointerData pointer = userMessagesPointer(900, myHash(), 0, 0, 2);
    pointer.messageDateTime = at(10);
    model.updateStatusesByReadPointerData(pointer);
    EXPECT_EQ(statusOf(cached), 2);
    EXPECT_EQ(statusOf(uncached), 2);
    EXPECT_NE(statusOf(later), 2);
    // Both early messages are stored as read, but only the one loaded through findMessage is
    // signalled. Argument 1 of the signal is the message id.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(1).toLongLong(), cached);
    EXPECT_EQ(chatInfo_->chats[2].lastReadServerMessageId, 0);
}

TEST_F(UserMessagesModelStatusesTest, AnUnknownPointerTypeMarksNothing)
{
    UserMessagesModel& model = start();
    const qint64 received = storeKind(2, 10, at(1), 0, 50);
    // Capture must begin before the call and be ended by GetCapturedStderr, since gtest allows one
    // stderr capture at a time.
    testing::internal::CaptureStderr();
    model.updateStatusesByReadPointerData(userMessagesPointer(900, myHash(), 51, 7));
    const std::string err = testing::internal::GetCapturedStderr();
    // The match includes the number 3935, so a change to that part of the log text fails the test
    // even when marking is unaffected.
    EXPECT_NE(err.find("usermessagesmodel:3935]: Unhandled ReadPointerData::PointerType"), std::string::npos) << err;
    EXPECT_NE(statusOf(received), 2);
}

TEST_F(UserMessagesModelStatusesTest, ReadingAChatStepsBackOverMessagesWithoutServerIds)
{
    UserMessagesModel& model = start();
    const qint64 onServer = storeKind(2, 10, at(1), 0, 70);
    storeKind(2, 11, at(2), 1, -1);
    storeKind(2, 12, at(3), 1, 0);
    // From the newest message back, ids 0 and -1 are passed over until 70 is found, and that is
    // the value sent.
    ASSERT_TRUE(model.readChatUnreadMessages(2));
    EXPECT_EQ(statusOf(onServer), 2);
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateChatLastReadPtr")), (QList<QVariantList>{{900, 70}}));
    // Nothing of chat 1 is on the server.
    storeKind(1, 20, at(4), 1, -1);
    EXPECT_FALSE(model.readChatUnreadMessages(1));
    EXPECT_FALSE(model.readChatUnreadMessages(3));
}

TEST_F(UserMessagesModelStatusesTest, TheReadSetter)
{
    UserMessagesModel& model = start();
    const qint64 id = storeKind(2, 10, at(1), 0, 80);
    ASSERT_TRUE(storage_->setMessageStatus(10, peerHash(), at(2), 1));
    ASSERT_TRUE(model.findMessage(id));
    model.findMessage(id)->deliveryStatus = 1;
    QSignalSpy announced(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);
    // The message is at 1, not read, so clearing the flag succeeds without a signal.
    EXPECT_EQ(model.setMessageReadStatus(id, false), UserMessagesModel::Success);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(model.setMessageReadStatus(id, true), UserMessagesModel::Success);
    EXPECT_EQ(statusOf(id), 2);
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateChatLastReadPtr")), (QList<QVariantList>{{900, 80}}));
    // Unlike an incoming report, this call can undo read: the status goes from 2 back to 1 and
    // makes the second announcement.
    EXPECT_EQ(model.setMessageReadStatus(id, false), UserMessagesModel::Success);
    int status = -1;
    model.getMessageDeliveryStatus(id, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(announced.count(), 2);
    EXPECT_EQ(model.setMessageReadStatus(99999, true), UserMessagesModel::NoSuchMessage);
}

TEST_F(UserMessagesModelStatusesTest, AServerIdThatTheOthersReadPastMarksTheMessageRead)
{
    UserMessagesModel& model = start();
    // No message exists yet, so the model has to remember 60 for the chat. When the sent message
    // later gets server id 60, it is compared with that value and counts as read.
    model.updateStatusesByReadPointerData(userMessagesPointer(900, peerHash(), 60, 1));
    // Sent after the others' pointer came.
    const qint64 sent = storeKind(2, 11, at(2), 1, -1);
    EXPECT_NE(statusOf(sent), 2);
    model.onServerMessageIdRecieved(sent, 60);
    EXPECT_EQ(statusOf(sent), 2);
    qint64 serverId = 0;
    model.getMessageServerMessageId(sent, serverId);
    EXPECT_EQ(serverId, 60);
    // Learning the server id also moves the account's own pointer to 60.
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateChatLastReadPtr")), (QList<QVariantList>{{900, 60}}));
}

// The account's other device read a single chat that the server had not
// named here yet: its pointer names the chat by an id unknown here. Kept, the
// highest only, it marks the chat read once the chat has that id.
TEST_F(UserMessagesModelStatusesTest, AnOwnPointerBeforeTheChatIsNamedIsAppliedOnceItIs)
{
    UserMessagesModel& model = start();
    const qint64 first = storeKind(1, 10, at(1), 0, 100);
    const qint64 second = storeKind(1, 11, at(2), 0, 101);
    ASSERT_TRUE(model.findMessage(first) && model.findMessage(second));
    chatInfo_->chats[1].unread = 2;

    // The higher pointer comes first, so the later 100 must not replace 101; otherwise the second
    // message would stay unread after the release.
    model.updateStatusesByReadPointerData(userMessagesPointer(810, myHash(), 101, 2));
    model.updateStatusesByReadPointerData(userMessagesPointer(810, myHash(), 100, 2));
    // Another reader's pointer is not the account's own.
    model.updateStatusesByReadPointerData(userMessagesPointer(811, peerHash(), 101, 2));
    EXPECT_NE(statusOf(second), 2);
    EXPECT_EQ(chatInfo_->chats[1].unread, 2);

    // Released for another id: nothing of chat 1 moves.
    model.releaseChatPendingMessages(811, true);
    EXPECT_NE(statusOf(second), 2);

    // The chat gets its server id before the release, because the held pointer names the chat only
    // by 810.
    chatInfo_->chats[1].idOnServer = 810;
    model.releaseChatPendingMessages(810, true);
    EXPECT_EQ(statusOf(first), 2);
    EXPECT_EQ(statusOf(second), 2);
    EXPECT_EQ(chatInfo_->chats[1].unread, 0);
    EXPECT_EQ(chatInfo_->chats[1].lastReadServerMessageId, 101);
    // Applied once.
    chatInfo_->calls.clear();
    // The recorded calls were cleared just before, so a count of 0 speaks for this second release
    // alone.
    model.releaseChatPendingMessages(810, true);
    EXPECT_EQ(chatInfo_->calls.count(QStringLiteral("setChatLastReadServerMessageId")), 0);
}

TEST_F(UserMessagesModelStatusesTest, ContentStates)
{
    UserMessagesModel& model = start();
    MessagePtr file = record(1, 1, at(1), "com.zorvek.filemessage");
    file->contentState = 2;
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageContentStateChanged);
    model.setMessageContentState(file, 1);
    EXPECT_EQ(file->contentState, 1);
    model.setMessageContentState(file, 3);
    EXPECT_EQ(file->contentState, 3);
    MessagePtr text = record(2, 1, at(2));
    model.setMessageContentState(text, 3);
    // The same request for 3 that a file record keeps ends as 4 on a record made without the file
    // type.
    EXPECT_EQ(text->contentState, 4);
    // Three calls, two signals: not each call to the setter is announced.
    EXPECT_EQ(changed.count(), 2);
}
