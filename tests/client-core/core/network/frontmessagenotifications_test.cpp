/*
 * Feeds hand-built server bytes to a connection and checks which signals come out for message
 * notifications, read pointers, modified chats and short results. The setup connects signals to
 * lambdas that append their arguments to lists. A test builds a payload, frames it, calls feed and
 * inspects the lists straight away, so the signals must be emitted within that call. Payloads
 * travel either directly in a frame or in envelope parts with an opaque, an index and a chunk.
 * Tests about requests register a watchdog first and then check whether the answer has ended it.
 */
#include "frontconnectionfixture.h"

#include "core/network/frontcommandtable.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "support/arrivingbytes.h"
#include "support/logcapture.h"

namespace {

// 2023-11-14 22:13:20.123 UTC.
constexpr qint64 kNotifyJulianDay = 2460263;
// Milliseconds since midnight: 22 * 3600 + 13 * 60 + 20 = 80000 seconds, plus 123 ms.
constexpr quint32 kNotifyMsecs = 80000123;
const QDateTime kNotifyTime(QDate(2023, 11, 14), QTime(22, 13, 20, 123), Qt::UTC);

using FrontNotifiedFiles = QList<QPair<QByteArray, qint64>>;

// The notification payload as the server writes it.
QByteArray notifyMessagePayload(qint64 chatId, qint64 messageId, const QByteArray& fileList)
{
    // The field order is the wire format. The file list is a stream of its own inside a
    // length-prefixed byte array, so damage within the list leaves the fields around it readable.
    // The date-time ends at byte 29: two ids of 8 bytes, then 8 for the day, 4 for the
    // milliseconds and 1 for the time kind. Cuts at 10 and 30 therefore fall inside the message id
    // and inside the length of "serialized".
    return FrontPeerMessageBytes()
        .i64(chatId)
        .i64(messageId)
        .utcDateTime(kNotifyJulianDay, kNotifyMsecs)
        .bytes("serialized")
        .bytes("sender-hash")
        .i64(-77)
        .boolean(true)
        .bytes("service-id")
        .bytes(fileList)
        .data();
}

// Builds one frame holding one part. Indexes from 0 announce that more parts follow, 127 marks the
// last part and -1 a payload that is complete in a single part.
QByteArray notifyPartOf(quint16 command, quint64 opaque, qint8 index, const QByteArray& chunk)
{
    return FrontPeerPacket::frame(command, FrontPeerPacket::envelopeBody(opaque, index, chunk));
}

// A connection without socket on the test's thread, fed from a device, with
// the message family's signals kept by value.
class FrontMessageNotificationsTest : public FrontConnectionFixture
{
protected:
    void SetUp() override
    {
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        FrontendTimings timings;
        timings.partialPacketTimeoutMs = 150;
        connection_->setTimings(timings);
        // The lambdas below capture this and not the shared pointer, so none of them keeps the
        // connection alive once connection_ is reset.
        FrontendConnection* c = connection_.get();
        QObject::connect(c, &FrontendConnectionInterface::callbackChatMessageNotification, &receiver_,
                         [this](qint64 chatId, const GetChatMessagesRawResult::MessageData& message) {
                             messages_.append({chatId, message});
                         });
        QObject::connect(c, &FrontendConnectionInterface::callbackChatReadPtrNotification, &receiver_,
                         [this](const ReadPointerData& data) { pointers_.append(data); });
        // The optional is stored as it came, because the V4 test tells a missing list from an
        // empty one.
        QObject::connect(c, &FrontendConnectionInterface::callbackGetModifiedChatsInfoV4Result, &receiver_,
                         [this](quint64 opaque, quint64 result,
                                const std::optional<QList<Messenger::ChatUserInfoData>>& chats) {
                             v4_.append({opaque, result, chats});
                         });
        QObject::connect(c, &FrontendConnectionInterface::callbackGetModifiedChatsInfoV6Result, &receiver_,
                         [this](quint64 opaque, quint64 result, const QList<ModifiedChatsInfoV6Item>& items) {
                             v6_.append({opaque, result, items});
                         });
        // Short results become text: name, opaque and result in hex, then extra values in decimal.
        // A whole outcome can then be compared as one string list, which also reveals unexpected
        // entries.
        QObject::connect(c, &FrontendConnectionInterface::callbackGetChatUnreadMessageCountResult, &receiver_,
                         [this](quint64 o, quint64 r, qint64 count) {
                             results_ << "unread:" + frontHex(o) + ":" + frontHex(r) + ":" + QString::number(count);
                         });
        QObject::connect(c, &FrontendConnectionInterface::callbackGetChatsWithUnreadServiceMessageForDeviceResult,
                         &receiver_, [this](quint64 o, quint64 r, const QList<qint64>& ids) {
                             QStringList texts;
                             for (qint64 id : ids)
                                 texts << QString::number(id);
                             results_ << "serviceChats:" + frontHex(o) + ":" + frontHex(r) + ":" + texts.join(',');
                         });
        // Makes the handler for signals that carry just an opaque and a result. The lambda keeps
        // the bare name pointer, so callers must pass string literals or other text that outlives
        // the connection.
        const auto two = [this](const char* name) {
            return [this, name](quint64 o, quint64 r) { results_ << QString(name) + ":" + frontHex(o) + ":" + frontHex(r); };
        };
        QObject::connect(c, &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult, &receiver_,
                         two("lastReadPtr"));
        QObject::connect(c, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult, &receiver_,
                         two("horizons"));
        QObject::connect(c, &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice,
                         &receiver_, two("lastReadService"));
        QObject::connect(c, &FrontendConnectionInterface::callbackSendNonSecretChatMessageResult, &receiver_,
                         two("nonSecret"));
        QObject::connect(c, &FrontendConnectionInterface::callbackDeleteMessagesResult, &receiver_,
                         two("deleted"));
    }
    void TearDown() override
    {
        // The handlers append to lists of this class, and members of a derived class are destroyed
        // before those of its base. Releasing the connection here ends it while the lists still
        // exist.
        connection_.reset();
        FrontConnectionFixture::TearDown();
    }

