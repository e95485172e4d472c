/*
 * Checks what must hold for the certificate data of an outgoing message: when a CertificatesInfo
 * is valid, how its certificates are hashed, how its device lists are stored, and how a
 * PendingUpload is built and turned into an UploadFileInfo. The validity tests start from one
 * complete record and change a single part, so a wrong verdict points at one rule. Expected hashes
 * come straight from CityHash and expected stored bytes are put together by hand, so the tested
 * functions do not confirm themselves.
 */
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/utils/cityhash.h"
#include "recordbytes.h"

#include <gtest/gtest.h>

using namespace CoreApi::ApiV2;

namespace {

// Passes the size explicitly, so a zero byte would not end the input, and gives an expected value
// that does not go through certsHash.
quint64 city64(const QByteArray& bytes)
{
    return cityHash64(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray keyIds(int count)
{
    return QByteArray(count * 20, 'k');
}

// Word, then n 20-byte ids, then the given tail.
QByteArray publicHeader(quint16 word, int ids, const QByteArray& tail = QByteArray())
{
    // The top bit of the word announces a tail and the bits below it count the entries: 0x8001 is
    // one entry with a tail. Word and ids are separate arguments so that a case can make them
    // disagree. The cast keeps the bit pattern, so 0x8001 is still written as the same two bytes
    // although the qint16 is negative.
    RecordBytes r;
    r.i16(static_cast<qint16>(word)).append(keyIds(ids)).append(tail);
    return r.data();
}

// The baseline that the validity tests spoil one part at a time. It must stay valid itself, or the
// cases expecting false would pass for the wrong reason.
CertificatesInfo completeInfo()
{
    CertificatesInfo info;
    info.chatId = 5;
    info.key = QByteArray(32, 'K');
    info.aad = QByteArray(16, 'A');
    info.timeStamp = 1700000000000;
    info.encodedPublicHeader = publicHeader(0x0001, 1);
    info.receiverDeviceSerials = {1};
    info.setCertificates({"cert"});
    return info;
}

}  // namespace

TEST(CertificatesInfoTest, PublicHeaderValidityTable)
{
    struct Case
    {
        const char* name;
        QByteArray header;
        bool valid;
    };
    // A tail is a length byte, that many bytes, a byte m, then m bytes for each entry, ending
    // exactly at the end of the header. 03aabbcc04 skips three bytes and reads m = 4, so one entry
    // needs four more bytes: "123" is too short and "12345" too long. With two entries and m = 2
    // the four bytes "abcd" fit, and with no entries 5 * 0 leaves nothing to read. The count must
    // stay below 3000: 0x0BB7 is 2999 and passes, 0x0BB8 is 3000 and fails.
    const Case cases[] = {
        {"one byte", QByteArray(1, '\0'), false},
        {"no entries", publicHeader(0x0000, 0), true},
        {"one entry", publicHeader(0x0001, 1), true},
        {"entry missing", publicHeader(0x0002, 1), false},
        {"2999 entries", publicHeader(0x0BB7, 2999), true},
        {"3000 entries", publicHeader(0x0BB8, 3000), false},
        {"tail flag without tail", publicHeader(0x8001, 1), false},
        {"tail: length 3, m 4, four bytes", publicHeader(0x8001, 1, QByteArray::fromHex("03aabbcc04") + "1234"), true},
        {"tail: one byte short", publicHeader(0x8001, 1, QByteArray::fromHex("03aabbcc04") + "123"), false},
        {"tail: one byte over", publicHeader(0x8001, 1, QByteArray::fromHex("03aabbcc04") + "12345"), false},
        {"tail: m per entry for two entries", publicHeader(0x8002, 2, QByteArray::fromHex("0002") + "abcd"), true},
        {"tail: m missing", publicHeader(0x8001, 1, QByteArray::fromHex("03aabbcc")), false},
        {"tail: length beyond the end", publicHeader(0x8001, 1, QByteArray::fromHex("09aa")), false},
        {"tail with no entries needs nothing after m", publicHeader(0x8000, 0, QByteArray::fromHex("0005")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificatesInfo info = completeInfo();
        info.encodedPublicHeader = c.header;
        EXPECT_EQ(info.isValid(), c.valid);
        // The header is parsed in both modes, so headerOnly must not change the verdict on a
        // malformed one.
        info.headerOnly = true;
        EXPECT_EQ(info.isValid(), c.valid);
    }
}

TEST(CertificatesInfoTest, CompletenessUnlessHeaderOnly)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(CertificatesInfo&);
    };
    const Case cases[] = {
        {"chat id 0", [](CertificatesInfo& i) { i.chatId = 0; }},
        {"chat id -1", [](CertificatesInfo& i) { i.chatId = -1; }},
        {"no certificates", [](CertificatesInfo& i) { i.setCertificates({}); }},
        {"no header", [](CertificatesInfo& i) { i.encodedPublicHeader.clear(); }},
        {"aad 15 bytes", [](CertificatesInfo& i) { i.aad.chop(1); }},
        {"key 33 bytes", [](CertificatesInfo& i) { i.key.append('x'); }},
        {"no devices", [](CertificatesInfo& i) { i.receiverDeviceSerials.clear(); }},
        {"time 0", [](CertificatesInfo& i) { i.timeStamp = 0; }},
    };
    // Without this check a broken baseline would make each case below pass.
    EXPECT_TRUE(completeInfo().isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificatesInfo info = completeInfo();
        c.spoil(info);
        EXPECT_FALSE(info.isValid());
        info.headerOnly = true;
        // With headerOnly set the other fields no longer count, so just the case that cleared the
        // header stays invalid. Chat id 0, for example, turns from refused to accepted.
        EXPECT_EQ(info.isValid(), !info.encodedPublicHeader.isEmpty());
    }
    // Any one device list is enough.
    CertificatesInfo own = completeInfo();
    own.receiverDeviceSerials.clear();
    // The receiver list is emptied first, so validity rests on the own serials alone; the block
    // after this does the same with the list by login.
    own.ownDeviceSerials = {3};
    EXPECT_TRUE(own.isValid());
    CertificatesInfo byLogin = completeInfo();
    byLogin.receiverDeviceSerials.clear();
    byLogin.devicesByLogin = {qMakePair(QByteArray("l"), QList<qint64>{1})};
    EXPECT_TRUE(byLogin.isValid());
}

TEST(CertificatesInfoTest, CertsHashIsTheXorOfEveryCertificatesCityHash)
{
    // XOR starts from 0 and ignores order, and two equal certificates cancel out. The hash
    // therefore cannot tell a duplicated pair from an empty list.
    EXPECT_EQ(certsHash({}), 0u);
    EXPECT_EQ(certsHash({"same", "same"}), 0u);
    EXPECT_EQ(certsHash({"a"}), city64("a"));
    EXPECT_EQ(certsHash({"a", "bc", "def"}), city64("a") ^ city64("bc") ^ city64("def"));
    // CityHash 1.1 of the empty input.
    EXPECT_EQ(certsHash({""}), 0x9ae16a3b2f90404full);

    CertificatesInfo info;
    // One call has three results that must agree: it keeps the list, stores its hash in
    // knownCertsHash and returns that same hash.
    EXPECT_EQ(info.setCertificates({"x", "y"}), city64("x") ^ city64("y"));
    EXPECT_EQ(info.knownCertsHash, city64("x") ^ city64("y"));
    EXPECT_EQ(info.knownCertificates, (QByteArrayList{"x", "y"}));
}

TEST(PendingUploadTest, MakeSendRequestCopiesAndNamesTheBlockDirectory)
{
    MessageMetaInfo meta;
    meta.mimeType = "com.zorvek.textmessage";
    meta.senderMessageId = 42;
    meta.groupId = 7;
    meta.editMessageId = 3;
    meta.text = "t";
    MessageDestinationInfo destination;
    destination.mentionList = {"m"};
    destination.senderHash = "s";
    // The directory is the base path, then senderMessageId 42, then 0. The edit id and the mention
    // list are also copied into fields of the upload itself, and getFileInfo reports those copies.
    const auto upload = makeSendRequest(meta, destination, QStringLiteral("/b"), 0);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->blocksDirectory, QStringLiteral("/b/42/0"));
    EXPECT_EQ(upload->editMessageIdCopy, 3);
    EXPECT_EQ(upload->mentionListCopy, QByteArrayList{"m"});
    EXPECT_EQ(upload->meta.text, "t");
    EXPECT_EQ(upload->destination.senderHash, "s");
    EXPECT_EQ(upload->uploadState, 0);
    // The certificate data is still unfilled at this point: a chat id of -1 is one that isValid
    // refuses.
    EXPECT_EQ(upload->certificatesInfo.chatId, -1);

    // Faults are reported only: an upload comes back anyway.
    EXPECT_TRUE(makeSendRequest(MessageMetaInfo(), MessageDestinationInfo(), QStringLiteral("/b"), 2));
}

TEST(PendingUploadTest, FileInfoCombinesTheHashesAndPicksReceiverDevices)
{
    PendingUpload upload;
    upload.meta.groupId = 0;
    upload.meta.senderMessageId = 42;
    upload.fileSize = 10;
    upload.blocksCount = 2;
    upload.contentId = "cid";
    upload.destination.headerHash = "hh";
    upload.destination.senderHash = "me";
    upload.destination.auxiliaryValue = 6;
    upload.destination.silent = true;
    upload.destination.receivers = {"peer", "other"};
    upload.downloadUrl = "dl";
    upload.contentHash = "ch";
    upload.fileId = "fid";
    upload.editMessageIdCopy = 9;
    upload.mentionListCopy = {"m"};
    // This also stores knownCertsHash, so the hash expected below covers two certificates that are
    // not passed to getFileInfo.
    upload.certificatesInfo.setCertificates({"known1", "known2"});
    upload.certificatesInfo.ownDeviceSerials = {1, 2};
    upload.certificatesInfo.receiverDeviceSerials = {3};
    upload.certificatesInfo.devicesByLogin = {qMakePair(QByteArray("g"), QList<qint64>{4})};

    const UploadFileInfo info = upload.getFileInfo({"own"});
    // The hashes of the certificates passed in are XORed with those already known, which equals
    // one hash over the joined list.
    EXPECT_EQ(info.certsHash, city64("own") ^ city64("known1") ^ city64("known2"));
    EXPECT_EQ(info.senderMessageId, 42);
    EXPECT_EQ(info.fileSize, 10);
    EXPECT_EQ(info.blocksCount, 2);
    EXPECT_EQ(info.contentId, "cid");
    EXPECT_EQ(info.headerHash, "hh");
    EXPECT_EQ(info.senderHash, "me");
    EXPECT_EQ(info.auxiliaryValue, 6);
    EXPECT_EQ(info.ownDeviceSerials, (QList<qint64>{1, 2}));
    EXPECT_TRUE(info.silent);
    EXPECT_EQ(info.downloadUrl, "dl");
    EXPECT_EQ(info.contentHash, "ch");
    EXPECT_EQ(info.fileId, "fid");
    EXPECT_EQ(info.editMessageIdCopy, 9);
    EXPECT_EQ(info.mentionListCopy, QByteArrayList{"m"});
    // Outside a group the receiver serials are paired with the first receiver: "peer" gets {3},
    // while "other" and the list by login are left out.
    EXPECT_EQ(info.receiverDevices, (DevicesByLogin{qMakePair(QByteArray("peer"), QList<qint64>{3})}));

    upload.meta.isGroupChat = true;
    upload.meta.groupId = 7;
    // In a group the list by login is passed on unchanged, and the receivers and their serials
    // play no part.
    EXPECT_EQ(upload.getFileInfo({}).receiverDevices, upload.certificatesInfo.devicesByLogin);
    EXPECT_EQ(upload.getFileInfo({}).groupId, 7);

    upload.meta.isGroupChat = false;
    // groupId is still 7 here, so the empty result also shows that isGroupChat, not the id,
    // selects the group list. With no receiver there is no login to pair serial 3 with.
    upload.destination.receivers.clear();
    EXPECT_TRUE(upload.getFileInfo({}).receiverDevices.isEmpty());
}

TEST(PendingUploadTest, OnlyAMessageToOneselfNeedsNoNewHeader)
{
    struct Case
    {
        bool group;
        QByteArrayList receivers;
        bool needsNewHeader;
    };
    // The flag is dropped just for a chat that is not a group and has exactly one receiver equal
    // to senderHash. The sender listed twice, an empty list and a group holding the sender alone
    // all still need a new header.
    const Case cases[] = {
        {false, {"me"}, false},
        {false, {"peer"}, true},
        {false, {"me", "me"}, true},
        {false, {}, true},
        {true, {"me"}, true},
    };
    for (const Case& c : cases) {
        PendingUpload upload;
        upload.destination.senderHash = "me";
        upload.meta.isGroupChat = c.group;
        upload.destination.receivers = c.receivers;
        // Starts from the opposite value, so a call that left the flag untouched would fail.
        upload.certificatesInfo.needsNewHeader = !c.needsNewHeader;
        upload.updateNeedsHeaderFlag();
        EXPECT_EQ(upload.certificatesInfo.needsNewHeader, c.needsNewHeader) << c.receivers.join(',').constData();
    }
}

TEST(DevicesInfoTest, StoredLayoutAndRoundTrip)
{
    CertificatesInfo info;
    info.ownDeviceSerials = {1};
    info.receiverDeviceSerials = {2, 3};
    info.devicesByLogin = {qMakePair(QByteArray("lg"), QList<qint64>{4})};
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        // Writer and reader set the same stream version, so the layout does not hang on the
        // default of the Qt in use.
        s.setVersion(16);
        writeDevicesInfo(s, info);
    }
    RecordBytes expected;
    // The order is receiver serials, own serials, then serials by login, each list led by a 32-bit
    // count. Here that is 2 with serials 2 and 3, 1 with serial 1, then one login "lg" with one
    // serial, 4.
    expected.i32(2).i64(2).i64(3).i32(1).i64(1).i32(1).bytes("lg").i32(1).i64(4);
    EXPECT_EQ(bytes.toHex(), expected.data().toHex());

