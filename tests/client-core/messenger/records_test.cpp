/*
 * Checks that the messenger's records survive being written and read back in the binary form and
 * both JSON forms, and pins down the exact bytes of some of them. A table of type-erased round
 * trips fills records with awkward values, and one test runs every entry in every form. The other
 * tests cover defaults, reading between older and newer versions, bodies that lack a required
 * part, and list counts that promise too much. Reading fills the record it is given without
 * clearing it, so several tests depend on what the record held beforehand.
 */
#include "messenger/chatuserinfodata_v2.h"
#include "messenger/getchatmessagesbyoffsetdata_v1.h"
#include "messenger/getchatmessagesbyoffsetresponsedata_v1.h"
#include "messenger/getchatservicemessagesitemdata_v1.h"
#include "messenger/getencryptheaderdata_v1.h"
#include "messenger/getencryptheaderresponsedata_v1.h"
#include "messenger/postamplitudestatisticseventdata_v1.h"
#include "messenger/postamplitudestatisticseventdataresponse_v1.h"
#include "messenger/postchatmessagedata_v3.h"
#include "messenger/postchatmessageresponsedata_v2.h"
#include "messenger/postchatservicemessagedata_v2.h"
#include "messenger/postchatservicemessageresponsedata_v1.h"
#include "messenger/postencryptedchatmessagedata_v3.h"
#include "messenger/postencryptedchatmessageresponsedata_v2.h"
#include "messenger/postpreparefileuploaddata_v1.h"
#include "messenger/postpreparefileuploadresponsedata_v1.h"
#include "messenger/qdatastreamdeserializer.h"
#include "messenger/recordserialization.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Messenger;

