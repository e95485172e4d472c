/*
 * Checks the encryptor by opening its output again with MessageDecryptor, which is fed the key,
 * aad, IV and tag that the encryptor reports. A body goes through beginBlock, encryptChunk and
 * finishBlock in that order, while encryptHeader does the same work in one call. After either,
 * iv() and tag() belong to the last block, so the helper has to read them before another block
 * begins. The key and aad outlive the blocks; the other tests cover wrong lengths, calls out of
 * order and certificate reading.
 */
#include "core/api/messages/crypto/messageencryptor.h"

#include "core/api/messages/crypto/messagedecryptor.h"
#include "client-core/core/api/messages/crypto/gcmknownanswers.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

namespace {

using CoreApi::ApiV2::MessageDecryptor;
using CoreApi::ApiV2::MessageEncryptor;

QByteArray gcmBytesEnc(const unsigned char* data, size_t size)
{
    // The length is passed on because the arrays hold raw bytes: without it the copy would stop at
    // the first zero byte.
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

const QByteArray kEncKey = gcmBytesEnc(gcmknownanswers::kKey, sizeof gcmknownanswers::kKey);
const QByteArray kEncAad = gcmBytesEnc(gcmknownanswers::kAad, sizeof gcmknownanswers::kAad);

// Decrypts one file of the encryptor with the independently checked decryptor.
QByteArray openWithDecryptorEnc(const MessageEncryptor& encryptor, const QByteArray& ciphertext, const QByteArray& tag)
{
    MessageDecryptor decryptor;
    // The key and aad, then the IV, then the start. The marker texts make a failed comparison show
    // which stage refused.
    if (!decryptor.setKeyMaterial(encryptor.key(), encryptor.aad()) || !decryptor.setIv(encryptor.iv())
        || !decryptor.beginDecrypt())
        return "<not begun>";
    // The plaintext comes out before the tag has been checked, so it is returned only once
    // finishAndVerify agrees.
    const QByteArray plaintext = decryptor.decryptChunk(ciphertext);
    return decryptor.finishAndVerify(tag) ? plaintext : QByteArray("<tag mismatch>");
}

TEST(MessageEncryptorTest, DrawsOneKeyAndAadPerMessageAndAFreshIvPerFile)
{
    MessageEncryptor first;
    MessageEncryptor second;
    EXPECT_EQ(first.key().size(), 32);
    EXPECT_EQ(first.aad().size(), 16);
    EXPECT_NE(first.key(), second.key());
    EXPECT_NE(first.aad(), second.aad());

    const QByteArray key = first.key();
    ASSERT_TRUE(first.beginBlock());
    const QByteArray firstIv = first.iv();
    EXPECT_EQ(firstIv.size(), 16);
    ASSERT_TRUE(first.beginBlock());
    // The IV must change because the key does not: GCM loses its secrecy when an IV repeats under
    // one key.
    EXPECT_NE(first.iv(), firstIv);
    first.encryptHeader("header");
    EXPECT_NE(first.iv(), firstIv);
    EXPECT_EQ(first.key(), key);
}

TEST(MessageEncryptorTest, RefusesKeyMaterialOfTheWrongLengthAndKeepsTheOld)
{
    MessageEncryptor encryptor;
    const QByteArray key = encryptor.key();
    const QByteArray aad = encryptor.aad();
    // The first four rows spoil one value and leave the other right, so a check of just one length
    // would let a row through.
    const struct { const char* name; QByteArray key; QByteArray aad; } rows[] = {
        {"31-byte key", kEncKey.left(31), kEncAad},
        {"33-byte key", kEncKey + 'x', kEncAad},
        {"15-byte aad", kEncKey, kEncAad.left(15)},
        {"17-byte aad", kEncKey, kEncAad + 'x'},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(encryptor.setEncryptionParams(row.key, row.aad)) << row.name;
        EXPECT_EQ(encryptor.key(), key) << row.name;
        EXPECT_EQ(encryptor.aad(), aad) << row.name;
    }
    EXPECT_TRUE(encryptor.setEncryptionParams(kEncKey, kEncAad));
    EXPECT_EQ(encryptor.key(), kEncKey);
    EXPECT_EQ(encryptor.aad(), kEncAad);
}

TEST(MessageEncryptorTest, ChunkedBlockDecryptsWithItsIvAndTag)
{
    MessageEncryptor encryptor;
    ASSERT_TRUE(encryptor.setEncryptionParams(kEncKey, kEncAad));
    const QByteArray plaintext(gcmknownanswers::kPlaintext);
    ASSERT_TRUE(encryptor.beginBlock());
    // 20 is not a multiple of GCM's 16-byte block: the second chunk starts 4 bytes into a block,
    // so the state must carry over between calls.
    QByteArray ciphertext = encryptor.encryptChunk(plaintext.left(20));
    ciphertext += encryptor.encryptChunk(plaintext.mid(20));
    ASSERT_TRUE(encryptor.finishBlock());
    EXPECT_EQ(ciphertext.size(), plaintext.size());
    EXPECT_EQ(encryptor.tag().size(), 16);
    EXPECT_EQ(openWithDecryptorEnc(encryptor, ciphertext, encryptor.tag()), plaintext);

    QByteArray flipped = ciphertext;
    flipped[7] = char(flipped[7] ^ 0x01);
    EXPECT_EQ(openWithDecryptorEnc(encryptor, flipped, encryptor.tag()), QByteArray("<tag mismatch>"));
    QByteArray badTag = encryptor.tag();
    // Index 15 is the last byte of the tag, so a comparison that stops early would miss the
    // change.
    badTag[15] = char(badTag[15] ^ 0x80);
    EXPECT_EQ(openWithDecryptorEnc(encryptor, ciphertext, badTag), QByteArray("<tag mismatch>"));

    // An empty file still carries a tag over the aad.
    ASSERT_TRUE(encryptor.beginBlock());
    ASSERT_TRUE(encryptor.finishBlock());
    EXPECT_EQ(openWithDecryptorEnc(encryptor, QByteArray(), encryptor.tag()), QByteArray());
}

TEST(MessageEncryptorTest, HeaderIsOneFileWithItsOwnIvAndTag)
{
    MessageEncryptor encryptor;
    const QByteArray body(48, 'h');
    const QByteArray ciphertext = encryptor.encryptHeader(body);
    ASSERT_EQ(ciphertext.size(), body.size());
    EXPECT_NE(ciphertext, body);
    EXPECT_EQ(openWithDecryptorEnc(encryptor, ciphertext, encryptor.tag()), body);

    // Another aad with the same key and IV does not verify.
    MessageDecryptor decryptor;
    // Still 16 bytes long, so setKeyMaterial takes it and the mismatch shows up in the tag alone.
    QByteArray otherAad = encryptor.aad();
    otherAad[0] = char(otherAad[0] ^ 0x01);
    ASSERT_TRUE(decryptor.setKeyMaterial(encryptor.key(), otherAad));
    ASSERT_TRUE(decryptor.setIv(encryptor.iv()));
    ASSERT_TRUE(decryptor.beginDecrypt());
    EXPECT_TRUE(decryptor.decryptAndVerify(ciphertext, encryptor.tag()).isEmpty());
}

TEST(MessageEncryptorTest, NothingIsEncryptedOutsideABlock)
{
    MessageEncryptor encryptor;
    EXPECT_TRUE(encryptor.encryptChunk("data").isEmpty());
    EXPECT_FALSE(encryptor.finishBlock());
    ASSERT_TRUE(encryptor.beginBlock());
    ASSERT_TRUE(encryptor.finishBlock());
    EXPECT_TRUE(encryptor.encryptChunk("data").isEmpty());
    EXPECT_FALSE(encryptor.finishBlock());
}

TEST(MessageEncryptorTest, ReadsOnlyATextThatBeginsWithACertificate)
{
    TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
    TestCertificates::CertPtr certificate = TestCertificates::makeCertificate(key.get(), {});
    const QByteArray pem = TestCertificates::toPem(certificate.get());
    // The caller owns the returned certificate and frees it with X509_free.
    X509* read = MessageEncryptor::readCertificate(pem);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(X509_cmp(read, certificate.get()), 0);
    X509_free(read);
    // OpenSSL's PEM reader skips text before the BEGIN line, so even one leading newline has to be
    // refused by a check of its own.
    EXPECT_EQ(MessageEncryptor::readCertificate("\n" + pem), nullptr);
    EXPECT_EQ(MessageEncryptor::readCertificate("garbage"), nullptr);
}

}  // namespace
