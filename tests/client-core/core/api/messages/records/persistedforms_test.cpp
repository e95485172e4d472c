/*
 * Pins down the byte forms in which pending uploads and downloads are stored. A filled object of
 * each kind is written and compared with bytes assembled by hand, then read back to separate the
 * stored fields from those that return to their defaults. Rows of earlier forms are built from the
 * same hand-made pieces, with the leading version byte deciding which items the reader expects.
 * Damaged rows must yield no object, and the row id handed to the reader becomes the cacheId of
 * what it returns.
 */
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "recordbytes.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <random>

using namespace CoreApi::ApiV2;

namespace {

// Sets stored and unstored fields alike, so the round trip can show which ones are lost. A new
// field belongs here too; left at its default, it would look the same whether or not it was
// stored.
std::shared_ptr<PendingUpload> filledUpload()
{
    auto u = std::make_shared<PendingUpload>();
    u->meta.contentFileName = "photo.jpg";
    u->meta.mimeType = "com.zorvek.imagemessage";
    u->meta.senderDisplayName = "Ann";
    u->meta.inlineData = "inl";
    u->meta.text = "hello";
    u->meta.carriedList = {QVariant(1)};
    u->meta.attributeFlags = 1;
    u->meta.groupId = 77;
    u->meta.isGroupChat = true;
    u->meta.senderMessageId = 42;
    u->meta.chatId = 9;
    u->meta.previewId = "5";
    u->meta.previewData = "pv";
    u->meta.previewUrl = "https://x";
    // Set to false so that it differs from isGroupChat, the other flag stored close to it;
    // swapping the two would show.
    u->meta.encrypted = false;
    u->meta.editMessageId = 31;
    u->destination.senderHash = "sh";
    u->destination.auxiliaryValue = 4;
    u->destination.ownCertificates = {"own"};
    u->destination.receivers = {"r1", "r2"};
    u->destination.headerHash = "hh";
    u->destination.ownCertificateNumber = 3;
    u->destination.silent = true;
    u->destination.mentionList = {"m"};
    u->encryptedHeaderSize = 100;
    u->fileSize = 2000;
    u->blocksCount = 3;
    u->totalSize = 5000;
    u->uploadedBefore = 1000;
    u->retryCount = 2;
    u->fileRetryCount = 1;
    // Differs from the row id that the tests pass to the reader, so a cacheId taken from the
    // stored object would be noticed.
    u->cacheId = 555;
    u->sourcePath = QStringLiteral("/src/ä.jpg");
    u->contentId = "cid";
    u->blocksDirectory = QStringLiteral("/b/42/0");
    u->uploadState = 2;
    u->certificatesInfo.chatId = 9;
    u->uploadedBytes = 700;
    u->contentHash = "ch";
    u->uploadUrl = "up";
    u->downloadUrl = "down";
    u->fileId = "fid";
    u->serviceAttributes = "sa";
    u->certsMismatchSeen = true;
    // Same value as meta.editMessageId, but this copy is the one that is stored: after reading it
    // is 31 again while the one in meta is 0.
    u->editMessageIdCopy = 31;
    u->serverMessageId = 8;
    u->priority = true;
    u->mentionListCopy = {"m1", "m2"};
    return u;
}

// The stored upload form up to and including the version-2 items, after the
// two leading bytes.
RecordBytes uploadHead(qint8 version, const QString& blocksDirectory)
{
    RecordBytes r;
    // The first byte is the version of the form. The older-form and damage tests depend on it
    // coming first.
    r.i8(version).i8(1);
    r.bytes("photo.jpg").bytes("com.zorvek.imagemessage").bytes("Ann").bytes("inl").bytes("hello");
    // In order: attributeFlags, groupId, senderMessageId and chatId. The group flag does not sit
    // beside the group id but follows the preview URL as the last item before the destination.
    r.i64(1).i64(77).i64(42).i64(9);
    r.bytes("5").bytes("pv").b(false).bytes("https://x").b(true);
    // The destination opens with a byte of its own, then the sender hash and the receivers. The
    // four zero counts are lists left empty here: one before the own certificate number and three
    // after the header hash. Each still takes its four bytes, so leaving one out would shift
    // everything behind it.
    r.i8(2).bytes("sh").i32(2).bytes("r1").bytes("r2").i32(0).i64(3).bytes("hh").i32(0).i32(0).i32(0).b(true);
    r.str(QStringLiteral("/src/ä.jpg")).str(blocksDirectory);
    return r;
}

void appendUploadTail(RecordBytes& r)
{
    // In order: file size, encrypted header size, block count in 16 bits, uploaded bytes, content
    // hash and the copied edit id. The tail is separate from the head because version 3 put the
    // content id between them.
    r.i64(2000).i64(100).i16(3).i64(700).bytes("ch").i64(31);
}

}  // namespace