namespace {

// The forms a test loops over when the rule it checks holds for all of them, or differs only for
// binary.
const int kAllTypes[] = {DataSerializer::BinaryStream, DataSerializer::JsonStream, DataSerializer::JsonDocument};

// Writes one record with a new serializer of the given form. A failed write is reported but does
// not stop the test, so the caller still gets whatever was produced.
template <typename Record>
QByteArray written(int type, const Record& record)
{
    auto serializer = DataSerializer::create(type);
    serializer->reset();
    EXPECT_TRUE(writeSerializedData(*serializer, nullptr, record));
    return serializer->toByteArray();
}

// Reads into the record as it stands. Fields the data lacks keep their former value, and a failed
// read can leave the record partly filled, so callers that look for defaults must pass a fresh
// one.
template <typename Record>
bool readBack(int type, const QByteArray& bytes, Record& record)
{
    auto deserializer = DataDeserializer::create(type);
    return deserializer->setData(bytes.constData(), bytes.size()) && readSerializedData(*deserializer, nullptr, record);
}

// One file with every field set and one with little more than an id. The first has bytes that are
// not valid UTF-8 in its id, quotes in its URL that JSON must escape, and a metadata entry made of
// empty values, next to an ordinary one.
FileList files()
{
    FileData a;
    a.fileId = "file\x80\xFF";
    a.url = "https://host/f?a=\"b\"";
    a.size = 1 << 20;
    a.metaData = {{"name", "text/plain", "notes.txt"}, {"", "", QByteArray()}};
    FileData b;
    b.fileId = "b";
    return {a, b};
}

// A message with its fields filled, nested files included, followed by one that has only an id, so
// that a list holds items of very different size.
SerializedChatMessageList messages()
{
    SerializedChatMessageData m;
    m.messageId = 101;
    m.senderMessageId = -5;
    m.senderId = "sender";
    m.created = 1700000000000;
    // The explicit length is needed because the text starts with a NUL: without it QByteArray
    // would stop there and the message would be empty. The newline and the quote need escaping in
    // JSON.
    m.message = QByteArray("\x00\x01\n\"", 4);
    m.encrypted = true;
    m.fileList = files();
    m.changed = 1700000000001;
    SerializedChatMessageData bare;
    bare.messageId = 102;
    return {m, bare};
}

EncryptHeaderData encryptHeader()
{
    EncryptHeaderData h;
    h.hash = "hash";
    h.data = QByteArray("header-bytes");
    return h;
}

const Error kNotFound(6, 404, "Not found");

// Hides the record type behind a function, so that records of unrelated classes can sit in one
// table and be run by one loop.
struct RoundTrip {
    const char* name;
    // Writes a filled record in the given form and reads it back; answers the
    // canonical form of the original and of what was read.
    std::function<bool(int type, QByteArray& original, QByteArray& back)> run;
};

// Binary keeps null and empty byte arrays apart, JSON does not: JSON round
// trips compare in JSON.
int canonicalType(int type) { return type == DataSerializer::BinaryStream ? type : int(DataSerializer::JsonStream); }

// Builds the table entry for one record type. The record is written in the form under test, read
// into a new record, and then original and copy are both rendered in the canonical form for
// comparison. For a JSON document, for instance, the trip uses that form but the two texts
// compared are JSON streams. Record has to be named at the call, since it cannot be deduced from a
// lambda passed as a std::function.
template <typename Record>
RoundTrip roundTrip(const char* name, std::function<void(Record&)> fill)
{
    return {name, [fill](int type, QByteArray& original, QByteArray& back) {
                Record record;
                fill(record);
                original = written(canonicalType(type), record);
                // A fill that changed nothing would let a reader that reads nothing pass, because
                // both sides would then be defaults.
                EXPECT_NE(original, written(canonicalType(type), Record())) << "nothing filled";
                Record read;
                if (!readBack(type, written(type, record), read))
                    return false;
                back = written(canonicalType(type), read);
                return true;
            }};
}

// The fill functions run only when a test calls an entry, not while this table is being
// initialized. Neighbouring fields mostly get different numbers, so that a value landing in the
// wrong field changes the result.
const RoundTrip kRoundTrips[] = {
    roundTrip<ChatUserInfoData_v2>("ChatUserInfoData_v2",
                                   [](ChatUserInfoData_v2& r) {
                                       r.chatId = 1;
                                       r.changed = 2;
                                       r.unreadMessageCount = 3;
                                       r.lastMessages = messages();
                                       r.firstMessageId = 4;
                                       // The two parts differ, so an id whose halves were
                                       // exchanged on the way would not compare equal.
                                       r.firstServiceMessageId = ServiceMessageId(5, 6);
                                       r.lastServiceMessageId = ServiceMessageId(7, 8);
                                       r.lastReadMessageId = 9;
                                       r.maxReadMessageId = 10;
                                       r.maxReadMessageUserId = "user";
                                       r.muted = true;
                                   }),
    roundTrip<FileData_v1>("FileData_v1", [](FileData_v1& r) { r = files().at(0); }),
    roundTrip<SerializedChatMessageData_v2>("SerializedChatMessageData_v2",
                                            [](SerializedChatMessageData_v2& r) { r = messages().at(0); }),
    roundTrip<EncryptHeaderData_v1>("EncryptHeaderData_v1", [](EncryptHeaderData_v1& r) { r = encryptHeader(); }),
    roundTrip<GetEncryptHeaderData_v1>("GetEncryptHeaderData_v1",
                                       [](GetEncryptHeaderData_v1& r) {
                                           r.chatId = -1;
                                           r.hash = "h";
                                       }),
    roundTrip<GetEncryptHeaderResponseData_v1>("GetEncryptHeaderResponseData_v1",
                                               [](GetEncryptHeaderResponseData_v1& r) {
                                                   r.result = kNotFound;
                                                   // Empty but not null. Binary keeps the two apart, so
                                                   // in that form it must not come back as null.
                                                   r.encryptHeader = QByteArray("");
                                               }),
    roundTrip<GetChatMessagesByOffsetData_v1>("GetChatMessagesByOffsetData_v1",
                                              [](GetChatMessagesByOffsetData_v1& r) {
                                                  r.chatId = 1;
                                                  r.fromMessageId = 2;
                                                  // A negative offset, so the sign has to survive as
                                                  // well.
                                                  r.offset = -20;
                                                  r.count = 40;
                                                  r.horizon = 3;
                                              }),
    roundTrip<GetChatMessagesByOffsetResponseData_v1>("GetChatMessagesByOffsetResponseData_v1",
                                                      [](GetChatMessagesByOffsetResponseData_v1& r) {
                                                          r.serializedMessages = messages();
                                                          r.haveMore = 1;
                                                      }),
    roundTrip<GetChatServiceMessagesItemData_v1>("GetChatServiceMessagesItemData_v1",
                                                 [](GetChatServiceMessagesItemData_v1& r) {
                                                     r.chatId = 7;
                                                     // The largest unsigned 64-bit value. It would turn
                                                     // into -1 if read as signed, and a double cannot
                                                     // hold it exactly: 2^64 - 1 would round to 2^64. The
                                                     // JSON forms therefore have to carry it without such
                                                     // a detour.
                                                     r.fromMessageId = ServiceMessageId(0xFFFFFFFFFFFFFFFFull, 1);
                                                 }),
    roundTrip<PostChatMessageData_v3>("PostChatMessageData_v3",
                                      [](PostChatMessageData_v3& r) {
                                          r.chatId = 1;
                                          r.senderMessageId = 2;
                                          r.data = "text";
                                          r.fileList = files();
                                          r.editMessageId = 3;
                                          r.mentionList = {"u1", "u2"};
                                      }),
    roundTrip<PostChatMessageResponseData_v2>("PostChatMessageResponseData_v2",
                                              [](PostChatMessageResponseData_v2& r) {
                                                  r.senderMessageId = 1;
                                                  r.messageId = 2;
                                                  r.created = 3;
                                              }),
    roundTrip<PostEncryptedChatMessageData_v3>("PostEncryptedChatMessageData_v3",
                                               [](PostEncryptedChatMessageData_v3& r) {
                                                   r.chatId = 1;
                                                   r.senderMessageId = 2;
                                                   // The length keeps the trailing NUL, which
                                                   // QByteArray would otherwise take as the end of the
                                                   // text. The first two bytes are not valid UTF-8, so
                                                   // the JSON forms cannot simply copy them as text.
                                                   r.encryptedData = QByteArray("\xC0\xFF\x00", 3);
                                                   r.certificateListHash = -4;
                                                   r.encryptHeader = encryptHeader();
                                                   r.fileList = FileList();
                                                   r.editMessageId = 0;
                                                   // A list with one null entry is not an empty list:
                                                   // the entry must still be counted, and in binary it
                                                   // must come back null rather than empty.
                                                   r.mentionList = {QByteArray()};
                                               }),
    roundTrip<PostEncryptedChatMessageResponseData_v2>("PostEncryptedChatMessageResponseData_v2",
                                                       [](PostEncryptedChatMessageResponseData_v2& r) {
                                                           r.result = Error(5, 401, "Network error");
                                                           r.senderMessageId = 1;
                                                           r.messageId = 2;
                                                           r.certificates = QByteArrayList{"cert1", "cert2"};
                                                           r.created = 3;
                                                       }),
    roundTrip<PostChatServiceMessageData_v2>("PostChatServiceMessageData_v2",
                                             [](PostChatServiceMessageData_v2& r) {
                                                 r.chatId = 1;
                                                 r.senderMessageId = 2;
                                                 r.encrypted = true;
                                                 r.message = "m";
                                                 r.serviceData = "{\"k\":1}";
                                                 r.silent = true;
                                                 r.fileList = files();
                                                 r.mentionList = {"u"};
                                             }),
    roundTrip<PostChatServiceMessageResponseData_v1>("PostChatServiceMessageResponseData_v1",
                                                     [](PostChatServiceMessageResponseData_v1& r) {
                                                         r.senderMessageId = 1;
                                                         r.messageId = 2;
                                                         r.serviceMessageId = ServiceMessageId(3, 4);
                                                         r.haveMore = 5;
                                                     }),
    roundTrip<PostPrepareFileUploadData_v1>("PostPrepareFileUploadData_v1",
                                            [](PostPrepareFileUploadData_v1& r) {
                                                r.hash = "h";
                                                r.hashType = "sha256";
                                                r.contentType = "image/png";
                                                r.size = 123;
                                            }),
    roundTrip<PostPrepareFileUploadResponseData_v1>("PostPrepareFileUploadResponseData_v1",
                                                    [](PostPrepareFileUploadResponseData_v1& r) {
                                                        r.fileId = QByteArray("id");
                                                        r.uploadUrl = QByteArray("https://up");
                                                        r.downloadUrl = QByteArray("https://down");
                                                        // The second header has a name but an empty value,
                                                        // and must not be dropped or merged with the first.
                                                        r.httpHeaders = QList<HttpHeader>{{"X-A", "1"}, {"X-B", ""}};
                                                        r.startFrom = 0;
                                                        // Again the largest unsigned 64-bit value, beyond
                                                        // what a signed integer or a double can represent.
                                                        r.chunkSize = 0xFFFFFFFFFFFFFFFFull;
                                                        r.uploadExpire = 99;
                                                    }),
    roundTrip<PostAmplitudeStatisticsEventData_v1>(
        "PostAmplitudeStatisticsEventData_v1",
        [](PostAmplitudeStatisticsEventData_v1& r) { r.jsonString = R"({"event":"open","n":[1,2]})"; }),
    roundTrip<PostAmplitudeStatisticsEventDataResponse_v1>(
        "PostAmplitudeStatisticsEventDataResponse_v1",
        [](PostAmplitudeStatisticsEventDataResponse_v1& r) { r.result = Error(0, 1402, "Serialize error"); }),
};

}  // namespace

