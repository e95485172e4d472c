#include "core/api/messages/crypto/headerprocessor.h"

#include "core/api/messages/crypto/messagedecryptor.h"
#include "core/utils/certificateutils.h"
#include "support/logcapture.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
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
    TestCertificates::CertificateSpec spec;
    spec.commonName = loginHash.toHex();
    spec.subjectSerialNumber = serialHex;
    device.certificate = TestCertificates::makeCertificate(device.key.get(), spec);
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

}  // namespace