    // Appends the bytes to what the device still holds and lets the connection read at once. One
    // call may bring several frames or only a piece of one.
    void feed(const QByteArray& bytes)
    {
        arriving_.arrive(bytes);
        connection_->readPackets(arriving_.device());
    }

    void expectRequest(quint64 opaque)
    {
        quint64 key = opaque;
        // The callback writes to results_, so a request that timed out or was dropped would spoil
        // the exact comparisons there. A failed ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(connection_->addWatchDog(
            key, [this](bool timedOut, quint64 o) { results_ << (timedOut ? "timedOut:" : "dropped:") + frontHex(o); },
            nullptr, QStringLiteral("test"), 60000));
    }

    // Filled by brace initialization in the signal handler, so the member order must match the
    // order used there.
    struct Notified
    {
        qint64 chatId;
        GetChatMessagesRawResult::MessageData message;
    };
    // The opaque and the result have the same type: swapping these members would still compile and
    // would silently exchange the two values.
    struct V4
    {
        quint64 opaque;
        quint64 result;
        std::optional<QList<Messenger::ChatUserInfoData>> chats;
    };
    struct V6
    {
        quint64 opaque;
        quint64 result;
        QList<ModifiedChatsInfoV6Item> items;
    };
    ArrivingBytes arriving_;
    QList<Notified> messages_;
    QList<ReadPointerData> pointers_;
    QList<V4> v4_;
    QList<V6> v6_;
    QStringList results_;
};

}  // namespace

TEST_F(FrontMessageNotificationsTest, MessageNotificationCarriesEveryFieldAndItsFilesInOrder)
{
    // The sizes 300, 100, 200 are unsorted, so a reordered list would fail. The file ids do not
    // appear in the expected pairs, which hold url and size.
    const QList<FrontPeerMessageBytes::File> files = {
        {"id-a", "https://files.example/a", 300}, {"id-b", "https://files.example/b", 100}, {"id-c", "", 200}};
    // 0x085B carries the payload directly as the frame's body, without an opaque or a part index.
    feed(FrontPeerPacket::frame(0x085B, notifyMessagePayload(9001, 42, FrontPeerMessageBytes::optionalFileList(files))));
    ASSERT_EQ(messages_.size(), 1);
    const Notified& n = messages_.first();
    EXPECT_EQ(n.chatId, 9001);
    EXPECT_EQ(n.message.messageId, 42);
    EXPECT_EQ(n.message.created, kNotifyTime);
    EXPECT_EQ(n.message.serializedMessageData, "serialized");
    EXPECT_EQ(n.message.senderLoginHash, "sender-hash");
    EXPECT_EQ(n.message.senderDeviceHash, -77);
    EXPECT_TRUE(n.message.secretChat);
    EXPECT_EQ(n.message.serviceMessageId, "service-id");
    EXPECT_EQ(n.message.files, FrontNotifiedFiles({{"https://files.example/a", 300},
                                                   {"https://files.example/b", 100},
                                                   {"", 200}}));

    // A null list, an empty array and an unreadable list all give no files;
    // the message still comes.
    messages_.clear();
    // The byte is taken from the inner list before the payload wraps it. The outer length matches
    // the shortened list, so only the list is unreadable and not the whole payload.
    QByteArray unreadable = FrontPeerMessageBytes::optionalFileList(files);
    unreadable.chop(1);
    for (const QByteArray& list : {FrontPeerMessageBytes::nullOptional(), QByteArray(), unreadable})
        feed(FrontPeerPacket::frame(0x085B, notifyMessagePayload(1, 2, list)));
    ASSERT_EQ(messages_.size(), 3);
    for (const Notified& m : messages_)
        EXPECT_TRUE(m.message.files.isEmpty());
}

