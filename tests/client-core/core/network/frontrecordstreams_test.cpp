/*
 * Checks the binary form of the records exchanged with the server and of the cached download row.
 * Expected bytes are put together field by field and compared with what the stream operators
 * write, or given to them to read. Helpers fix the stream version and byte order, and can hand
 * over a prefilled record to show which fields a read leaves alone. Later tests turn to
 * date-times, input that ends too early and random bytes, where the stream's status and position
 * matter as much as the values.
 */
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/network/cachedrequestrecord.h"
#include "core/network/chatfirstmessagesinfo.h"
#include "core/network/contactlistrecord.h"
#include "core/network/deletedmessage.h"
#include "core/network/deviceinfo.h"
#include "core/network/frontbodyreader.h"
#include "core/network/messagingerrorinfo.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/nonsecretchatmessage.h"
#include "core/network/readpointerdata.h"
#include "peers/frontpeermessagebytes.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QRandomGenerator>
#include <QTimeZone>

namespace {

// 2023-11-14 22:13:20.123 UTC.
constexpr qint64 kRecordsJulianDay = 2460263;
constexpr quint32 kRecordsMsecs = 80000123;
// The same moment as the day and milliseconds above, so bytes built from those two must read back
// equal to this.
const QDateTime kRecordsTime(QDate(2023, 11, 14), QTime(22, 13, 20, 123), Qt::UTC);

// Both directions must go through here, since the layout of types such as QDateTime depends on the
// stream version. Returning the stream allows the operator to follow in the same expression.
QDataStream& frontRecordsStream(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    return stream;
}

template <typename Record>
Record readFrontRecordFrom(const QByteArray& bytes, Record record = Record(), QDataStream::Status* status = nullptr,
                           qint64* position = nullptr)
{
    // The record comes in by value, so a caller can pass one with fields already set and see which
    // of them survive. It is returned even when reading fails; the status tells the two cases
    // apart, and the position shows how many bytes were taken.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    frontRecordsStream(stream) >> record;
    if (status)
        *status = stream.status();
    if (position)
        *position = buffer.pos();
    return record;
}

template <typename Record>
QByteArray writeFrontRecord(const Record& record)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    frontRecordsStream(stream) << record;
    return bytes;
}

MessagingErrorInfo fullErrorReport()
{
    // Neighbouring fields of the same type have different values, so exchanged fields cannot go
    // unnoticed. The error text contains a non-ASCII letter and "%1", which must pass through
    // without being taken for a placeholder.
    MessagingErrorInfo info;
    info.senderHash = "sender";
    info.recieverHash = "receiver";
    info.dateTime = kRecordsTime;
    info.gchatId = 11;
    info.fileId = 12;
    info.fname = 13;
    info.senderMessageId = 14;
    info.senderDevHash = 15;
    info.errorText = QString::fromUtf8("decryption failed \xc3\xa9 %1");
    info.debugDataJson = "{\"a\":1}";
    info.type = 7;
    info.blockIndex = 3;
    info.login = "user@example";
    info.devId = 16;
    info.devName = "laptop";
    info.platform = "linux";
    info.architecture = "x86_64";
    return info;
}

// The first version's sequence, written from the layout by hand.
QByteArray errorReportV1Bytes(qint32 version)
{
    // The version is a parameter so that the same body can also be sent under a number the reader
    // does not support.
    FrontPeerMessageBytes b;
    b.i32(version).i32(7).i64(13).i32(3).i64(12).i64(11).utcDateTime(kRecordsJulianDay, kRecordsMsecs);
    b.text("decryption failed").bytes("sender").bytes("receiver").text("{}").i64(15).i64(14);
    return b.data();
}

}  // namespace