TEST(PersistedUploadTest, WritesTheStoredLayout)
{
    RecordBytes expected = uploadHead(6, QStringLiteral("/b/42/0"));
    // The current form is version 6: the content id since 3, priority since 4, total size and
    // earlier uploaded bytes since 5, and the mention list last. Hex strings are compared so that
    // a failure shows readable bytes.
    expected.bytes("cid");
    appendUploadTail(expected);
    expected.b(true).i64(5000).i64(1000).i32(2).bytes("m1").bytes("m2");
    EXPECT_EQ(writePendingUpload(*filledUpload()).toHex(), expected.data().toHex());
}

TEST(PersistedUploadTest, RoundTripKeepsPersistedFieldsOnly)
{
    const auto original = filledUpload();
    const auto read = readPendingUpload(1234, writePendingUpload(*original));
    ASSERT_TRUE(read);
    const MessageMetaInfo& m = read->meta;
    EXPECT_EQ(m.contentFileName, "photo.jpg");
    EXPECT_EQ(m.mimeType, "com.zorvek.imagemessage");
    EXPECT_EQ(m.senderDisplayName, "Ann");
    EXPECT_EQ(m.inlineData, "inl");
    EXPECT_EQ(m.text, "hello");
    EXPECT_EQ(m.attributeFlags, 1);
    EXPECT_EQ(m.groupId, 77);
    EXPECT_TRUE(m.isGroupChat);
    EXPECT_EQ(m.senderMessageId, 42);
    EXPECT_EQ(m.chatId, 9);
    EXPECT_EQ(m.previewId, "5");
    EXPECT_EQ(m.previewData, "pv");
    EXPECT_EQ(m.previewUrl, "https://x");
    EXPECT_FALSE(m.encrypted);
    const MessageDestinationInfo& d = read->destination;
    EXPECT_EQ(d.senderHash, "sh");
    EXPECT_EQ(d.receivers, (QByteArrayList{"r1", "r2"}));
    EXPECT_EQ(d.headerHash, "hh");
    EXPECT_EQ(d.ownCertificateNumber, 3);
    EXPECT_TRUE(d.silent);
    EXPECT_EQ(read->encryptedHeaderSize, 100);
    EXPECT_EQ(read->fileSize, 2000);
    EXPECT_EQ(read->blocksCount, 3);
    EXPECT_EQ(read->totalSize, 5000);
    EXPECT_EQ(read->uploadedBefore, 1000);
    EXPECT_EQ(read->sourcePath, QStringLiteral("/src/ä.jpg"));
    EXPECT_EQ(read->contentId, "cid");
    EXPECT_EQ(read->blocksDirectory, QStringLiteral("/b/42/0"));
    EXPECT_EQ(read->uploadedBytes, 700);
    EXPECT_EQ(read->contentHash, "ch");
    EXPECT_EQ(read->editMessageIdCopy, 31);
    EXPECT_TRUE(read->priority);
    EXPECT_EQ(read->mentionListCopy, (QByteArrayList{"m1", "m2"}));

    // Not part of the form: defaults, and the row id as cache id.
    EXPECT_EQ(read->cacheId, 1234);
    EXPECT_TRUE(m.carriedList.isEmpty());
    // Just the copy of the edit id survives, so code that resumes a stored upload has to use
    // editMessageIdCopy and not this field.
    EXPECT_EQ(m.editMessageId, 0);
    EXPECT_EQ(d.auxiliaryValue, 0);
    EXPECT_TRUE(d.ownCertificates.isEmpty());
    EXPECT_TRUE(d.mentionList.isEmpty());
    // The written object was in state 2 with two retries, so a restored upload begins again from
    // state 0 with its counters cleared.
    EXPECT_EQ(read->uploadState, 0);
    EXPECT_EQ(read->certificatesInfo.chatId, -1);
    EXPECT_EQ(read->retryCount, 0);
    EXPECT_EQ(read->fileRetryCount, 0);
    EXPECT_TRUE(read->uploadUrl.isEmpty());
    EXPECT_TRUE(read->downloadUrl.isEmpty());
    EXPECT_TRUE(read->fileId.isEmpty());
    EXPECT_TRUE(read->serviceAttributes.isEmpty());
    EXPECT_FALSE(read->certsMismatchSeen);
    EXPECT_EQ(read->serverMessageId, 0);
    EXPECT_FALSE(read->uploadFile);
}