TEST(RecordsTest, EveryRecordRoundTripsInEveryForm)
{
    for (const RoundTrip& c : kRoundTrips) {
        for (int type : kAllTypes) {
            QByteArray original, back;
            EXPECT_TRUE(c.run(type, original, back)) << c.name << " type " << type;
            // Compared as spaced hex, so that a failure prints readable bytes even for binary data
            // with NULs in it.
            EXPECT_EQ(back.toHex(' ').toStdString(), original.toHex(' ').toStdString()) << c.name << " type " << type;
        }
    }
}

TEST(RecordsTest, DefaultsAreZeroNullEmptyAndSuccess)
{
    const ChatUserInfoData_v2 info;
    EXPECT_EQ(info.chatId, 0);
    EXPECT_FALSE(info.lastMessages.has_value());
    EXPECT_EQ(info.firstServiceMessageId, ServiceMessageId());
    // Null, not merely empty: binary writes the two differently, so a changed default would change
    // the bytes sent for an untouched record.
    EXPECT_TRUE(info.maxReadMessageUserId.isNull());
    EXPECT_FALSE(info.muted);
    const PostPrepareFileUploadResponseData_v1 response;
    EXPECT_TRUE(response.result.isSuccess());
    EXPECT_FALSE(response.chunkSize.has_value());
    const PostChatMessageData_v3 post;
    EXPECT_TRUE(post.data.isNull());
    EXPECT_TRUE(post.mentionList.isEmpty());
}