TEST_F(FrontMessageNotificationsTest, PartedNotificationsJoinPerOpaqueEvenInterleaved)
{
    const QByteArray first = notifyMessagePayload(1, 100, FrontPeerMessageBytes::nullOptional());
    const QByteArray second =
        notifyMessagePayload(2, 200, FrontPeerMessageBytes::optionalFileList({{"f", "https://files.example/x", 5}}));
    // Opaque 0xA brings bytes 0 to 9 and then 10 to 29, while 0xB brings its first 30 bytes and
    // then the rest with index 127. Only 0xB is complete after this call, so message 200 comes
    // before message 100, although 0xA started first.
    feed(notifyPartOf(0x0860, 0xA, 0, first.left(10)) + notifyPartOf(0x0860, 0xB, 0, second.left(30))
         + notifyPartOf(0x0860, 0xA, 1, first.mid(10, 20)) + notifyPartOf(0x0860, 0xB, 127, second.mid(30)));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_.at(0).message.messageId, 200);
    EXPECT_EQ(messages_.at(0).message.files, FrontNotifiedFiles({{"https://files.example/x", 5}}));
    // The tail from byte 30 completes 0xA. Its fields are right only if the parts of 0xB were kept
    // apart from it.
    feed(notifyPartOf(0x0860, 0xA, 127, first.mid(30)));
    ASSERT_EQ(messages_.size(), 2);
    EXPECT_EQ(messages_.at(1).chatId, 1);
    EXPECT_EQ(messages_.at(1).message.messageId, 100);
    EXPECT_EQ(messages_.at(1).message.created, kNotifyTime);

    // One part (index -1) is emitted at once; a joined payload that is cut
    // short emits nothing.
    feed(notifyPartOf(0x0860, 0xC, -1, notifyMessagePayload(3, 300, QByteArray())));
    ASSERT_EQ(messages_.size(), 3);
    EXPECT_EQ(messages_.at(2).message.messageId, 300);
    LogCapture warnings("c.front.nt", QtWarningMsg);
    // The envelope itself is whole; the payload inside lacks its last byte. That costs one warning
    // and gives no message.
    feed(notifyPartOf(0x0860, 0xD, -1, first.left(first.size() - 1)));
    EXPECT_EQ(messages_.size(), 3);
    EXPECT_EQ(warnings.lines().size(), 1);
    // Neither the completed payloads nor the refused one may leave parts behind.
    EXPECT_EQ(connection_->partialPacketCount(), 0);
}

TEST_F(FrontMessageNotificationsTest, ReadPointerFromTheServer)
{
    feed(FrontPeerPacket::frame(0x085C, FrontPeerMessageBytes().i64(555).bytes("reader").i64(777).data()));
    ASSERT_EQ(pointers_.size(), 1);
    EXPECT_EQ(pointers_[0].chatIdOnServer, 555);
    EXPECT_EQ(pointers_[0].readerLoginHash, "reader");
    EXPECT_EQ(pointers_[0].lastReadMessageId, 777);
    // The payload ends with the message id. This field and the two below are not in the bytes, so
    // their values come from the receiving side.
    EXPECT_EQ(pointers_[0].localChatId, 0);
    EXPECT_FALSE(pointers_[0].messageDateTime.isValid());
    EXPECT_EQ(pointers_[0].pointerType, 2);
    // Cut short: nothing.
    feed(FrontPeerPacket::frame(0x085C, FrontPeerMessageBytes().i64(555).bytes("reader").i32(7).data()));
    // The message id had 4 bytes where 8 are needed, so the count stays at the one pointer
    // received before.
    EXPECT_EQ(pointers_.size(), 1);
}

