/*
 * Checks the compact attribute form of service messages: a 16-bit mask, then the fields whose bits
 * are set, from the lowest bit up. writeServiceAttributes puts the form into a PendingUpload,
 * readServiceAttributes fills a DownloadedMessage from a stream, and makeServiceDownloadedMessage
 * builds a whole message from the form, a server id and a time. The tests pin the bytes first,
 * then the reading of a full mask, the round trip, and truncated or random input.
 */
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "recordbytes.h"

#include <gtest/gtest.h>

#include <random>

using namespace CoreApi::ApiV2;

// The fields set here take these bits: MIME type 1, text 4, receivers 5, group id 7, sender
// message id 8 and preview 12.
TEST(ServiceAttributesTest, WritesOnlyThePresentFieldsInBitOrder)
{
    PendingUpload upload;
    upload.meta.mimeType = "com.zorvek.service.editmessage";
    upload.meta.text = "t";
    upload.meta.groupId = 7;
    upload.meta.senderMessageId = 42;
    upload.meta.previewId = "p";
    upload.destination.receivers = {"r"};
    writeServiceAttributes(upload);
    RecordBytes expected;
    // bits 1, 4, 5, 7, 8, 12; the preview data follows its id even when empty
    expected.i16(0x11B2).bytes("com.zorvek.service.editmessage").bytes("t").i32(1).bytes("r").i64(7).i64(42);
    // The preview data was not set, so it goes out as a null array, a length of -1 with no bytes.
    // The reader expects it whenever the preview bit is set.
    expected.bytes("p").bytes(QByteArray());
    EXPECT_EQ(upload.serviceAttributes.toHex(), expected.data().toHex());

    // Fields at their defaults count as absent, which leaves just the two bytes of an empty mask.
    PendingUpload empty;
    writeServiceAttributes(empty);
    EXPECT_EQ(empty.serviceAttributes.toHex(), QByteArray("0000"));
}

TEST(ServiceAttributesTest, ReadsEveryBitIncludingThoseOfOtherSenders)
{
    RecordBytes form;
    // Sets bits 0 to 13. Bit 11 has no bytes of its own: it is the secret mark, which is why
    // nothing stands for it between "extra" and "pid".
    form.i16(0x3FFF);
    form.bytes("name").bytes("mime").bytes("sender").bytes("inline").bytes("text");
    form.i32(2).bytes("r1").bytes("r2");
    form.i64(1).i64(7).i64(42).i64(9).bytes("extra").bytes("pid").bytes("pdata").i64(13);
    QDataStream in(form.data());
    in.setVersion(16);
    DownloadedMessage m;
    ASSERT_TRUE(readServiceAttributes(in, m));
    const MessageDownloadAttributes& a = m.attributes;
    EXPECT_EQ(a.contentFileName, "name");
    EXPECT_EQ(a.mimeType, "mime");
    EXPECT_EQ(m.senderId, "sender");
    EXPECT_EQ(a.inlineData, "inline");
    EXPECT_EQ(a.text, "text");
    EXPECT_EQ(a.receivers, (QByteArrayList{"r1", "r2"}));
    // The receivers are stored in two places, in the message and in its attributes, and both must
    // hold the same list.
    EXPECT_EQ(m.receivers, a.receivers);
    EXPECT_EQ(a.attributeFlags, 1);
    EXPECT_EQ(a.chatId, 7);
    EXPECT_EQ(a.senderMessageId, 42);
    EXPECT_EQ(a.reservedValue, 9);
    EXPECT_EQ(m.reservedBytes, "extra");
    EXPECT_TRUE(m.secret);
    EXPECT_EQ(a.previewId, "pid");
    EXPECT_EQ(a.previewData, "pdata");
    EXPECT_EQ(m.senderDevHash, 13);
    // Nothing may be left over; a field read with the wrong width would leave bytes behind or run
    // short.
    EXPECT_TRUE(in.atEnd());
}

TEST(ServiceAttributesTest, WrittenFormReadsBack)
{
    PendingUpload upload;
    upload.meta.contentFileName = "f";
    upload.meta.mimeType = "com.zorvek.service.x";
    upload.meta.inlineData = "i";
    upload.meta.attributeFlags = 5;
    upload.meta.senderMessageId = 3;
    // The sender hash of an upload comes back as the sender id of the message.
    upload.destination.senderHash = "s";
    writeServiceAttributes(upload);
    const DownloadedMessage m = makeServiceDownloadedMessage(
        77, upload.serviceAttributes, QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC));
    EXPECT_EQ(m.attributes.contentFileName, "f");
    EXPECT_EQ(m.attributes.mimeType, "com.zorvek.service.x");
    EXPECT_EQ(m.attributes.inlineData, "i");
    EXPECT_EQ(m.attributes.attributeFlags, 5);
    EXPECT_EQ(m.attributes.senderMessageId, 3);
    // An absent field keeps its default after reading.
    EXPECT_EQ(m.attributes.chatId, 0);
    EXPECT_EQ(m.senderId, "s");
    EXPECT_FALSE(m.secret);
    // The one server id passed in fills both id fields.
    EXPECT_EQ(m.serverMessageId, 77);
    EXPECT_EQ(m.fileServerMessageId, 77);
    // The message id is the time in microseconds: 1600000000123 ms times 1000.
    EXPECT_EQ(m.messageId, 1600000000123000);
    EXPECT_TRUE(m.isServiceMessage);
}

TEST(ServiceAttributesTest, TruncatedFormIsReportedAndOutOfRangeTimeGivesZero)
{
    RecordBytes form;
    // The mask announces a name and a MIME type, but just the name follows.
    form.i16(0x0003).bytes("name");
    QDataStream in(form.data());
    DownloadedMessage m;
    EXPECT_FALSE(readServiceAttributes(in, m));
    // Unlike readPreviewData, a failed read keeps the fields it got before the end, so callers
    // must go by the return value.
    EXPECT_EQ(m.attributes.contentFileName, "name");

    // In microseconds this time would be 9e21, beyond the qint64 limit of about 9.2e18, so the id
    // becomes 0 instead of a wrapped number. The empty form still gives a message marked as a
    // service message.
    const DownloadedMessage far =
        makeServiceDownloadedMessage(1, QByteArray(), QDateTime::fromMSecsSinceEpoch(Q_INT64_C(9000000000000000000)));
    EXPECT_EQ(far.messageId, 0);
    EXPECT_TRUE(far.isServiceMessage);
}

// The form comes from other clients through the server.
TEST(ServiceAttributesTest, RandomBytesNeverCrash)
{
    std::mt19937 random(1313);
    RecordBytes seed;
    // Starting from the full mask lets the damaged forms reach the reading of every field.
    seed.i16(0x3FFF).bytes("a").bytes("b").bytes("c").bytes("d").bytes("e").i32(1).bytes("r");
    seed.i64(1).i64(2).i64(3).i64(4).bytes("x").bytes("p").bytes("q").i64(5);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = seed.data();
        for (int i = 0; i < 3; ++i)
            bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        // Cuts to a length from 0 up to the full size, so both the empty and the uncut form can
        // occur.
        bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(bytes.size() + 1)));
        const DownloadedMessage m = makeServiceDownloadedMessage(round, bytes, QDateTime::fromMSecsSinceEpoch(round));
        // A receiver takes at least four bytes for its length, which bounds the list whatever
        // count the damaged form claims.
        EXPECT_LE(m.attributes.receivers.size(), bytes.size() / 4);
    }
}
