#include "core/api/messages/crypto/messagedecryptor.h"

#include "client-core/core/utils/ecdhknownanswers.h"
#include "client-core/core/api/messages/crypto/gcmknownanswers.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace {

using CoreApi::ApiV2::MessageDecryptor;

QByteArray gcmBytesDec(const unsigned char* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

#define GCM_FIXTURE(name) gcmBytesDec(gcmknownanswers::name, sizeof gcmknownanswers::name)

class MessageDecryptorKnownAnswerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(decryptor.setKeyMaterial(GCM_FIXTURE(kKey), GCM_FIXTURE(kAad)));
        ASSERT_TRUE(decryptor.setIv(GCM_FIXTURE(kIv)));
    }

    MessageDecryptor decryptor;
    const QByteArray plaintext = QByteArray(gcmknownanswers::kPlaintext);
    const QByteArray ciphertext = GCM_FIXTURE(kCiphertext);
    const QByteArray tag = GCM_FIXTURE(kTag);
};

TEST_F(MessageDecryptorKnownAnswerTest, DecryptsWithSixteenByteIvAndAad)
{
    ASSERT_TRUE(decryptor.beginDecrypt());
    EXPECT_EQ(decryptor.decryptAndVerify(ciphertext, tag), plaintext);

    // In chunks, the tag checked at the end.
    ASSERT_TRUE(decryptor.beginDecrypt());
    QByteArray chunked = decryptor.decryptChunk(ciphertext.left(16));
    chunked += decryptor.decryptChunk(ciphertext.mid(16));
    EXPECT_EQ(chunked, plaintext);
    EXPECT_TRUE(decryptor.finishAndVerify(tag));

    // An empty file and its tag.
    ASSERT_TRUE(decryptor.beginDecrypt());
    EXPECT_TRUE(decryptor.finishAndVerify(GCM_FIXTURE(kEmptyTag)));
}

TEST_F(MessageDecryptorKnownAnswerTest, AnyChangedByteFailsTheTag)
{
    QByteArray flippedTag = tag;
    flippedTag[0] = char(flippedTag[0] ^ 0x01);
    QByteArray flippedByte = ciphertext;
    flippedByte[44] = char(flippedByte[44] ^ 0x01);
    const struct { const char* name; QByteArray ciphertext; QByteArray tag; } rows[] = {
        {"flipped tag", ciphertext, flippedTag},
        {"flipped ciphertext byte", flippedByte, tag},
        {"truncated ciphertext", ciphertext.left(44), tag},
        {"short tag", ciphertext, tag.left(15)},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(decryptor.beginDecrypt());
        EXPECT_TRUE(decryptor.decryptAndVerify(row.ciphertext, row.tag).isEmpty()) << row.name;
        ASSERT_TRUE(decryptor.beginDecrypt());
        decryptor.decryptChunk(row.ciphertext);
        EXPECT_FALSE(decryptor.finishAndVerify(row.tag)) << row.name;
    }
    ASSERT_TRUE(decryptor.beginDecrypt());
    EXPECT_FALSE(decryptor.finishAndVerify(tag)) << "empty file with the tag of another";
}

TEST_F(MessageDecryptorKnownAnswerTest, RefusesWrongLengthsAndKeepsTheOldValues)
{
    EXPECT_FALSE(decryptor.setIv(GCM_FIXTURE(kIv).left(12)));
    EXPECT_FALSE(decryptor.setKeyMaterial(GCM_FIXTURE(kKey).left(31), GCM_FIXTURE(kAad)));
    EXPECT_FALSE(decryptor.setKeyMaterial(GCM_FIXTURE(kKey), GCM_FIXTURE(kAad).left(15)));
    EXPECT_EQ(decryptor.iv(), GCM_FIXTURE(kIv));
    EXPECT_EQ(decryptor.key(), GCM_FIXTURE(kKey));
    EXPECT_EQ(decryptor.aad(), GCM_FIXTURE(kAad));
    ASSERT_TRUE(decryptor.beginDecrypt());
    EXPECT_EQ(decryptor.decryptAndVerify(ciphertext, tag), plaintext);

    MessageDecryptor empty;
    EXPECT_FALSE(empty.beginDecrypt());
    EXPECT_TRUE(empty.decryptChunk(ciphertext).isEmpty());
}

TEST(MessageDecryptorTest, UnwrapsTheKeyMaterialOfItsEntry)
{
    using namespace ecdhknownanswers;
    const QByteArray material = gcmBytesDec(kKeyMaterial, sizeof kKeyMaterial);
    MessageDecryptor decryptor;
    decryptor.setPrivateKey(QByteArray(kPeerPrivateKeyPem));
    decryptor.setEphemeralPoint(gcmBytesDec(kEphemeralPoint, sizeof kEphemeralPoint));
    decryptor.setWrappedEntry(gcmBytesDec(kVectors[0].entry, sizeof kVectors[0].entry));
    ASSERT_TRUE(decryptor.unwrapKey());
    EXPECT_EQ(decryptor.key(), material.left(32));
    EXPECT_EQ(decryptor.aad(), material.mid(32));
}

TEST(MessageDecryptorTest, FailedUnwrapsAreLoggedAfterTheObjectName)
{
    using namespace ecdhknownanswers;
    const QByteArray pem(kPeerPrivateKeyPem);
    const QByteArray point = gcmBytesDec(kEphemeralPoint, sizeof kEphemeralPoint);
    const QByteArray entry = gcmBytesDec(kVectors[0].entry, sizeof kVectors[0].entry);
    QByteArray shortUkm = entry;
    shortUkm[1] = char(0x3b);
    shortUkm[53] = char(0x07);
    shortUkm.chop(1);
    const struct { const char* name; QByteArray pem; QByteArray point; QByteArray entry; } rows[] = {
        {"ukm of 7 bytes", pem, point, shortUkm},
        {"no entry", pem, point, QByteArray()},
        {"point not on the curve", pem, QByteArray(1, '\x02') + QByteArray(32, '\xff'), entry},
        {"no private key", QByteArray(), point, entry},
        {"unreadable private key", QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"), point,
         entry},
    };
    for (const auto& row : rows) {
        MessageDecryptor decryptor;
        decryptor.setObjectName(QStringLiteral("decryptor7"));
        decryptor.setPrivateKey(row.pem);
        decryptor.setEphemeralPoint(row.point);
        decryptor.setWrappedEntry(row.entry);
        LogCapture capture("c.mesgs.ap", QtCriticalMsg);
        EXPECT_FALSE(decryptor.unwrapAndBegin()) << row.name;
        EXPECT_TRUE(decryptor.key().isEmpty()) << row.name;
        EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("\"decryptor7\" ZRV_ECDH_decrypt_internal failed")})
            << row.name;
    }
}

}  // namespace