TEST_F(FrontMessageNotificationsTest, ModifiedChatsV4EndsItsRequestOnlyWithTheLastPart)
{
    FrontPeerMessageBytes::ChatInfo info;
    info.chatId = 61;
    info.changed = 1700000000000;
    info.unreadMessageCount = 4;
    info.firstMessageId = 62;
    info.lastReadMessageId = 63;
    info.maxReadMessageId = 64;
    info.maxReadMessageUserId = "user";
    info.muted = true;
    // The result is the first field of the joined payload, not part of the envelope. A cut at 20
    // leaves the result, the list's 4-byte length and 8 bytes of the list in the first part.
    const QByteArray payload =
        FrontPeerMessageBytes().i64(0).bytes(FrontPeerMessageBytes::optionalChatInfoList({info})).data();
    expectRequest(0x71);
    feed(notifyPartOf(0x8863, 0x71, 0, payload.left(20)));
    // The result could already be read from the first part, yet the request must stay pending: its
    // answer is not complete.
    EXPECT_TRUE(connection_->hasWatchDog(0x71));
    EXPECT_TRUE(v4_.isEmpty());
    feed(notifyPartOf(0x8863, 0x71, 127, payload.mid(20)));
    EXPECT_FALSE(connection_->hasWatchDog(0x71));
    ASSERT_EQ(v4_.size(), 1);
    EXPECT_EQ(v4_[0].opaque, 0x71u);
    EXPECT_EQ(v4_[0].result, 0u);
    ASSERT_TRUE(v4_[0].chats.has_value());
    ASSERT_EQ(v4_[0].chats->size(), 1);
    const Messenger::ChatUserInfoData& chat = v4_[0].chats->first();
    EXPECT_EQ(chat.chatId, 61);
    EXPECT_EQ(chat.changed, 1700000000000);
    EXPECT_EQ(chat.unreadMessageCount, 4);
    // The list entry was built without last messages, which must arrive as no value.
    EXPECT_FALSE(chat.lastMessages.has_value());
    EXPECT_EQ(chat.firstMessageId, 62);
    EXPECT_EQ(chat.lastReadMessageId, 63);
    EXPECT_EQ(chat.maxReadMessageId, 64);
    EXPECT_EQ(chat.maxReadMessageUserId, "user");
    EXPECT_TRUE(chat.muted);

    // A null list is no value; a present empty list is an empty value.
    const struct
    {
        // Each row has its own opaque, so the watchdog check at the end of the loop cannot be
        // satisfied by an earlier row. The unreadable list states its length because the literal
        // contains a zero byte.
        quint64 opaque;
        QByteArray list;
        bool present;
    } rows[] = {
        {0x72, FrontPeerMessageBytes::nullOptional(), false},
        {0x73, FrontPeerMessageBytes::optionalChatInfoList({}), true},
        {0x74, QByteArray("\x1C{\x00", 3), false},  // unreadable
    };
    for (const auto& row : rows) {
        v4_.clear();
        expectRequest(row.opaque);
        // Index -1 delivers the whole payload in one part. Result 5 must come through in all three
        // rows, even where the list gives no value, and the request ends each time.
        feed(notifyPartOf(0x8863, row.opaque, -1, FrontPeerMessageBytes().i64(5).bytes(row.list).data()));
        ASSERT_EQ(v4_.size(), 1) << row.opaque;
        EXPECT_EQ(v4_[0].result, 5u);
        EXPECT_EQ(v4_[0].chats.has_value(), row.present) << row.opaque;
        if (row.present) {
            EXPECT_TRUE(v4_[0].chats->isEmpty());
        }
        EXPECT_FALSE(connection_->hasWatchDog(row.opaque));
    }
}