TEST(FrontRecordStreams, ErrorReportWrittenInTheSecondFormReadsBackWhole)
{
    const MessagingErrorInfo info = fullErrorReport();
    const QByteArray bytes = writeFrontRecord(info);
    // The second form is the first one's sequence followed by the device id and four texts. The
    // wire order differs from the order in which the record was filled above.
    FrontPeerMessageBytes expected;
    expected.i32(2).i32(7).i64(13).i32(3).i64(12).i64(11).utcDateTime(kRecordsJulianDay, kRecordsMsecs);
    expected.text(info.errorText).bytes("sender").bytes("receiver").text(info.debugDataJson).i64(15).i64(14);
    expected.i64(16).text("user@example").text("laptop").text("linux").text("x86_64");
    EXPECT_EQ(bytes.toHex(), expected.data().toHex());

    QDataStream::Status status = QDataStream::Ok;
    qint64 position = 0;
    EXPECT_EQ(readFrontRecordFrom<MessagingErrorInfo>(bytes, MessagingErrorInfo(), &status, &position), info);
    EXPECT_EQ(status, QDataStream::Ok);
    // Ending exactly at the last byte shows that no field was skipped or read twice.
    EXPECT_EQ(position, bytes.size());
}

TEST(FrontRecordStreams, FirstFormLeavesTheLaterFieldsAndOtherVersionsLeaveTheRecord)
{
    // These five fields exist only in the second form. Setting them beforehand shows that reading
    // the first form does not reset them.
    MessagingErrorInfo before;
    before.devId = 99;
    before.login = "kept login";
    before.devName = "kept device";
    before.platform = "kept platform";
    before.architecture = "kept architecture";
    const MessagingErrorInfo v1 = readFrontRecordFrom(errorReportV1Bytes(1), before);
    EXPECT_EQ(v1.type, 7);
    EXPECT_EQ(v1.fname, 13);
    EXPECT_EQ(v1.blockIndex, 3);
    EXPECT_EQ(v1.fileId, 12);
    EXPECT_EQ(v1.gchatId, 11);
    EXPECT_EQ(v1.dateTime, kRecordsTime);
    EXPECT_EQ(v1.errorText, "decryption failed");
    EXPECT_EQ(v1.senderHash, "sender");
    EXPECT_EQ(v1.recieverHash, "receiver");
    EXPECT_EQ(v1.debugDataJson, "{}");
    EXPECT_EQ(v1.senderDevHash, 15);
    EXPECT_EQ(v1.senderMessageId, 14);
    EXPECT_EQ(v1.devId, 99);
    EXPECT_EQ(v1.login, "kept login");
    EXPECT_EQ(v1.devName, "kept device");
    EXPECT_EQ(v1.platform, "kept platform");
    EXPECT_EQ(v1.architecture, "kept architecture");

    LogCapture critical("c.front.nt", QtCriticalMsg);
    const MessagingErrorInfo full = fullErrorReport();
    // The body differs from the full record in its error text and debug data, so a reader that
    // went on after the unknown version would change the result. It must log one critical line
    // instead.
    EXPECT_EQ(readFrontRecordFrom(errorReportV1Bytes(3), full), full);
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().first().contains("operator >> Error: unsupported version:  3"))
        << critical.lines().first().toStdString();
}

TEST(FrontRecordStreams, ErrorReportDebugText)
{
    MessagingErrorInfo info = fullErrorReport();
    QString text;
    // The text is complete only when the temporary QDebug is destroyed at the end of the
    // statement, before the comparison.
    QDebug(&text).nospace() << info;
    // The sender hash appears as hex, 73656e646572 for "sender". The date is formatted by Qt here
    // too, so the expectation follows the same text form.
    EXPECT_EQ(text, "Message Error info, type: 7, fname: 13, fileId: 12, gchatId: 11, dateTime: "
                        + kRecordsTime.toString(Qt::TextDate)
                        + QString::fromUtf8(", errorText: decryption failed \xc3\xa9 %1, senderHash: 73656e646572,"
                                            "senderDevHash: 15, senderMessageId: 14"));
}

