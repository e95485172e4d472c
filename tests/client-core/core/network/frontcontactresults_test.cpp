/*
 * Feeds hand-made server packets straight into a connection and compares the results it emits.
 * Tests usually send requests first, because a request's watchdog decides whether a parted answer
 * is accepted, and then pass frames to feed. Results are added to results_ as strings in the order
 * they are emitted, so comparing the whole list checks order and count as well as values. Further
 * tests cover a request that times out and the flag bits of a contact list record, the latter
 * without a connection.
 */
#include "frontcontactsignals.h"
#include "frontfedconnectiontest.h"

#include "peers/frontpeercontactbytes.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "support/logcapture.h"

namespace {

// Frames one part of a parted answer. Parts are numbered from 0 and the last one has index 127;
// index -1 stands for a payload sent whole.
QByteArray contactResultPart(quint16 command, quint64 opaque, qint8 index, const QByteArray& chunk)
{
    return FrontPeerPacket::frame(command, FrontPeerPacket::envelopeBody(opaque, index, chunk));
}

// Body of an answer that carries nothing but its outcome: opaque, then result, 8 bytes each. The
// malformed cases start from these 16 bytes.
QByteArray contactResultBody(quint64 opaque, quint64 result)
{
    return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).data();
}

class FrontContactResultsTest : public FrontFedConnectionTest
{
protected:
    // The base set-up runs first, since the recorder attaches to connection_. Results are recorded
    // from the start, before a test sends anything.
    void SetUp() override
    {
        FrontFedConnectionTest::SetUp();
        recordFrontContactSignals(connection_.get(), &receiver_, [this](const QString& what) { results_ << what; });
    }
    // Payload of a contact list answer: the result, a 32-bit count and the records back to back.
    // The count is taken from the records, so tests that need a wrong count or a cut list alter
    // the bytes themselves.
    QByteArray contactListPayload(quint64 result, const QList<QByteArray>& records)
    {
        return FrontPeerMessageBytes().i64(qint64(result)).i32(records.size()).raw(records.join()).data();
    }
};

}  // namespace

// Sends seven requests and answers each in one packet. An answer's command is the request's with
// the top bit set, such as 0x0C01 and 0x8C01. Each answer must end its own request, so the
// watchdog count falls from 7 to 0.
TEST_F(FrontContactResultsTest, SinglePacketResultsEndTheirRequestAndCarryTheirValues)
{
    const QByteArray hash(32, 'h');
    connection_->sendAddToContactList(0x11, hash);
    connection_->sendRemoveFromContactList(0x12, hash);
    connection_->sendAddContactToBlockList(0x13, hash);
    connection_->sendRemoveContactFromBlockList(0x14, hash);
    connection_->sendGetBlockedContactsList(0x15);
    connection_->sendGetUserVCardV2(0x16, hash);
    ImportContactsSessionRequestNetworkData part;
    part.opaque = 0x17;
    connection_->sendImportContacts(part);
    ASSERT_EQ(connection_->watchDogCount(), 7);

    feed(FrontPeerPacket::frame(0x8C01, contactResultBody(0x11, 0)));
    feed(FrontPeerPacket::frame(0x8C02, contactResultBody(0x12, 0x4000000200000005ull)));
    feed(FrontPeerPacket::frame(0x8B13, contactResultBody(0x13, 0)));
    feed(FrontPeerPacket::frame(0x8B14, contactResultBody(0x14, 0)));
    feed(FrontPeerPacket::frame(
        0x8B12, FrontPeerMessageBytes().i64(0x15).i64(0).i32(2).bytes("blocked-1").bytes("blocked-2").data()));
    feed(FrontPeerPacket::frame(0x8B47, FrontPeerMessageBytes().i64(0x16).i64(0).bytes("card").data()));
    feed(FrontPeerPacket::frame(0x8A22,
                                FrontPeerMessageBytes().i64(0x17).i64(0).i64(5000).i8(2).i64(40).i64(7).data()));
    // Answers whose watchdog is gone are still emitted.
    feed(FrontPeerPacket::frame(0x8B48, contactResultBody(0x18, 0)));
    feed(FrontPeerPacket::frame(0x8C04, contactResultBody(0x19, 0x4000001000000007ull)));

    // Nine results for seven requests: the last two belong to opaques that were never requested.
    // Opaques and result codes are printed in hex, while the import values 5000, 2, 40 and 7 are
    // decimal.
    EXPECT_EQ(results_, QStringList({"add:11:0", "remove:12:4000000200000005", "blockAdd:13:0", "blockRemove:14:0",
                                     "blocked:15:0:blocked-1,blocked-2", "userVCard:16:0:" + QByteArray("card").toHex(),
                                     "import:17:0:5000:2:40:7", "publish:18:0", "save:19:4000001000000007"}));
    EXPECT_EQ(connection_->watchDogCount(), 0);
}