// The fields follow each other without names, so their order and width are the format. After the
// opening 7B come the version in four bytes, chatId and senderMessageId in eight each (-1 is all
// FF), and the data as a four-byte length, 2, with its bytes 68 69. The two 1E bytes stand for the
// absent fileList and editMessageId, 7B 0000 7D is the empty mention list, and the last 7D closes
// the record.
TEST(RecordsTest, PostChatMessageV3BinaryLayout)
{
    PostChatMessageData_v3 record;
    record.chatId = 0x0102030405060708;
    record.senderMessageId = -1;
    record.data = "hi";
    EXPECT_EQ(written(DataSerializer::BinaryStream, record).toHex(' '),
              QByteArray::fromHex("7B 00000003 0102030405060708 FFFFFFFFFFFFFFFF 00000002 6869 "
                                  "1E 1E 7B 0000 7D 7D")
                  .toHex(' '));

    // Only the tail changes. The first 1E remains for fileList, while editMessageId becomes 1C
    // followed by its eight-byte value 9. The mention list now has the two-byte count 0001, then
    // the length 00000001 and the byte 75, which is "u".
    record.editMessageId = 9;
    record.mentionList = {"u"};
    EXPECT_EQ(written(DataSerializer::BinaryStream, record).toHex(' '),
              QByteArray::fromHex("7B 00000003 0102030405060708 FFFFFFFFFFFFFFFF 00000002 6869 "
                                  "1E 1C 0000000000000009 7B 0001 00000001 75 7D 7D")
                  .toHex(' '));
}

TEST(RecordsTest, VersionThreeBodyReadByAVersionOneReader)
{
    PostChatMessageData_v3 record;
    record.chatId = 1;
    record.senderMessageId = 2;
    record.data = "d";
    record.fileList = files();
    record.editMessageId = 3;
    record.mentionList = {"m"};

    for (int type : kAllTypes) {
        const QByteArray body = written(type, record);
        PostChatMessageData_v1 old;
        const bool ok = readBack(type, body, old);
        // The binary reader meets the newer fields where it expects the end
        // of the object; the JSON readers pass over them.
        EXPECT_EQ(ok, type != DataSerializer::BinaryStream) << "type " << type;
        // These checks hold for binary too, even though its read failed: the version 1 fields come
        // first in the data and were stored before the reader reached the newer ones.
        EXPECT_EQ(old.chatId, 1);
        EXPECT_EQ(old.data, QByteArray("d"));
        // Must stop the test when the list is absent, because the next line dereferences it.
        ASSERT_TRUE(old.fileList.has_value()) << "type " << type;
        EXPECT_EQ(old.fileList->size(), 2);
    }
}

