#include "core/api/messages/crypto/headerprocessor.h"

#include "core/api/messages/crypto/messagedecryptor.h"
#include "core/api/messages/crypto/messageencryptor.h"
#include "core/utils/certificateutils.h"
#include "support/logcapture.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using CoreApi::ApiV2::HeaderProcessor;
using CoreApi::ApiV2::MessageDecryptor;
using CoreApi::ApiV2::OwnEcKeys;
using TestCertificates::CertPtr;
using TestCertificates::KeyPtr;

struct HeaderDevice
{
    KeyPtr key;
    CertPtr certificate;
    QByteArray pem;
    QByteArray keyId;
};

HeaderDevice makeHeaderDevice(const QByteArray& loginHash, const QByteArray& serialHex, bool rsa = false)
{
    HeaderDevice device;
    device.key = rsa ? TestCertificates::makeRsaKey() : TestCertificates::makeEcKey();
    TestCertificates::CertificateFields fields;
    fields.commonName = loginHash.toHex();
    fields.subjectSerialNumber = serialHex;
    device.certificate = TestCertificates::makeCertificate(device.key.get(), fields);
    device.pem = TestCertificates::toPem(device.certificate.get());
    device.keyId = CertificateUtils::subjectKeyId(device.certificate.get());
    return device;
}

// The header read by its layout, independently of the reader under test.
struct HeaderLayout
{
    bool flagged = false;
    QByteArrayList keyIds;
    QByteArray point;
    QByteArrayList entries;
};

HeaderLayout readHeaderLayout(const QByteArray& bytes)
{
    HeaderLayout layout;
    const int word = (quint8(bytes[0]) << 8) | quint8(bytes[1]);
    layout.flagged = word & 0x8000;
    const int count = word & 0x7fff;
    int at = 2;
    for (int i = 0; i < count; ++i, at += 20)
        layout.keyIds.append(bytes.mid(at, 20));
    const int pointLength = quint8(bytes[at++]);
    layout.point = bytes.mid(at, pointLength);
    at += pointLength;
    const int entryLength = quint8(bytes[at++]);
    for (int i = 0; i < count; ++i, at += entryLength)
        layout.entries.append(bytes.mid(at, entryLength));
    EXPECT_EQ(at, bytes.size());
    return layout;
}

QByteArray unwrapForDevice(const HeaderDevice& device, const QByteArray& point, const QByteArray& entry)
{
    MessageDecryptor decryptor;
    decryptor.setPrivateKey(TestCertificates::privateKeyPem(device.key.get()));
    decryptor.setEphemeralPoint(point);
    decryptor.setWrappedEntry(entry);
    return decryptor.unwrapKey() ? decryptor.key() + decryptor.aad() : QByteArray();
}

const QByteArray kHeaderMaterial = QByteArray(32, 'K') + QByteArray(16, 'A');

TEST(HeaderProcessorPublicHeaderTest, OneOwnAndTwoReceiversGiveTheLaidOutHeader)
{
    const HeaderDevice own = makeHeaderDevice("sender", "a1");
    const HeaderDevice first = makeHeaderDevice("alice", "b2");
    const HeaderDevice second = makeHeaderDevice("bob", "c3");
    const HeaderDevice rsa = makeHeaderDevice("carol", "d4", true);

    HeaderProcessor::PublicHeader header;
    ASSERT_TRUE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {own.pem}, {first.pem, rsa.pem, second.pem}, false,
                                                   "sender", header));
    ASSERT_EQ(header.bytes.size(), 2 + 3 * 20 + 1 + 33 + 1 + 3 * 62);
    EXPECT_EQ(header.bytes.left(2), QByteArray::fromHex("8003"));

    const HeaderLayout layout = readHeaderLayout(header.bytes);
    EXPECT_TRUE(layout.flagged);
    EXPECT_EQ(layout.keyIds, (QByteArrayList{own.keyId, first.keyId, second.keyId}));
    EXPECT_EQ(layout.point.size(), 33);
    const HeaderDevice* devices[] = {&own, &first, &second};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unwrapForDevice(*devices[i], layout.point, layout.entries[i]), kHeaderMaterial) << i;
    EXPECT_EQ(header.ownDeviceSerials, QList<qint64>{0xa1});
    EXPECT_EQ(header.receiverDeviceSerials, (QList<qint64>{0xb2, 0xc3}));
    EXPECT_TRUE(header.devicesByLogin.isEmpty());
}