TEST(FrontRecordStreams, WrittenRecordsHaveTheirFieldOrder)
{
    // Written bytes are compared first and read back second. A round trip alone would not notice
    // two fields exchanged in both operators.
    ChatFirstMessagesInfo horizon{5, 6, "00000000-0000-1000-0000-000000000000"};
    EXPECT_EQ(writeFrontRecord(horizon).toHex(),
              FrontPeerMessageBytes().i64(5).i64(6).text(horizon.firstServiceMessage).data().toHex());
    EXPECT_EQ(readFrontRecordFrom<ChatFirstMessagesInfo>(writeFrontRecord(horizon)), horizon);

    DeletedMessage deleted{"hash", 42};
    EXPECT_EQ(writeFrontRecord(deleted).toHex(), FrontPeerMessageBytes().bytes("hash").i64(42).data().toHex());
    EXPECT_EQ(readFrontRecordFrom<DeletedMessage>(writeFrontRecord(deleted)), deleted);

    NonSecretChatMessage plain;
    plain.id1 = 1;
    plain.data1 = "a";
    // A value above the signed 32-bit range; its four bytes must be FFFFFFFE.
    plain.kind = 0xFFFFFFFEu;
    plain.data2 = QByteArray();
    plain.id2 = 2;
    // The five entries are written one after another without a count in front. The empty one has
    // length 0 and the null one FFFFFFFF.
    plain.extra = {"1", "22", "", QByteArray(), "5"};
    FrontPeerMessageBytes expected;
    expected.i64(1).bytes("a").i32(qint32(0xFFFFFFFEu)).bytes(QByteArray()).i64(2);
    expected.bytes("1").bytes("22").bytes("").bytes(QByteArray()).bytes("5");
    EXPECT_EQ(writeFrontRecord(plain).toHex(), expected.data().toHex());
}

TEST(FrontRecordStreams, ReadRecordsFromServerBytes)
{
    // The flags 0x0005 are binary 101: bits 0 and 2 are set and bit 1 is clear.
    const ContactListRecord contact =
        readFrontRecordFrom<ContactListRecord>(FrontPeerMessageBytes().bytes("login").i64(-3).i16(0x0005).data());
    EXPECT_EQ(contact.loginHash, "login");
    EXPECT_EQ(contact.value, -3);
    EXPECT_TRUE(contact.flagBit0());
    EXPECT_FALSE(contact.flagBit1());
    EXPECT_TRUE(contact.flagBit2());

    const DeviceInfo device = readFrontRecordFrom<DeviceInfo>(FrontPeerMessageBytes()
                                                                  .i64(1)
                                                                  .i64(0x1122334455667788)
                                                                  .bytes("Desk \xc3\xa9")
                                                                  .utcDateTime(kRecordsJulianDay, kRecordsMsecs)
                                                                  .bytes("10.0.0.1")
                                                                  .i8(2)
                                                                  .data());
    EXPECT_EQ(device.value, 1);
    EXPECT_EQ(device.devHash, 0x1122334455667788);
    EXPECT_EQ(QString::fromUtf8(device.name), QString::fromUtf8("Desk \xc3\xa9"));
    EXPECT_EQ(device.registered, kRecordsTime);
    EXPECT_EQ(device.ip, "10.0.0.1");
    EXPECT_EQ(device.os, 2);

    // The local chat id, the date-time and the pointer type are not part of the server's bytes, so
    // the values set here must survive the read.
    ReadPointerData pointer;
    pointer.localChatId = 8;
    pointer.messageDateTime = kRecordsTime;
    pointer.pointerType = ReadPointerData::OwnPointer;
    pointer = readFrontRecordFrom(FrontPeerMessageBytes().i64(30).bytes("reader").i64(31).data(), pointer);
    EXPECT_EQ(pointer.chatIdOnServer, 30);
    EXPECT_EQ(pointer.readerLoginHash, "reader");
    EXPECT_EQ(pointer.lastReadMessageId, 31);
    EXPECT_EQ(pointer.localChatId, 8);
    EXPECT_EQ(pointer.messageDateTime, kRecordsTime);
    EXPECT_EQ(pointer.pointerType, ReadPointerData::OwnPointer);
}