TEST(RecordsTest, OlderVersionsWriteOnlyTheirFields)
{
    // Constructed only so that the version 3 fields are registered before the version 2 record is
    // written. The mention list must still be left out of its output.
    PostChatMessageData_v3 newest;
    PostChatMessageData_v2 record;
    record.chatId = 1;
    record.editMessageId = 4;
    // The order of the fields is part of the comparison. The null data is written as an empty
    // string, whereas the absent file list is written as null.
    EXPECT_EQ(written(DataSerializer::JsonStream, record),
              QByteArray(R"({"__data_version__":2,"chatId":1,"senderMessageId":0,"data":"","fileList":null,)"
                         R"("editMessageId":4})"));
}

// The class answers version 1 despite its name, and that number goes into the output, yet created
// is written all the same. Raising the number would change what readers see, since they choose the
// fields to read by it.
TEST(RecordsTest, EncryptedResponseV2WritesVersionOne)
{
    PostEncryptedChatMessageResponseData_v2 record;
    EXPECT_EQ(record.dataVersion(), 1);
    // Absent optional fields appear as null instead of being left out. The document form also
    // keeps the order of declaration here, where a QJsonObject would sort the keys.
    EXPECT_EQ(written(DataSerializer::JsonDocument, record),
              QByteArray(R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
                         R"("senderMessageId":0,"messageId":null,"certificates":null,"created":null})"));
}

// The version in the data is what makes this work in binary: created is newer than version 1, so
// the reader skips it and finds the closing byte where it expects it. Trying to read the field
// there would fail.
TEST(RecordsTest, ResponseV2ReadFromVersionOneLeavesCreatedEmpty)
{
    PostChatMessageResponseData_v1 old;
    old.senderMessageId = 5;
    old.messageId = 6;
    for (int type : kAllTypes) {
        PostChatMessageResponseData_v2 record;
        ASSERT_TRUE(readBack(type, written(type, old), record)) << type;
        EXPECT_EQ(record.messageId, std::optional<qint64>(6));
        EXPECT_FALSE(record.created.has_value());
    }
}

TEST(RecordsTest, OlderChatRecordsReadWithLaterFieldsAtDefaults)
{
    ChatUserInfoData_v1 info;
    info.chatId = 3;
    SerializedChatMessageData_v1 message;
    message.messageId = 4;
    for (int type : kAllTypes) {
        ChatUserInfoData_v2 newInfo;
        // Set before the read so that an untouched field can be told from one reset to its
        // default. The fresh record below shows the other half: it stays false only because it
        // started out false.
        newInfo.muted = true;
        ASSERT_TRUE(readBack(type, written(type, info), newInfo)) << type;
        EXPECT_EQ(newInfo.chatId, 3);
        EXPECT_TRUE(newInfo.muted) << "a field the data lacks keeps what the record held";
        ChatUserInfoData_v2 fresh;
        ASSERT_TRUE(readBack(type, written(type, info), fresh));
        EXPECT_FALSE(fresh.muted);

        SerializedChatMessageData_v2 newMessage;
        ASSERT_TRUE(readBack(type, written(type, message), newMessage)) << type;
        EXPECT_EQ(newMessage.messageId, 4);
        // Zero because the record was new, not because the data says so: changed is not among the
        // fields of version 1.
        EXPECT_EQ(newMessage.changed, 0);
    }
}

// A response has to say how it went, so a body without a result is refused instead of being read
// as a success, which is what the default result would mean. The null messageId is just how an
// absent optional value is written.
TEST(RecordsTest, AbsentResultFailsAResponse)
{
    for (int type : {int(DataSerializer::JsonStream), int(DataSerializer::JsonDocument)}) {
        const QByteArray body(R"({"__data_version__":1,"senderMessageId":1,"messageId":null})");
        PostChatMessageResponseData_v1 record;
        EXPECT_FALSE(readBack(type, body, record)) << type;
    }
}