// A packet that does not parse must not count as an answer. The request stays open, so a valid
// answer or the time-out can still end it.
TEST_F(FrontContactResultsTest, MalformedSinglePacketResultsEmitNothingAndKeepTheRequest)
{
    connection_->sendAddToContactList(0x11, "h");
    // Capturing starts after the send, so the count of four below covers only the four packets fed
    // here, one warning each.
    LogCapture warnings("c.front.nt", QtWarningMsg);
    // One byte too many, 17 instead of 16. Trailing bytes make the packet invalid, just like the
    // 15-byte one that follows.
    QByteArray longer = contactResultBody(0x11, 0);
    longer.append('\0');
    feed(FrontPeerPacket::frame(0x8C01, longer));
    feed(FrontPeerPacket::frame(0x8C01, contactResultBody(0x11, 0).left(15)));
    // A block list whose count is more than its bytes hold.
    feed(FrontPeerPacket::frame(0x8B12, FrontPeerMessageBytes().i64(1).i64(0).i32(1000000).bytes("x").data()));
    // The sender is there but the 16-bit status after it is missing.
    feed(FrontPeerPacket::frame(0x0829, FrontPeerMessageBytes().bytes("sender").data()));
    EXPECT_TRUE(results_.isEmpty()) << results_.join(' ').toStdString();
    EXPECT_EQ(warnings.lines().size(), 4);
    EXPECT_TRUE(connection_->hasWatchDog(0x11));
}

// Cuts the payload without regard to its fields, to show that parts are joined before anything is
// read.
TEST_F(FrontContactResultsTest, AContactListInThreePartsIsEmittedOnceWithTheRecordsOfAllParts)
{
    connection_->sendGetContactList(0x21, 0);
    const QList<QByteArray> records = {FrontPeerContactBytes::contactListRecord("hash-a", 1700000000000, 0x0001),
                                       FrontPeerContactBytes::contactListRecord("hash-b", 2, 0x0006),
                                       FrontPeerContactBytes::contactListRecord("hash-c", -3, 0x0005)};
    const QByteArray payload = contactListPayload(0, records);
    // The first cut at 7 falls inside the 8-byte result. The next part takes bytes 7 to 26, which
    // include the count, and the rest starts at 27. No part could be read alone.
    feed(contactResultPart(0x8C03, 0x21, 0, payload.left(7)));
    feed(contactResultPart(0x8C03, 0x21, 1, payload.mid(7, 20)));
    EXPECT_TRUE(results_.isEmpty());
    feed(contactResultPart(0x8C03, 0x21, 127, payload.mid(27)));
    // Each record prints as hash, number and flags. The -3 shows that the number is read as
    // signed.
    EXPECT_EQ(results_, QStringList({"contacts:21:0:hash-a/1700000000000/1,hash-b/2/6,hash-c/-3/5"}));
    EXPECT_FALSE(connection_->hasWatchDog(0x21));

    // Parts of an opaque without watchdog are dropped.
    feed(contactResultPart(0x8C03, 0x21, -1, payload));
    // The earlier answer removed the watchdog of 0x21, so the same payload sent again, now whole,
    // adds no second result.
    EXPECT_EQ(results_.size(), 1);
}

// A damaged list still answers its request, unlike a malformed single-packet result: the result
// code is emitted with no records and without waiting for the time-out.
TEST_F(FrontContactResultsTest, ContactListsEmptyOrCutShortGiveNoRecords)
{
    connection_->sendGetContactList(0x31, 0);
    feed(contactResultPart(0x8C03, 0x31, -1, contactListPayload(0x4000000200000009ull, {})));
    connection_->sendGetContactList(0x32, 0);
    QByteArray cut = contactListPayload(0, {FrontPeerContactBytes::contactListRecord("hash-a", 1, 0),
                                            FrontPeerContactBytes::contactListRecord("hash-b", 2, 0)});
    // Only the last byte of the second record is lost, yet hash-a is not reported either. A list
    // is given complete or empty, never in part.
    cut.chop(1);
    feed(contactResultPart(0x8C03, 0x32, -1, cut));
    connection_->sendGetContactList(0x33, 0);
    // A count the payload cannot hold reserves nothing.
    feed(contactResultPart(0x8C03, 0x33, -1, FrontPeerMessageBytes().i64(0).i32(-1).data()));
    EXPECT_EQ(results_, QStringList({"contacts:31:4000000200000009:", "contacts:32:0:", "contacts:33:0:"}));
}