// Every field of the item has a value of its own; the files are a stream of
// version 16 holding a count and two binary-stream file records.
TEST(FrontRecordStreams, ModifiedChatItemReadsEveryFieldFromServerBytes)
{
    const FrontPeerMessageBytes::File first{"f1", "https://files.example/1", 10};
    const FrontPeerMessageBytes::File second{"f2", QByteArray(), 20};
    // A count, then each file record wrapped in a byte array of its own. The whole becomes one
    // byte array field of the item.
    const QByteArray files = FrontPeerMessageBytes()
                                 .i32(2)
                                 .bytes(FrontPeerMessageBytes::fileRecord(first))
                                 .bytes(FrontPeerMessageBytes::fileRecord(second))
                                 .data();
    FrontPeerMessageBytes b;
    // The two service message ids use different encodings, UTF-8 and Latin-1. The item must keep
    // their bytes as they are; the checks below decode each in its own way.
    b.i64(101).i64(102).i32(103).boolean(true).boolean(false).i64(104).bytes("first-\xc3\xa9").bytes("last-\xe9");
    b.i64(105).bytes("serialized").utcDateTime(kRecordsJulianDay, kRecordsMsecs).boolean(true).bytes("sender");
    // The mention count 107 and the length 3 of the id list are independent fields and need not
    // agree.
    b.i64(106).bytes(files).i32(107).i32(3).i64(201).i64(202).i64(203);
    QDataStream::Status status = QDataStream::Ok;
    qint64 position = 0;
    const ModifiedChatsInfoV6Item item =
        readFrontRecordFrom<ModifiedChatsInfoV6Item>(b.data(), ModifiedChatsInfoV6Item(), &status, &position);
    EXPECT_EQ(status, QDataStream::Ok);
    EXPECT_EQ(position, b.data().size());
    EXPECT_EQ(item.chatId, 101);
    EXPECT_EQ(item.lastReadMessageId, 102);
    EXPECT_EQ(item.unreadMessageCount, 103);
    EXPECT_TRUE(item.flag1);
    EXPECT_FALSE(item.flag2);
    EXPECT_EQ(item.firstMessageId, 104);
    EXPECT_EQ(QString::fromUtf8(item.firstServiceMessageId), QString::fromUtf8("first-\xc3\xa9"));
    EXPECT_EQ(QString::fromLatin1(item.lastServiceMessageId), QString::fromUtf8("last-\xc3\xa9"));
    EXPECT_EQ(item.lastMessageId, 105);
    EXPECT_EQ(item.lastMessageSerializedData, "serialized");
    EXPECT_EQ(item.lastMessageCreated, kRecordsTime);
    EXPECT_TRUE(item.lastMessageSecretChat);
    EXPECT_EQ(item.lastMessageSenderLoginHash, "sender");
    EXPECT_EQ(item.lastMessageSenderDeviceHash, 106);
    // Reading the item keeps the file list as raw bytes; it is decoded only when
    // lastMessageFileList is called.
    EXPECT_EQ(item.lastMessageFiles, files);
    EXPECT_EQ(item.unreadMentionCount, 107);
    EXPECT_EQ(item.unreadMentionMessageIds, QList<qint64>({201, 202, 203}));

    const std::optional<Messenger::FileList> list = item.lastMessageFileList();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0).fileId, "f1");
    EXPECT_EQ(list->at(0).url, "https://files.example/1");
    EXPECT_EQ(list->at(0).size, 10);
    EXPECT_EQ(list->at(1).fileId, "f2");
    // A null url must stay null and not become an empty one.
    EXPECT_TRUE(list->at(1).url.isNull());
    EXPECT_EQ(list->at(1).size, 20);

    // An item without file bytes has an empty list, which is a value. Having no value is kept for
    // bytes that cannot be read.
    ModifiedChatsInfoV6Item noFiles;
    ASSERT_TRUE(noFiles.lastMessageFileList().has_value());
    EXPECT_TRUE(noFiles.lastMessageFileList()->isEmpty());
    // The count says two but one record follows, so the whole list is refused and the readable
    // first file is not returned.
    noFiles.lastMessageFiles = FrontPeerMessageBytes().i32(2).bytes(FrontPeerMessageBytes::fileRecord(first)).data();
    EXPECT_FALSE(noFiles.lastMessageFileList().has_value());

    // A mention list cut short empties the list, as a container read does.
    QByteArray cut = b.data();
    // Removes the second half of the last id, 203. Although 201 and 202 are complete, the list
    // ends up empty, and so do the ids already in the record passed in.
    cut.chop(4);
    const ModifiedChatsInfoV6Item shortItem = readFrontRecordFrom<ModifiedChatsInfoV6Item>(cut, item, &status);
    EXPECT_EQ(status, QDataStream::ReadPastEnd);
    EXPECT_EQ(shortItem.unreadMentionCount, 107);
    EXPECT_TRUE(shortItem.unreadMentionMessageIds.isEmpty());
}