TEST(PersistedUploadTest, OlderFormsReadTheirItems)
{
    struct OlderForm
    {
        qint8 version;
        QString blocksDirectory;
        QByteArray expectedContentId;
    };
    // Versions below 3 store no content id, so it is taken from the last part of the blocks
    // directory when that holds one: "/b/0a1b" gives the bytes 0a 1b, while "/b/42/0" gives none.
    // From version 3 the stored "cid" is used, even beside a directory that could be decoded.
    const OlderForm forms[] = {
        {2, QStringLiteral("/b/0a1b"), QByteArray::fromHex("0a1b")},
        {2, QStringLiteral("/b/42/0"), QByteArray()},
        {1, QStringLiteral("/b/ff"), QByteArray::fromHex("ff")},
        {3, QStringLiteral("/b/0a1b"), QByteArray("cid")},
        {4, QStringLiteral("/b/42/0"), QByteArray("cid")},
        {5, QStringLiteral("/b/42/0"), QByteArray("cid")},
    };
    for (const OlderForm& form : forms) {
        SCOPED_TRACE(form.version);
        RecordBytes row = uploadHead(form.version, form.blocksDirectory);
        // Each item is added just for the versions that hold it, in stored order. Bytes too many
        // or too few would make the reader drop the row.
        if (form.version >= 3)
            row.bytes("cid");
        appendUploadTail(row);
        if (form.version > 3)
            row.b(true);
        if (form.version > 4)
            row.i64(5000).i64(1000);
        const auto read = readPendingUpload(7, row.data());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->contentId, form.expectedContentId);
        EXPECT_EQ(read->contentHash, "ch");
        EXPECT_EQ(read->editMessageIdCopy, 31);
        // Items that a version lacks keep their defaults: no priority up to version 3, a total
        // size of 0 up to version 4, and no mentions before version 6.
        EXPECT_EQ(read->priority, form.version > 3);
        EXPECT_EQ(read->totalSize, form.version > 4 ? 5000 : 0);
        EXPECT_TRUE(read->mentionListCopy.isEmpty());
        EXPECT_EQ(read->cacheId, 7);
    }
}

TEST(PersistedUploadTest, DestinationListsAreReadAndDropped)
{
    RecordBytes row;
    row.i8(6).i8(1);
    // The five leading texts: file name, mime type, sender name, inline data and message text.
    for (int i = 0; i < 5; ++i)
        row.bytes("x");
    row.i64(0).i64(0).i64(42).i64(1).bytes("").bytes("").b(true).bytes("").b(false);
    row.i8(2).bytes("sh").i32(1).bytes("r");
    // One entry of the first list, a 32-bit number followed by bytes. The writer test has this
    // list empty, so its entry format is exercised here.
    row.i32(1).i32(9).bytes("pair");
    row.i64(0).bytes("hh");
    // Two serial lists, {1, 2} and {3}, and then one login with serial 4, laid out like the lists
    // of writeDevicesInfo.
    row.i32(2).i64(1).i64(2).i32(1).i64(3);
    row.i32(1).bytes("login").i32(1).i64(4);
    row.b(true);
    row.str("s").str("/b/42/0").bytes("c").i64(1).i64(2).i16(1).i64(3).bytes("h").i64(0).b(false).i64(0).i64(0).i32(0);
    const auto read = readPendingUpload(1, row.data());
    ASSERT_TRUE(read);
    // These values lie behind the lists. They come out right just when each list was consumed at
    // its exact length, even though its content is thrown away.
    EXPECT_EQ(read->destination.headerHash, "hh");
    EXPECT_TRUE(read->destination.silent);
    EXPECT_EQ(read->contentId, "c");
}