TEST(HeaderProcessorPublicHeaderTest, GroupChatSkipsTheSendersOwnCertificateAmongTheReceivers)
{
    const HeaderDevice own = makeHeaderDevice("sender", "a1");
    const HeaderDevice ownOther = makeHeaderDevice("sender", "a2");
    const HeaderDevice alice1 = makeHeaderDevice("alice", "b1");
    const HeaderDevice alice2 = makeHeaderDevice("alice", "b2");
    const HeaderDevice bob = makeHeaderDevice("bob", "c1");

    HeaderProcessor::PublicHeader header;
    ASSERT_TRUE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {own.pem},
                                                   {alice1.pem, ownOther.pem, bob.pem, alice2.pem}, true, "sender",
                                                   header));
    const HeaderLayout layout = readHeaderLayout(header.bytes);
    EXPECT_EQ(layout.keyIds, (QByteArrayList{own.keyId, alice1.keyId, bob.keyId, alice2.keyId}));
    EXPECT_TRUE(header.receiverDeviceSerials.isEmpty());
    ASSERT_EQ(header.devicesByLogin.size(), 2);
    EXPECT_EQ(header.devicesByLogin[0].first, QByteArray("alice"));
    EXPECT_EQ(header.devicesByLogin[0].second, (QList<qint64>{0xb1, 0xb2}));
    EXPECT_EQ(header.devicesByLogin[1].first, QByteArray("bob"));
    EXPECT_EQ(header.devicesByLogin[1].second, QList<qint64>{0xc1});
}

TEST(HeaderProcessorPublicHeaderTest, NoUsableCertificateBuildsNothing)
{
    const HeaderDevice rsa = makeHeaderDevice("carol", "d4", true);
    HeaderProcessor::PublicHeader header;
    header.bytes = "untouched";
    LogCapture capture("c.mesgs.ap", QtCriticalMsg);
    EXPECT_FALSE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {}, {}, false, "s", header));
    EXPECT_FALSE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {}, {rsa.pem, "garbage"}, false, "s", header));
    EXPECT_EQ(header.bytes, QByteArray("untouched"));
    EXPECT_EQ(capture.lines(),
              (QStringList{QStringLiteral("ERROR: 0 certs for encryption"), QStringLiteral("ERROR: 0 certs for encryption")}));
}

class HeaderProcessorParseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        own = makeHeaderDevice("me", "11");
        other = makeHeaderDevice("friend", "22");
        ownKeys.insert(own.keyId, TestCertificates::privateKeyPem(own.key.get()));
    }

    QString writeHeaderFile(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("0"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    static QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

    QTemporaryDir dir;
    HeaderDevice own;
    HeaderDevice other;
    OwnEcKeys ownKeys;
};

TEST_F(HeaderProcessorParseTest, OwnEntryAsTheLastOneIsSelectedAndUnwraps)
{
    HeaderProcessor::PublicHeader header;
    ASSERT_TRUE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {other.pem}, {own.pem}, false, "friend", header));
    const QString path = writeHeaderFile(header.bytes);
    MessageDecryptor decryptor;
    QByteArray details;
    ASSERT_EQ(HeaderProcessor::parsePublicHeader(path, sha256(header.bytes), decryptor, ownKeys, details),
              CoreApi::ApiV2::ResultSuccess);
    EXPECT_EQ(decryptor.wrappedEntry(), header.bytes.right(62));
    ASSERT_TRUE(decryptor.unwrapKey());
    EXPECT_EQ(decryptor.key() + decryptor.aad(), kHeaderMaterial);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(HeaderProcessorParseTest, BadHeadersGiveTheirResultAndAreDeleted)
{
    HeaderProcessor::PublicHeader header;
    ASSERT_TRUE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {other.pem}, {own.pem}, false, "friend", header));
    HeaderProcessor::PublicHeader notForMe;
    ASSERT_TRUE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {other.pem}, {}, false, "friend", notForMe));

    QByteArray limit = QByteArray::fromHex("8bb8");  // 3000 entries
    limit += own.keyId;
    const struct {
        const char* name;
        QByteArray bytes;
        bool rightHash;
        CoreApi::ApiV2::ParseResult result;
        const char* reason;
    } rows[] = {
        {"wrong hash", header.bytes, false, CoreApi::ApiV2::ResultHashFailed, "check hash failed"},
        {"one byte", QByteArray(1, '\x80'), true, CoreApi::ApiV2::ResultParseFailed, "Invalid headerdata size"},
        {"3000 entries", limit, true, CoreApi::ApiV2::ResultParseFailed, "decrypt FAILED!!! certificates LIMIT"},
        {"no own identifier", notForMe.bytes, true, CoreApi::ApiV2::ResultParseFailed, "Error: foundKeyIndex == -1"},
        {"cut inside the own entry", header.bytes.left(header.bytes.size() - 1), true,
         CoreApi::ApiV2::ResultParseFailed, "Invalid headerdata size (2)"},
        {"cut after the identifiers", header.bytes.left(2 + 40), true, CoreApi::ApiV2::ResultParseFailed,
         "Invalid headerdata size (2)"},
    };
    for (const auto& row : rows) {
        const QString path = writeHeaderFile(row.bytes);
        MessageDecryptor decryptor;
        QByteArray details;
        EXPECT_EQ(HeaderProcessor::parsePublicHeader(path, row.rightHash ? sha256(row.bytes) : sha256("other"),
                                                     decryptor, ownKeys, details),
                  row.result)
            << row.name;
        EXPECT_FALSE(QFile::exists(path)) << row.name;
        EXPECT_TRUE(details.startsWith(QByteArray("{\"")) && !details.contains('\n')) << details.constData();
        EXPECT_TRUE(details.contains(QByteArray("\"reason\":\"") + row.reason + '"')) << row.name << details.constData();
    }

    MessageDecryptor decryptor;
    QByteArray details;
    EXPECT_EQ(HeaderProcessor::parsePublicHeader(dir.filePath(QStringLiteral("missing")), sha256(""), decryptor,
                                                 ownKeys, details),
              CoreApi::ApiV2::ResultHashFailed);
    EXPECT_EQ(details, QByteArray("{\"reason\":\"ERROR: open file\"}"));
}