TEST_F(FrontMessageNotificationsTest, ModifiedChatsV6JoinsItemsAndRefusesAPayloadCutShort)
{
    // Builds one item of exactly 100 bytes. The last two counts are separate fields: the 1 ending
    // the middle line is the unread mention count, the next 1 is the length of the id list, which
    // holds chatId * 10.
    const auto item = [](qint64 chatId) {
        FrontPeerMessageBytes b;
        b.i64(chatId).i64(2).i32(3).boolean(false).boolean(true).i64(4).bytes("f").bytes("l").i64(5).bytes("m");
        b.utcDateTime(kNotifyJulianDay, kNotifyMsecs).boolean(false).bytes("s").i64(6).bytes(QByteArray()).i32(1);
        b.i32(1).i64(chatId * 10);
        return b.data();
    };
    const QByteArray payload = FrontPeerMessageBytes().i64(0).i32(2).raw(item(81)).raw(item(82)).data();
    expectRequest(0x90);
    // The payload has 8 + 4 + 2 * 100 = 212 bytes, sent as 50, 50 and 112. The first item covers
    // bytes 12 to 111 and so spans all three parts.
    feed(notifyPartOf(0x8868, 0x90, 0, payload.left(50)) + notifyPartOf(0x8868, 0x90, 1, payload.mid(50, 50)));
    EXPECT_TRUE(connection_->hasWatchDog(0x90));
    feed(notifyPartOf(0x8868, 0x90, 127, payload.mid(100)));
    EXPECT_FALSE(connection_->hasWatchDog(0x90));
    ASSERT_EQ(v6_.size(), 1);
    ASSERT_EQ(v6_[0].items.size(), 2);
    EXPECT_EQ(v6_[0].items[0].chatId, 81);
    EXPECT_EQ(v6_[0].items[1].chatId, 82);
    EXPECT_EQ(v6_[0].items[1].lastMessageCreated, kNotifyTime);
    EXPECT_EQ(v6_[0].items[1].unreadMentionMessageIds, QList<qint64>({820}));

    // A count beyond the items: no success is claimed, the request stays.
    v6_.clear();
    expectRequest(0x91);
    // The count says three items but the bytes hold one. Unlike an unreadable V4 list, this
    // suppresses the signal and leaves the request waiting.
    feed(notifyPartOf(0x8868, 0x91, -1, FrontPeerMessageBytes().i64(0).i32(3).raw(item(1)).data()));
    EXPECT_TRUE(v6_.isEmpty());
    EXPECT_TRUE(connection_->hasWatchDog(0x91));
}

TEST_F(FrontMessageNotificationsTest, SinglePacketResultsEndTheirRequests)
{
    const struct
    {
        quint16 command;
        QByteArray tail;
        QString expected;
        // False only for 0x886A, whose result is delivered while its request stays pending.
        bool endsWatchDog;
    } rows[] = {
        {0x8856, QByteArray(), "lastReadPtr:a1:0", true},
        {0x8857, FrontPeerMessageBytes().i64(12).data(), "unread:a1:0:12", true},
        {0x8869, QByteArray(), "horizons:a1:0", true},
        {0x886A, FrontPeerMessageBytes().i32(2).i64(5).i64(-6).data(), "serviceChats:a1:0:5,-6", false},
        {0x886B, QByteArray(), "lastReadService:a1:0", true},
        {0x8A15, QByteArray(), "nonSecret:a1:0", true},
        {0x8C09, QByteArray(), "deleted:a1:0", true},
    };
    for (const auto& row : rows) {
        results_.clear();
        expectRequest(0xA1);
        // These commands use no envelope: the opaque and the result are the first 16 bytes of the
        // body, followed by the row's own tail.
        const QByteArray body = FrontPeerMessageBytes().i64(0xA1).i64(0).raw(row.tail).data();
        // Cut short and run on: nothing, the request stays.
        feed(FrontPeerPacket::frame(row.command, body.left(body.size() - 1)));
        feed(FrontPeerPacket::frame(row.command, body + "x"));
        EXPECT_TRUE(results_.isEmpty()) << row.command;
        feed(FrontPeerPacket::frame(row.command, body));
        EXPECT_EQ(results_, QStringList({row.expected})) << row.command;
        EXPECT_EQ(connection_->hasWatchDog(0xA1), !row.endsWatchDog) << row.command;
        // Every row uses opaque 0xA1. The row that leaves its request pending must not hand it on
        // to the next one.
        connection_->removeWatchDog(0xA1);
    }
    // A result for a request no longer pending is still delivered.
    results_.clear();
    // No request was registered for 0xA2. The result has bits set in both halves, so shortening it
    // to 32 bits would show in the text.
    feed(FrontPeerPacket::frame(0x8C09, FrontPeerMessageBytes().i64(0xA2).i64(0x4000000500000003).data()));
    EXPECT_EQ(results_, QStringList({"deleted:a2:4000000500000003"}));
}