TEST(PersistedUploadTest, DamagedRowsAreDropped)
{
    const QByteArray good = writePendingUpload(*filledUpload());
    // Every truncation, a trailing byte, and a negative receiver count.
    for (int size = 0; size < good.size(); ++size)
        EXPECT_FALSE(readPendingUpload(1, good.left(size))) << size;
    // A row must be used up exactly, so one extra byte refuses it just as a missing one does.
    EXPECT_FALSE(readPendingUpload(1, good + QByteArray(1, '\0')));
    QByteArray negativeCount = good;
    // The pattern is the receiver count 2, the length 2 and the text "r1". Count and length alone
    // would also match the mention list, which has two entries of two bytes as well. The first
    // four bytes are then overwritten to make the count -1.
    const int receiversAt = negativeCount.indexOf(QByteArray::fromHex("00000002000000027231"));
    ASSERT_GT(receiversAt, 0);
    negativeCount.replace(receiversAt, 4, QByteArray::fromHex("ffffffff"));
    EXPECT_FALSE(readPendingUpload(1, negativeCount));
}

namespace {

std::shared_ptr<FileForDeviceExInternal2> filledDownload()
{
    auto d = std::make_shared<FileForDeviceExInternal2>();
    d->serverMessageId = 11;
    d->chatId = 12;
    d->messageId = 13;
    d->contentSize = 14;
    d->fileBytes1 = "b1";
    d->fileValue4 = 15;
    d->senderId = "sender";
    d->fileValue5 = 16;
    d->senderMessageId = 17;
    d->fileAddress = QHostAddress(QStringLiteral("10.1.2.3"));
    d->fileValue7 = 18;
    d->fileValue8 = 19;
    d->fileValue9 = 20;
    d->headerHash = "hash";
    // Negative values show that the 16-bit fields keep their sign through writing and reading.
    d->blocksCount = -2;
    d->fileShort2 = -3;
    d->fileBytes4 = "b4";
    d->targetId = 21;
    d->fileList1 = {QVariant(2)};
    d->cacheId = 22;
    d->originalBlocksCount = 23;
    d->downloadBytes = "dl";
    d->stopped = 1;
    d->failedFetches = 24;
    d->downloadValue2 = 25;
    // Set to 0 because a restored download has 1 here, which proves that the value is not stored.
    d->headerRequested = 0;
    d->directory = QStringLiteral("/d/13");
    d->isFileTransfer = true;
    d->isFileTransferCopy = true;
    d->contentUrl = QStringLiteral("https://c");
    d->resizeNumber = 2;
    d->originKind = 3;
    d->getChatMessagesAptiCallOpaueData = 26;
    d->receivedAt = QDateTime::fromMSecsSinceEpoch(1600000500123LL, Qt::UTC);
    return d;
}

}  // namespace

namespace {

// The first form of the row, which carried nothing of where the download goes.
RecordBytes persistedDownloadVersion1()
{
    RecordBytes bytes;
    bytes.i8(1).i64(11).i64(12).i64(13).i64(14).bytes("b1").i32(15).bytes("sender").i64(16).i64(17);
    bytes.i8(0).i32(0x0A010203);  // an IPv4 address in Qt's stream form
    bytes.i64(18).i32(19).i32(20).bytes("hash").i16(-2).i16(-3).bytes("b4");
    // This order differs from the numbers in the fixture: downloadValue2 is 25, then
    // originalBlocksCount is 23 in 16 bits, then failedFetches is 24. The directory and originKind
    // close the first form.
    bytes.i32(25).i16(23).i32(24).str(QStringLiteral("/d/13")).i32(3);
    return bytes;
}

}  // namespace