// Date-times of every time kind as Qt itself writes them at version 16.
TEST(FrontRecordStreams, DateTimesOfEveryTimeKindReadAsQtWritesThem)
{
    const QDateTime cases[] = {
        kRecordsTime,
        QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4), Qt::LocalTime),
        QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4), Qt::OffsetFromUTC, -5 * 3600),
        QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4), QTimeZone("Europe/Berlin")),
        QDateTime(),
    };
    for (const QDateTime& value : cases) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The marker byte behind the date-time is read back below. It comes out right only if the
        // reader took exactly the bytes that Qt wrote for that time kind.
        frontRecordsStream(stream) << value << qint8(0x5A);
        FrontBodyReader reader(bytes);
        const QDateTime read = reader.readDateTime();
        EXPECT_EQ(read, value) << value.toString(Qt::ISODateWithMs).toStdString();
        // Comparing two date-times compares the moments they denote, so the time kind needs a
        // check of its own.
        EXPECT_EQ(read.timeSpec(), value.timeSpec());
        EXPECT_EQ(reader.readInt8(), 0x5A);
        EXPECT_TRUE(reader.finishedExactly());
    }
    EXPECT_EQ(FrontBodyReader(FrontPeerMessageBytes().invalidDateTime().data()).readDateTime(), QDateTime());
    // Time kind 9 does not exist in Qt. The value returned is ignored; what counts is that the
    // reader reports the failure.
    FrontBodyReader badTimeKind(FrontPeerMessageBytes().i64(kRecordsJulianDay).i32(0).i8(9).data());
    badTimeKind.readDateTime();
    EXPECT_FALSE(badTimeKind.ok());
    // Kind 3 is followed by the name of a time zone. Its length claims 2147483646 bytes and none
    // follow, so the read must fail instead of reserving that much.
    FrontBodyReader hugeZone(FrontPeerMessageBytes().i64(kRecordsJulianDay).i32(0).i8(3).i32(0x7FFFFFFE).data());
    EXPECT_FALSE(hugeZone.readDateTime().isValid());
    EXPECT_FALSE(hugeZone.ok());
}

// A stream that runs out gives zeros past its end and says so.
TEST(FrontRecordStreams, StreamRunningOutYieldsEmptyFieldsAndAFailedStatus)
{
    QDataStream::Status status = QDataStream::Ok;
    DeletedMessage before{"old", 1};
    // The hash is complete but the id has 4 of its 8 bytes. The id becomes 0, neither 7 nor the
    // old value 1, so a caller has to look at the status before using the record.
    const DeletedMessage cut = readFrontRecordFrom(FrontPeerMessageBytes().bytes("new").i32(7).data(), before, &status);
    EXPECT_EQ(cut.senderHash, "new");
    EXPECT_EQ(cut.senderMessageId, 0);
    EXPECT_EQ(status, QDataStream::ReadPastEnd);

    // A length far beyond the input is not taken for an allocation.
    const DeletedMessage huge =
        readFrontRecordFrom<DeletedMessage>(FrontPeerMessageBytes().i32(0x7FFFFFF0).raw("xyz").data(), {}, &status);
    EXPECT_TRUE(huge.senderHash.isNull());
    EXPECT_EQ(status, QDataStream::ReadPastEnd);
}