TEST_F(HeaderProcessorParseTest, HeaderOf2999EntriesIsRead)
{
    // 2998 strangers' identifiers, then ours; one shared entry length.
    HeaderProcessor::PublicHeader header;
    ASSERT_TRUE(HeaderProcessor::buildPublicHeader(kHeaderMaterial, {}, {own.pem}, false, "x", header));
    const HeaderLayout layout = readHeaderLayout(header.bytes);
    QByteArray bytes = QByteArray::fromHex("8bb7");
    for (int i = 0; i < 2998; ++i)
        bytes += QByteArray(20, char(i % 251 + 1));
    bytes += own.keyId;
    bytes += char(layout.point.size()) + layout.point + char(62);
    for (int i = 0; i < 2998; ++i)
        bytes += QByteArray(62, '\0');
    bytes += layout.entries[0];
    const QString path = writeHeaderFile(bytes);
    MessageDecryptor decryptor;
    QByteArray details;
    ASSERT_EQ(HeaderProcessor::parsePublicHeader(path, sha256(bytes), decryptor, ownKeys, details),
              CoreApi::ApiV2::ResultSuccess);
    ASSERT_TRUE(decryptor.unwrapKey());
    EXPECT_EQ(decryptor.key() + decryptor.aad(), kHeaderMaterial);
}