TEST(PersistedDownloadTest, WritesTheStoredLayout)
{
    QByteArray expected = persistedDownloadVersion1().data();
    // Later forms just append, so the current row is a first-form row with its version byte raised
    // to 3 and more items behind it. Changing an item in the shared part would break the reading
    // of older rows.
    expected[0] = 3;
    RecordBytes added;
    // Version 2 added the transfer flag, content URL, target id, two texts and the resize number
    // in one byte. Version 3 added the time as 64-bit milliseconds since the epoch.
    added.b(true).str(QStringLiteral("https://c")).i64(21).str(QStringLiteral("file.txt")).str(QStringLiteral("resizes"));
    added.i8(2);
    added.i64(1600000500123LL);
    auto download = filledDownload();
    download->extraText1 = QStringLiteral("file.txt");
    download->extraText2 = QStringLiteral("resizes");
    EXPECT_EQ(writeDownloadEntry(*download).toHex(), (expected + added.data()).toHex());
    // No change time is written as 0.
    download->receivedAt = QDateTime();
    // The time is the last item of the row, so its eight bytes can be checked from the right.
    const QByteArray untimed = writeDownloadEntry(*download);
    EXPECT_EQ(untimed.right(8).toHex(), QByteArray(8, '\0').toHex());
}

TEST(PersistedDownloadTest, AFirstFormRowIsReadWithoutWhereItGoes)
{
    const auto read = readDownloadEntry(5, persistedDownloadVersion1().data());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messageId, 13);
    EXPECT_EQ(read->directory, QStringLiteral("/d/13"));
    EXPECT_EQ(read->originKind, 3);
    EXPECT_FALSE(read->isFileTransfer);
    EXPECT_TRUE(read->contentUrl.isEmpty());
    EXPECT_EQ(read->targetId, 0);
    // The default is -1, so a row without a resize number differs from one that stores 0.
    EXPECT_EQ(read->resizeNumber, -1);
    EXPECT_FALSE(read->receivedAt.isValid());
    // A second-form row has where it goes but no change time.
    QByteArray second = writeDownloadEntry(*filledDownload());
    // Takes off the 64-bit time, the single item version 3 added, and lowers the version byte to
    // match. Without the second step the reader would still expect the time and drop the row.
    second.chop(8);
    second[0] = 2;
    const auto secondRead = readDownloadEntry(5, second);
    ASSERT_TRUE(secondRead);
    EXPECT_EQ(secondRead->resizeNumber, 2);
    EXPECT_FALSE(secondRead->receivedAt.isValid());
    // Bytes after a whole first-form row are damage.
    EXPECT_FALSE(readDownloadEntry(5, persistedDownloadVersion1().data() + QByteArray(1, '\0')));
    // A row of a later form keeps what this reader knows and skips the rest.
    QByteArray later = writeDownloadEntry(*filledDownload()) + "more";
    // One above the version the writer produces. Extra bytes are tolerated just for such later
    // forms, which works as long as they keep the known items in place and append new ones at the
    // end.
    later[0] = 4;
    const auto laterRead = readDownloadEntry(6, later);
    ASSERT_TRUE(laterRead);
    EXPECT_EQ(laterRead->contentUrl, QStringLiteral("https://c"));
}