// Random bytes never crash the readers and never leave the stream past its
// input.
TEST(FrontRecordStreams, RandomInputIsReadWithinItsBytes)
{
    // A fixed seed, so a failing round comes again in the next run.
    QRandomGenerator random(20);
    for (int round = 0; round < 400; ++round) {
        // Between 0 and 159 bytes, so empty input is covered as well.
        QByteArray bytes(random.bounded(160), '\0');
        for (char& c : bytes)
            c = char(random.bounded(256));
        // In every third round the first two bytes are zero, which keeps a leading 32-bit number
        // at 65535 or below. Fully random bytes would rarely give a number that small.
        if (round % 3 == 0 && bytes.size() >= 4)
            bytes[0] = bytes[1] = 0;  // plausible lengths and versions
        qint64 position = 0;
        QDataStream::Status status = QDataStream::Ok;
        // The records themselves are thrown away. Only the final position is checked, and each
        // call overwrites it.
        readFrontRecordFrom<ModifiedChatsInfoV6Item>(bytes, {}, &status, &position);
        EXPECT_LE(position, bytes.size());
        readFrontRecordFrom<MessagingErrorInfo>(bytes, {}, &status, &position);
        EXPECT_LE(position, bytes.size());
        readFrontRecordFrom<DeviceInfo>(bytes, {}, &status, &position);
        EXPECT_LE(position, bytes.size());
    }
}

// The cached download row is the message API's own form, read whole.
TEST(FrontRecordStreams, CachedDownloadRowIsTheMessageApiForm)
{
    // Most numeric fields count upwards in stream order, so a wrong value in the checks below
    // points to the field that was read in its place.
    FrontPeerMessageBytes row;
    row.i8(1).i64(1).i64(2).i64(3).i64(4).bytes("b1").i32(5).bytes("sender").i64(6).i64(7);
    {
        // Qt writes the address itself, and its bytes are then inserted without a length in front,
        // as the stream operator would place them.
        QByteArray address;
        QDataStream stream(&address, QIODevice::WriteOnly);
        frontRecordsStream(stream) << QHostAddress("192.0.2.7");
        row.raw(address);
    }
    row.i64(8).i32(9).i32(10).bytes("header").i16(11).i16(12).bytes("b4").i32(13).i16(14).i32(15);
    row.text("dir/sub").i32(16);
    const auto record = readCachedRequestRecord(77, row.data());
    ASSERT_TRUE(record);
    // The cache id is not in the row's bytes; it is the first argument handed back in the record.
    EXPECT_EQ(record->cacheId, 77);
    EXPECT_EQ(record->serverMessageId, 1);
    EXPECT_EQ(record->contentSize, 4);
    EXPECT_EQ(record->senderId, "sender");
    EXPECT_EQ(record->fileAddress, QHostAddress("192.0.2.7"));
    EXPECT_EQ(record->headerHash, "header");
    EXPECT_EQ(record->blocksCount, 11);
    EXPECT_EQ(record->fileShort2, 12);
    EXPECT_EQ(record->fileBytes4, "b4");
    EXPECT_EQ(record->downloadValue2, 13);
    EXPECT_EQ(record->originalBlocksCount, 14);
    EXPECT_EQ(record->failedFetches, 15);
    EXPECT_EQ(record->directory, "dir/sub");
    EXPECT_EQ(record->originKind, 16);

    QByteArray truncated = row.data();
    // Half of the last 32-bit field is missing. Every field before it is whole, yet no record is
    // returned at all.
    truncated.chop(2);
    EXPECT_FALSE(readCachedRequestRecord(78, truncated));
}