    QDataStream in(bytes);
    in.setVersion(16);
    CertificatesInfo read;
    readDevicesInfo(in, read);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(read.ownDeviceSerials, info.ownDeviceSerials);
    EXPECT_EQ(read.receiverDeviceSerials, info.receiverDeviceSerials);
    EXPECT_EQ(read.devicesByLogin, info.devicesByLogin);
}

TEST(DevicesInfoTest, AFailedItemEndsTheListAndKeepsTheStatus)
{
    // Receivers claim three serials but hold one; the other lists are absent.
    RecordBytes damaged;
    damaged.i32(3).i64(7);
    QDataStream in(damaged.data());
    CertificatesInfo read;
    // Serial 7 is read, the second one runs past the end and ends the list, and the lists after it
    // come out empty. The stream still reports Ok, so a caller cannot notice the damage from its
    // status.
    readDevicesInfo(in, read);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(read.receiverDeviceSerials, QList<qint64>{7});
    EXPECT_TRUE(read.ownDeviceSerials.isEmpty());
    EXPECT_TRUE(read.devicesByLogin.isEmpty());

    // A huge count is not reserved up front.
    RecordBytes huge;
    huge.i32(0x7FFFFFFF).i64(1);
    QDataStream hugeIn(huge.data());
    // Reserving for this count would ask for about 16 GiB of serials. The record is reused on
    // purpose: the result is {1} and not {7, 1}, so reading replaces the earlier list.
    readDevicesInfo(hugeIn, read);
    EXPECT_EQ(read.receiverDeviceSerials, QList<qint64>{1});
}