// Runs four requests whose answers share the same payload layout, result then data, but have their
// own commands and signals. A mix-up between contact and user, or between card and avatar, shows
// in the event names.
TEST_F(FrontContactResultsTest, PartedCardsAndAvatarsReachTheirResults)
{
    const QByteArray hash(32, 'h');
    connection_->sendGetContactVCard(0x41, hash);
    connection_->sendGetContactAvatar(0x42, hash);
    connection_->sendGetUserAvatar(0x43, hash);
    connection_->sendGetUserVCardV2(0x44, hash);
    // This payload is 16 bytes: 8 for the result, 4 for the length and 4 for "card". Its first 10
    // bytes, used for 0x44, hold the full result but only half of the length, hence result 0 with
    // an empty card.
    const QByteArray card = FrontPeerMessageBytes().i64(0).bytes("card").data();
    // A non-zero result still arrives together with its data; the avatar is not dropped because of
    // the code.
    const QByteArray avatar = FrontPeerMessageBytes().i64(0x4000000200000014ull).bytes("avatar").data();
    // Both frames are handed over in one feed, so the connection has to go on reading after the
    // first. The cut at 5 falls inside the result.
    feed(contactResultPart(0x8C05, 0x41, 0, card.left(5)) + contactResultPart(0x8C05, 0x41, 127, card.mid(5)));
    feed(contactResultPart(0x8C06, 0x42, -1, avatar));
    feed(contactResultPart(0x8B49, 0x43, -1, avatar));
    // A payload cut short gives an empty card; its result still reads.
    feed(contactResultPart(0x8B45, 0x44, -1, card.left(10)));
    EXPECT_EQ(results_, QStringList({"contactVCard:41:0:" + QByteArray("card").toHex(),
                                     "contactAvatar:42:4000000200000014:" + QByteArray("avatar").toHex(),
                                     "userAvatar:43:4000000200000014:" + QByteArray("avatar").toHex(),
                                     "userVCard:44:0:"}));
    EXPECT_EQ(connection_->watchDogCount(), 0);
}

// Status 0xFFFF must come out as 65535; read as a signed 16-bit value it would be -1. These
// packets answer no request and need no watchdog.
TEST_F(FrontContactResultsTest, ActivityStatusKeepsItsSixteenBitsUnsigned)
{
    feed(FrontPeerPacket::frame(0x0829, FrontPeerMessageBytes().bytes("sender").i16(qint16(0xFFFF)).data()));
    feed(FrontPeerPacket::frame(0x0829, FrontPeerMessageBytes().bytes("other").i16(3).data()));
    EXPECT_EQ(results_, QStringList({"activity:sender:65535", "activity:other:3"}));
}

// The time-out is reported through the signal a real answer would use, with the client's own
// result code and an empty card. Whoever made the request thus needs no separate path for
// time-outs.
TEST_F(FrontContactResultsTest, ATimedOutRequestAnswersThroughItsOwnResult)
{
    timeouts_.contactCard = 30;
    // The connection exists since SetUp, so the shortened value has to be handed to it before the
    // request is sent.
    connection_->setRequestTimeouts(timeouts_);
    connection_->sendGetContactVCard(0x51, "h");
    ASSERT_TRUE(frontWaitUntil([this] { return !results_.isEmpty(); }));
    EXPECT_EQ(results_, QStringList({"contactVCard:51:4000001000000007:"}));
}

// Starts with bits 15 and 2 set and switches bits 0 and 1 on and off around them: 8004, 8005,
// 8007, 8006 and back to 8004. A setter that overwrote the whole field would lose one of the other
// bits.
TEST(ContactListRecordFlagsTest, SettersChangeOnlyTheirOwnBit)
{
    ContactListRecord record;
    record.flags = qint16(0x8004);
    record.setFlagBit0(true);
    // The flags are signed and negative here because bit 15 is set. Without the cast the value
    // would be widened with its sign and would not equal 0x8005.
    EXPECT_EQ(quint16(record.flags), 0x8005);
    record.setFlagBit1(true);
    EXPECT_EQ(quint16(record.flags), 0x8007);
    record.setFlagBit0(false);
    EXPECT_EQ(quint16(record.flags), 0x8006);
    record.setFlagBit1(false);
    EXPECT_EQ(quint16(record.flags), 0x8004);
    EXPECT_TRUE(record.flagBit2());
}