// The body's fields written by hand as the layout gives them.
QByteArray handWrittenBodyFields(const QByteArray& text)
{
    QByteArray fields;
    QDataStream stream(&fields, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    const auto array = [&stream](const QByteArray& bytes) {
        stream << quint32(bytes.size());
        stream.writeRawData(bytes.constData(), bytes.size());
    };
    stream << qint16(1);
    array("name.txt");
    array("com.zorvek.textmessage");
    array("Sender");
    stream << quint32(2);
    array("r1");
    array("r2");
    array("");
    array(text);
    stream << qint64(7);
    array("pid");
    array("pdata");
    return fields;
}

// Pending uploads are shared, never copied.
std::unique_ptr<CoreApi::ApiV2::PendingUpload> bodyUpload(const QByteArray& text)
{
    auto owned = std::make_unique<CoreApi::ApiV2::PendingUpload>();
    CoreApi::ApiV2::PendingUpload& upload = *owned;
    upload.meta.contentFileName = "name.txt";
    upload.meta.mimeType = "com.zorvek.textmessage";
    upload.meta.senderDisplayName = "Sender";
    upload.destination.receivers = {"r1", "r2"};
    upload.meta.inlineData = "";
    upload.meta.text = text;
    upload.meta.attributeFlags = 7;
    upload.meta.previewId = "pid";
    upload.meta.previewData = "pdata";
    return owned;
}

TEST(HeaderProcessorBodyTest, BodyIsPaddedToSixteenAndItsLengthCountsWhatFollows)
{
    for (int textLength = 0; textLength < 20; ++textLength) {
        const QByteArray text(textLength, 't');
        const QByteArray body = HeaderProcessor::encodeEncryptedHeaderBody(*bodyUpload(text));
        const QByteArray fields = handWrittenBodyFields(text);
        const int unpadded = 4 + fields.size();
        const int expectedSize = unpadded % 16 == 0 ? unpadded : unpadded + 16 - unpadded % 16;
        ASSERT_EQ(body.size(), expectedSize) << textLength;
        EXPECT_EQ(body.left(4), QByteArray::fromHex(QByteArray::number(expectedSize - 4, 16).rightJustified(8, '0')));
        EXPECT_EQ(body.mid(4, fields.size()), fields) << textLength;
    }
}

TEST(HeaderProcessorBodyTest, CachedKeyDecryptsAWholeHeaderAndAPushCutInsideTheText)
{
    const QByteArray text(200, 'x');
    CoreApi::ApiV2::MessageEncryptor encryptor;
    const QByteArray ciphertext = HeaderProcessor::makeEncryptedHeaderBody(encryptor, *bodyUpload(text));
    const QByteArray hash(32, 'h');
    const QByteArray file = hash + encryptor.iv() + ciphertext + encryptor.tag();
    CoreApi::ApiV2::CachedPublicHeaderInfo info;
    info.headerHash = hash;
    info.key = encryptor.key();
    info.aad = encryptor.aad();
    info.timeStamp = 5;

    CoreApi::ApiV2::MessageDownloadAttributes whole;
    bool incomplete = true;
    ASSERT_TRUE(HeaderProcessor::decryptWithCachedKey(file, false, info, whole, &incomplete));
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(whole.text, text);
    EXPECT_EQ(whole.receivers, (QByteArrayList{"r1", "r2"}));
    EXPECT_EQ(whole.previewData, QByteArray("pdata"));

    // A flipped byte never reads unless the payload says it may be cut, and
    // then only as an unverified preview.
    QByteArray flipped = file;
    flipped[60] = char(flipped[60] ^ 0x01);
    CoreApi::ApiV2::MessageDownloadAttributes rejected;
    EXPECT_FALSE(HeaderProcessor::decryptWithCachedKey(flipped, false, info, rejected, &incomplete));

    // Cut 100 bytes into the text: what was read of it, less 32 bytes.
    const int textStart = 32 + 16 + 4 + handWrittenBodyFields(text).indexOf(text);
    const QByteArray cut = file.left(textStart + 100);
    CoreApi::ApiV2::MessageDownloadAttributes preview;
    EXPECT_FALSE(HeaderProcessor::decryptWithCachedKey(cut, false, info, preview, &incomplete));
    ASSERT_TRUE(HeaderProcessor::decryptWithCachedKey(cut, true, info, preview, &incomplete));
    EXPECT_TRUE(incomplete);
    EXPECT_EQ(preview.text, QByteArray(100 - 16 - 32, 'x'));
    EXPECT_EQ(preview.mimeType, QByteArray("com.zorvek.textmessage"));

    CoreApi::ApiV2::CachedPublicHeaderInfo partial = info;
    partial.timeStamp = 0;
    EXPECT_FALSE(HeaderProcessor::decryptWithCachedKey(file, false, partial, whole, &incomplete));
    EXPECT_FALSE(HeaderProcessor::decryptWithCachedKey(file.left(64), false, info, whole, &incomplete));
}

TEST(HeaderProcessorBodyTest, RandomlyDamagedBodiesNeverReadPastTheirBytes)
{
    const QByteArray body = HeaderProcessor::encodeEncryptedHeaderBody(*bodyUpload("some text")).mid(4);
    QRandomGenerator generator(2024);
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = body.left(static_cast<int>(generator.bounded(body.size() + 1)));
        for (int flips = generator.bounded(4); flips > 0 && !damaged.isEmpty(); --flips)
            damaged[generator.bounded(damaged.size())] = char(generator.generate());
        CoreApi::ApiV2::MessageDownloadAttributes attributes;
        bool incomplete = false;
        HeaderProcessor::readEncryptedHeaderBody(damaged, attributes, round % 2 ? &incomplete : nullptr);
        EXPECT_LE(attributes.text.size() + attributes.inlineData.size() + attributes.contentFileName.size(),
                  damaged.size());
    }
}

}  // namespace