// An empty metadata list is still written as a list, so its complete absence means a damaged
// record. The version is 1 in these bodies, so the field cannot be excused as newer than the data.
TEST(RecordsTest, MissingMetadataObjectFailsAFile)
{
    for (int type : {int(DataSerializer::JsonStream), int(DataSerializer::JsonDocument)}) {
        const QByteArray body(R"({"__data_version__":1,"fileId":"f","url":"","size":10})");
        FileData record;
        EXPECT_FALSE(readBack(type, body, record)) << type;
    }
    // Version 1, the one-byte id 66, a URL with the length FFFFFFFF that marks null, and the size
    // 10. The closing 7D then comes where the metadata list should open.
    const QByteArray binary = QByteArray::fromHex("7B 00000001 00000001 66 FFFFFFFF 000000000000000A 7D");
    FileData record;
    EXPECT_FALSE(readBack(DataSerializer::BinaryStream, binary, record));
}

// Lists carry their count ahead of the items: two bytes after 7B in binary, a "count" member in
// JSON, where the items are keyed by index. Each body here promises two items and holds one, so
// the reader fails when it looks for the second.
TEST(RecordsTest, ListCountBeyondItsItemsFailsInEveryForm)
{
    SerializedChatMessageData one;
    one.messageId = 1;
    struct Case {
        int type;
        QByteArray body;
    };
    // A written record has its own opening and closing bytes, so it can be placed into a handmade
    // list unchanged.
    const QByteArray item = written(DataSerializer::BinaryStream, one);
    const Case cases[] = {
        {DataSerializer::BinaryStream, QByteArray::fromHex("7B 0002") + item + QByteArray::fromHex("7D")},
        {DataSerializer::JsonStream, QByteArray(R"({"count":2,"0":)") + written(DataSerializer::JsonStream, one) + "}"},
        {DataSerializer::JsonDocument,
         QByteArray(R"({"count":2,"0":)") + written(DataSerializer::JsonDocument, one) + "}"},
    };
    for (const Case& c : cases) {
        auto d = DataDeserializer::create(c.type);
        // The body itself is accepted; the missing item is noticed only while the list is being
        // read.
        ASSERT_TRUE(d->setData(c.body.constData(), c.body.size()));
        SerializedChatMessageList list;
        EXPECT_FALSE(readSerializedDataList(*d, nullptr, list)) << c.type;
        ASSERT_EQ(list.size(), 1) << "the item read stays; the caller discards the list";
        EXPECT_EQ(list.at(0).messageId, 1);
    }
}

// Follows the list through its outer layers: the marker of the optional value, the count, and
// records that contain messages, files and metadata of their own.
TEST(RecordsTest, ChatInfoListFromTheFrontServer)
{
    ChatUserInfoData_v2 info;
    info.chatId = 42;
    info.lastMessages = messages();
    info.muted = true;
    auto serializer = DataSerializer::create(DataSerializer::BinaryStream);
    serializer->reset();
    ASSERT_TRUE(writeOptional(*serializer, nullptr, std::optional<QList<ChatUserInfoData>>({info, info})));
    const QByteArray payload = serializer->toByteArray();
    // 1C says that a value follows, 7B opens the list, and 0002 is its two-byte count.
    ASSERT_EQ(payload.left(4), QByteArray::fromHex("1C 7B 0002"));

    QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(payload.constData(), payload.size()));
    std::optional<QList<ChatUserInfoData>> infos;
    ASSERT_TRUE(readOptional(reader, nullptr, infos));
    ASSERT_TRUE(infos.has_value());
    ASSERT_EQ(infos->size(), 2);
    // The second item is checked rather than the first: it reads correctly only if everything
    // nested in the first consumed exactly its own bytes.
    EXPECT_EQ(infos->at(1).chatId, 42);
    EXPECT_TRUE(infos->at(1).muted);
    ASSERT_TRUE(infos->at(1).lastMessages.has_value());
    EXPECT_EQ(infos->at(1).lastMessages->at(0).fileList->at(0).metaData.size(), 2);

    // The single byte 1E is a complete payload meaning no list. The same reader and the same
    // variable are used again on purpose: new data must replace the old input, and the two items
    // read before must be gone afterwards.
    const QByteArray none = QByteArray::fromHex("1E");
    ASSERT_TRUE(reader.setData(none.constData(), none.size()));
    ASSERT_TRUE(readOptional(reader, nullptr, infos));
    EXPECT_FALSE(infos.has_value());
}