TEST(PersistedDownloadTest, RoundTripKeepsPersistedFieldsOnly)
{
    const auto read = readDownloadEntry(99, writeDownloadEntry(*filledDownload()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serverMessageId, 11);
    EXPECT_EQ(read->chatId, 12);
    EXPECT_EQ(read->messageId, 13);
    EXPECT_EQ(read->contentSize, 14);
    EXPECT_EQ(read->fileBytes1, "b1");
    EXPECT_EQ(read->fileValue4, 15);
    EXPECT_EQ(read->senderId, "sender");
    EXPECT_EQ(read->fileValue5, 16);
    EXPECT_EQ(read->senderMessageId, 17);
    EXPECT_EQ(read->fileAddress, QHostAddress(QStringLiteral("10.1.2.3")));
    EXPECT_EQ(read->fileValue7, 18);
    EXPECT_EQ(read->fileValue8, 19);
    EXPECT_EQ(read->fileValue9, 20);
    EXPECT_EQ(read->headerHash, "hash");
    EXPECT_EQ(read->blocksCount, -2);
    EXPECT_EQ(read->fileShort2, -3);
    EXPECT_EQ(read->fileBytes4, "b4");
    EXPECT_EQ(read->originalBlocksCount, 23);
    EXPECT_EQ(read->failedFetches, 24);
    EXPECT_EQ(read->downloadValue2, 25);
    EXPECT_EQ(read->directory, QStringLiteral("/d/13"));
    EXPECT_EQ(read->originKind, 3);
    EXPECT_TRUE(read->isFileTransfer);
    EXPECT_EQ(read->contentUrl, QStringLiteral("https://c"));
    EXPECT_EQ(read->targetId, 21);
    EXPECT_EQ(read->resizeNumber, 2);
    EXPECT_EQ(read->receivedAt, QDateTime::fromMSecsSinceEpoch(1600000500123LL, Qt::UTC));

    // What follows is not stored: the cacheId comes from the row id, and the rest shows the values
    // a restored download starts with.
    EXPECT_EQ(read->cacheId, 99);
    EXPECT_TRUE(read->fileList1.isEmpty());
    EXPECT_TRUE(read->downloadBytes.isEmpty());
    EXPECT_EQ(read->stopped, 0);
    // The fixture had 0, so a restored download comes back with this flag set, whatever it was
    // when written.
    EXPECT_EQ(read->headerRequested, 1);
    EXPECT_FALSE(read->isFileTransferCopy);
    EXPECT_EQ(read->getChatMessagesAptiCallOpaueData, 0);
}

TEST(PersistedDownloadTest, IPv6AddressesAndDamagedRows)
{
    auto d = filledDownload();
    // Qt streams an IPv6 address as sixteen bytes plus the scope id as a string, so this row is
    // longer than the IPv4 one and the cuts below also fall inside that string.
    d->fileAddress = QHostAddress(QStringLiteral("fe80::1%eth0"));
    const QByteArray good = writeDownloadEntry(*d);
    const auto read = readDownloadEntry(1, good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fileAddress, d->fileAddress);
    // One of these cuts leaves exactly a version 2 body, eight bytes short. It is refused as well,
    // because the version byte still says 3.
    for (int size = 0; size < good.size(); ++size)
        EXPECT_FALSE(readDownloadEntry(1, good.left(size))) << size;
    EXPECT_FALSE(readDownloadEntry(1, good + "x"));
}

// Stored rows come back from a file: random damage must never crash or
// allocate beyond the row, and every row read back is whole.
TEST(PersistedFormsRobustnessTest, RandomDamageIsRejectedOrReadWhole)
{
    const QByteArray upload = writePendingUpload(*filledUpload());
    const QByteArray download = writeDownloadEntry(*filledDownload());
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(2606);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = round % 2 ? upload : download;
        // Between one and four bytes are overwritten. A new byte may equal the old one or land
        // inside a text, so some rows still read correctly.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        // Every fifth round also cuts the row to a random shorter length, possibly to nothing. As
        // 5 is odd, this reaches uploads and downloads in turn.
        if (round % 5 == 0)
            bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(bytes.size())));
        if (round % 2) {
            const auto read = readPendingUpload(1, bytes);
            // No object and a whole object are both accepted here. The test mainly shows that
            // reading ends without a crash, and a returned object must at least carry its row id.
            if (read) {
                EXPECT_EQ(read->cacheId, 1);
            }
        } else {
            const auto read = readDownloadEntry(1, bytes);
            if (read) {
                EXPECT_EQ(read->cacheId, 1);
            }
        }
    }
}
