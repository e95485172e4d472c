/*
 * Drives the chat state side of the message API through fakes: the test calls api_, reads what
 * front_ and client_ recorded, and emits their callbacks as answers. Read pointers, service read
 * pointers and deletions are first stored as rows in requests_, then sent under the row id, sent
 * again on going online and removed once a result with code 0 names that id. Answers about
 * modified chats take another path: they become ChatChangesInfo lists, with last messages
 * announced at once or queued for decryption. The modified-chats time stamp is kept by the API and
 * passed on to the front end.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/chatchangesinfo.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "client-core/core/api/messages/messageapitestcomponents.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/recordingerrorsreportsapi.h"
#include "support/recordingfrontendconnection.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QSignalSpy>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

using StateResult = MessageSendReceiverApiInterface::ChatMessagesApiResult;
// Comes out as Unreachable, while the two codes below come out as Failed. All three leave a read
// pointer's row stored.
constexpr quint64 kChatStateTransportFailure = 0x4000001000000007ull;
constexpr quint64 kChatStateOtherFailure = 0x4000002000000003ull;
// A right refused (0x40000002:41), as a removed member's pointer may be
// answered: a read pointer keeps its row on it as on any other refusal.
constexpr quint64 kChatStateRightRefused = 0x4000000200000029ull;

// Builds the stored form of a read pointer: QDataStream writes each number as 8 big-endian bytes,
// 16 in all, so chat 9 with pointer 900 ends in 03 84. A change of this layout would make rows
// stored earlier unreadable.
QByteArray chatStateTwoLongs(qint64 first, qint64 second)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << first << second;
    return bytes;
}

class MessageApiChatStateTest : public MessageApiStoredRequestsFixture
{
protected:
    MessageApiChatStateTest()
        : MessageApiStoredRequestsFixture(QStringLiteral("messageApiChatState"))
    {
    }
    // Keeps the order in which the calls were made, so at(0) and at(1) below line up with the
    // rows. Calls recorded since the last clearCalls count, whatever came between them.
    QList<RecordingFrontendConnection::Call> calls(const QString& name)
    {
        QList<RecordingFrontendConnection::Call> named;
        for (const RecordingFrontendConnection::Call& call : front_->calls()) {
            if (call.name == name)
                named << call;
        }
        return named;
    }
};

TEST_F(MessageApiChatStateTest, ReadPointersAreStoredSentWithTheirRowAndKeptUntilConfirmed)
{
    QSignalSpy results(api_.get(), &MessageSendReceiverApiInterface::callbackUpdateChatLastReadPtrResult);
    api_->updateChatLastReadPtr(9, 900);
    // A second pointer for the same chat gets a row of its own and does not replace the first.
    api_->updateChatLastReadPtr(9, 901);
    const QList<CachedRequest> rows = requests_->getRequestsByTag(CachedChatReadPointer);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).request, chatStateTwoLongs(9, 900));
    EXPECT_EQ(rows.at(1).request, chatStateTwoLongs(9, 901));
    ASSERT_EQ(calls("updateChatLastReadPtr").size(), 2);
    // The row id travels as the first argument and comes back in the result, which is how the
    // answer finds its row.
    EXPECT_EQ(calls("updateChatLastReadPtr").at(0).arguments,
              (QVariantList{quint64(rows.at(0).id), qint64(9), qint64(900)}));

    // Going online sends both rows again, each under its row id.
    front_->clearCalls();
    emitOnline(true);
    ASSERT_EQ(calls("updateChatLastReadPtr").size(), 2);
    EXPECT_EQ(calls("updateChatLastReadPtr").at(1).arguments,
              (QVariantList{quint64(rows.at(1).id), qint64(9), qint64(901)}));

    struct Case
    {
        quint64 code;
        StateResult expected;
        bool removed;
    };
    // Success stands last because it removes the row; the failures before it need the row to stay
    // for the next round.
    for (const Case& c : {Case{kChatStateTransportFailure, StateResult::Unreachable, false},
                          Case{kChatStateOtherFailure, StateResult::Failed, false},
                          Case{kChatStateRightRefused, StateResult::Failed, false},
                          Case{0, StateResult::Success, true}}) {
        results.clear();
        // The callback carries just the row id and a code, so the chat id 9 in the result has to
        // come from what the API kept for that row.
        emit front_->callbackUpdateChatLastReadPtrResult(quint64(rows.at(0).id), c.code);
        ASSERT_EQ(results.count(), 1);
        EXPECT_EQ(results.at(0).at(0).toLongLong(), 9);
        EXPECT_EQ(results.at(0).at(1).value<StateResult>(), c.expected);
        EXPECT_EQ(requests_->isRequestExist(rows.at(0).id), !c.removed) << c.code;
        // The replay names the chat of the row again.
        emitOnline(false);
        // Sends the remaining rows again, so the next code answers a fresh copy. After the success
        // round that is the second row alone.
        emitOnline(true);
    }
    emit front_->callbackUpdateChatLastReadPtrResult(quint64(rows.at(1).id), 0);
    EXPECT_EQ(results.last().at(0).toLongLong(), 9);
    EXPECT_TRUE(requests_->getRequestsByTag(CachedChatReadPointer).isEmpty());
}

TEST_F(MessageApiChatStateTest, ServiceReadPointersAndDeletionsAreReplayedUntilConfirmed)
{
    // A service-message answer hands its read pointers on as one row.
    QSignalSpy services(api_.get(), &MessageSendReceiverApiInterface::callbackGetServiceMessagesResult);
    // Pointers are kept even when the answer itself is a network problem without messages.
    emit client_->callbackGetServiceMessagesResult(NetworkProblem, {}, {{9, "ptr-9"}});
    ASSERT_EQ(services.count(), 1);
    QList<CachedRequest> rows = requests_->getRequestsByTag(CachedLastReadServiceMessage);
    ASSERT_EQ(rows.size(), 1);
    QByteArray expected;
    {
        QDataStream stream(&expected, QIODevice::WriteOnly);
        // A count, then a chat id and a length-prefixed byte array for each pointer: 4 + 8 + 4 + 5
        // = 21 bytes here.
        stream << qint32(1) << qint64(9) << QByteArray("ptr-9");
    }
    EXPECT_EQ(rows.at(0).request, expected);
    ASSERT_EQ(calls("sendSetChatsLastReadServiceMessageForDevice").size(), 1);
    EXPECT_EQ(calls("sendSetChatsLastReadServiceMessageForDevice").at(0).arguments.at(0).toULongLong(),
              quint64(rows.at(0).id));

    api_->requestDeleteMessages({DeletedMessage{"sender", 77}}, 1);
    const QList<CachedRequest> deleted = requests_->getRequestsByTag(CachedDeletedMessages);
    ASSERT_EQ(deleted.size(), 1);
    ASSERT_EQ(calls("sendDeleteMessages").size(), 1);
    // One message is itself a list of sender and id inside the list of messages. The QVariant
    // around each inner list keeps it a single element; the flag 1 arrives as true.
    EXPECT_EQ(calls("sendDeleteMessages").at(0).arguments,
              (QVariantList{quint64(deleted.at(0).id), QVariant(QVariantList{QVariant(QVariantList{QByteArray("sender"), qint64(77)})}), true}));

    // Rows that do not read are dropped, not sent.
    const qint64 broken = requests_->addNewRequest(CachedLastReadServiceMessage, QByteArray::fromHex("7fffffff"));
    // The row above claims 2147483647 entries and holds none, this one ends after a single byte:
    // reading has to check the stream and not believe the count.
    const qint64 brokenDelete = requests_->addNewRequest(CachedDeletedMessages, QByteArray::fromHex("01"));
    front_->clearCalls();
    emitOnline(true);
    // A broken row that was sent would add a second call of its kind. Deletions go out before
    // service read pointers.
    EXPECT_EQ(front_->callNames(), QStringList({"sendDeleteMessages", "sendSetChatsLastReadServiceMessageForDevice"}));
    EXPECT_FALSE(requests_->isRequestExist(broken));
    EXPECT_FALSE(requests_->isRequestExist(brokenDelete));

    // Confirmed rows go; failed ones stay.
    emit front_->callbacketSetChatsLastReadServiceMessageForDevice(quint64(rows.at(0).id), kChatStateTransportFailure);
    emit front_->callbackDeleteMessagesResult(quint64(deleted.at(0).id), kChatStateOtherFailure);
    EXPECT_TRUE(requests_->isRequestExist(rows.at(0).id));
    EXPECT_TRUE(requests_->isRequestExist(deleted.at(0).id));
    emit front_->callbacketSetChatsLastReadServiceMessageForDevice(quint64(rows.at(0).id), 0);
    emit front_->callbackDeleteMessagesResult(quint64(deleted.at(0).id), 0);
    EXPECT_FALSE(requests_->isRequestExist(rows.at(0).id));
    EXPECT_FALSE(requests_->isRequestExist(deleted.at(0).id));
}

Messenger::ChatUserInfoData chatStateRecord(qint64 chatId, qint64 unread)
{
    Messenger::ChatUserInfoData record;
    record.chatId = chatId;
    record.changed = 1700000000000;
    record.unreadMessageCount = unread;
    record.firstMessageId = 3;
    record.lastReadMessageId = 4;
    record.maxReadMessageId = 5;
    record.muted = true;
    return record;
}

Messenger::SerializedChatMessageData chatStateLast(qint64 id, bool encrypted, const QByteArray& message)
{
    Messenger::SerializedChatMessageData last;
    last.messageId = id;
    // Offset by 100 so that server and sender ids cannot be mistaken: message 50 is expected back
    // as 150.
    last.senderMessageId = id + 100;
    last.senderId = "last-sender";
    last.created = 1700000000500;
    last.message = message;
    last.encrypted = encrypted;
    return last;
}

TEST_F(MessageApiChatStateTest, ModifiedChatsV4BecomeChangesWithTheirLastMessages)
{
    QSignalSpy changes(api_.get(), &MessageSendReceiverApiInterface::callbackModifiedChatsInfo);
    QSignalSpy lastMessages(api_.get(), &MessageSendReceiverApiInterface::callbackLastMessageReceivedNotify);
    PendingUpload plain;
    plain.meta.mimeType = "com.zorvek.textmessage";
    plain.meta.text = "hi";
    // Writes the attributes in the form the API reads back, so that this last message counts as a
    // text message and is announced.
    writeServiceAttributes(plain);

    Messenger::ChatUserInfoData negative = chatStateRecord(9, -3);
    negative.lastMessages = Messenger::SerializedChatMessageList{chatStateLast(50, false, plain.serviceAttributes)};
    Messenger::ChatUserInfoData secret = chatStateRecord(10, 2);
    Messenger::SerializedChatMessageData secretLast = chatStateLast(60, true, QByteArray(40, 's'));
    // Later than the creation time ending in 500, so the key checked below tells which of the two
    // was used.
    secretLast.changed = 1700000000900;
    secret.lastMessages = Messenger::SerializedChatMessageList{secretLast};
    Messenger::ChatUserInfoData service = chatStateRecord(11, 0);
    service.lastMessages = Messenger::SerializedChatMessageList{chatStateLast(70, false, "a service note")};
    emit front_->callbackGetModifiedChatsInfoV4Result(1, 0, QList<Messenger::ChatUserInfoData>{negative, secret, service});

    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<StateResult>(), StateResult::Success);
    const auto chats = changes.at(0).at(1).value<QList<ChatChangesInfo>>();
    ASSERT_EQ(chats.size(), 3);
    // The count of -3 is raised to 0 and reported once; the other two chats have nothing to
    // report.
    EXPECT_EQ(chats.at(0).unreadMessageCount, 0);
    ASSERT_EQ(reports_->reports.size(), 1);
    EXPECT_EQ(reports_->reports.at(0).errorText,
              QStringLiteral("Negative unread messages counter, chat id: 9 first message id: 3 counter: -3"));
    EXPECT_EQ(chats.at(0).lastMessageSenderMessageId, 150);
    EXPECT_EQ(chats.at(0).lastMessageSenderId, QByteArray("last-sender"));
    EXPECT_EQ(chats.at(0).maxReadMessageId, 5);
    EXPECT_TRUE(chats.at(0).muted);
    EXPECT_EQ(chats.at(0).changed.toMSecsSinceEpoch(), 1700000000000);
    EXPECT_EQ(chats.at(0).firstServiceMessageId.size(), 36);
    ASSERT_EQ(lastMessages.count(), 1);
    EXPECT_EQ(lastMessages.at(0).at(0).toULongLong(), 50u);
    EXPECT_EQ(lastMessages.at(0).at(1).value<DownloadedMessage>().chatId, 9);
    // The secret one waits for its header under its change time.
    const qint64 key = 1700000000900 * 1000;
    // Milliseconds times 1000: 1700000000900 becomes 1700000000900000, which is the queue key and
    // the name of the directory the body is kept in.
    const auto download = api_->messagesQueue()->findDownload(key);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->originKind, 3);
    QFile body(api_->downloadsDirectory() + "/" + QString::number(key) + "/1");
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(body.readAll(), QByteArray(40, 's'));
    EXPECT_EQ(client_->calls("downloadHeader").size(), 1);
    // A plain service note announces nothing and names no sender.
    EXPECT_EQ(chats.at(2).lastMessageSenderMessageId, 0);
    // Its raw record did carry a sender id and 170 as the sender's message id, yet neither is
    // passed on.
    EXPECT_TRUE(chats.at(2).lastMessageSenderId.isEmpty());

    // An error code with a list still gives the list.
    for (const auto& c : {std::make_pair(kChatStateTransportFailure, StateResult::Unreachable),
                          std::make_pair(kChatStateOtherFailure, StateResult::Failed)}) {
        changes.clear();
        emit front_->callbackGetModifiedChatsInfoV4Result(2, c.first, QList<Messenger::ChatUserInfoData>{chatStateRecord(12, 1)});
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).value<StateResult>(), c.second);
        EXPECT_EQ(changes.at(0).at(1).value<QList<ChatChangesInfo>>().size(), 1);
    }
}

TEST_F(MessageApiChatStateTest, ModifiedChatsV6AndTheTimeStamp)
{
    QSignalSpy changes(api_.get(), &MessageSendReceiverApiInterface::callbackModifiedChatsInfo);
    // With the stamp still at the epoch, an empty list turns into one entry with chat id 0 and a
    // change time of 1000 ms.
    emit front_->callbackGetModifiedChatsInfoV6Result(1, 0, {});
    ASSERT_EQ(changes.count(), 1);
    auto chats = changes.at(0).at(1).value<QList<ChatChangesInfo>>();
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats.at(0).chatId, 0);
    EXPECT_EQ(chats.at(0).changed.toMSecsSinceEpoch(), 1000);

    ModifiedChatsInfoV6Item item;
    item.chatId = 9;
    // Unlike the V4 answer, a negative count here is set to 0 without a report.
    item.unreadMessageCount = -2;
    item.unreadMentionCount = 1;
    item.unreadMentionMessageIds = {44};
    item.firstServiceMessageId = "first";
    item.lastServiceMessageId = "last";
    changes.clear();
    emit front_->callbackGetModifiedChatsInfoV6Result(2, 0, {item});
    chats = changes.at(0).at(1).value<QList<ChatChangesInfo>>();
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats.at(0).unreadMessageCount, 0);
    EXPECT_EQ(chats.at(0).unreadMentionsCount, 1);
    EXPECT_EQ(chats.at(0).unreadMentionMessageIds, QList<qint64>{44});
    EXPECT_EQ(chats.at(0).firstServiceMessageId, QStringLiteral("first"));
    EXPECT_TRUE(reports_->reports.isEmpty());

    // The time stamp only moves forward, and every change reaches the front end.
    const QDateTime t1 = QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC);
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(4000, Qt::UTC);
    api_->updateModifiedChatsInfoTimestamp(t1);
    // Ignored, as 4000 lies before 5000; the set call below is not bound by this and moves the
    // stamp back. Hence two stamps, t1 and then t0.
    api_->updateModifiedChatsInfoTimestamp(t0);
    api_->setModifiedChatsInfoTimestamp(t0);
    const auto stamps = calls("setModifiedChatsInfoTimestamp");
    ASSERT_EQ(stamps.size(), 2);
    EXPECT_EQ(stamps.at(0).arguments.at(0).toDateTime(), t1);
    EXPECT_EQ(stamps.at(1).arguments.at(0).toDateTime(), t0);
    // The epoch rule holds only at the epoch.
    changes.clear();
    emit front_->callbackGetModifiedChatsInfoV6Result(3, 0, {});
    // The stamp is at 4000 ms now, so an empty answer stays empty.
    EXPECT_TRUE(changes.at(0).at(1).value<QList<ChatChangesInfo>>().isEmpty());

    // The request goes out as V4 with the caller's time, not with the stored stamp, which is t0.
    api_->getModifiedChatsInfoV2(t1);
    ASSERT_EQ(calls("getModifiedChatsInfoV4").size(), 1);
    EXPECT_EQ(calls("getModifiedChatsInfoV4").at(0).arguments.at(1).toDateTime(), t1);
}

}  // namespace
