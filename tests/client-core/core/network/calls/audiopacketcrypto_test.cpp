#include "core/network/calls/audiopacketcrypto.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

const QByteArray kAudioKey = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kAudioIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// OpenSSL's AES-256-OFB with IV' = IV XOR LE32(n), on a fresh context.
QByteArray referenceOfb(const QByteArray& data, quint32 n)
{
    QByteArray iv = kAudioIv;
    for (int i = 0; i < 4; ++i)
        iv[i] = char(quint8(iv[i]) ^ quint8(n >> (8 * i)));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray output(data.size(), '\0');
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_ofb(), nullptr, reinterpret_cast<const unsigned char*>(kAudioKey.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(output.data()), &written,
                      reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    EVP_CIPHER_CTX_free(context);
    return output;
}

QByteArray frame(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

}  // namespace

TEST(AudioPacketCryptoTest, EqualsOfbWithThePacketNumberInTheIv)
{
    AudioPacketCrypto sender;
    AudioPacketCrypto receiver;
    ASSERT_TRUE(sender.initEncrypt(kAudioKey, kAudioIv));
    ASSERT_TRUE(receiver.initDecrypt(kAudioKey, kAudioIv));
    // One object for every packet: no state carries from one to the next.
    for (int size : {1, 16, 17, 160, 1400}) {
        for (quint32 n : {0u, 1u, 255u, 256u, 32768u, 0x01020304u, 0xFFFFFFFFu}) {
            const QByteArray plain = frame(size);
            const QByteArray cipher = sender.encrypt(plain, n);
            EXPECT_EQ(cipher, referenceOfb(plain, n)) << size << " " << n;
            EXPECT_EQ(receiver.decrypt(cipher, n), plain) << size << " " << n;
        }
    }
    // Known answer: the first key-stream block for n = 0 is AES-256 of the IV
    // (the OFB example of NIST SP 800-38A, F.4.5).
    EXPECT_EQ(sender.encrypt(QByteArray(16, '\0'), 0), QByteArray::fromHex("b7bf3a5df43989dd97f0fa97ebce2f4a"));
}

TEST(AudioPacketCryptoTest, PacketNumbersSharingAHeaderDiffer)
{
    AudioPacketCrypto crypto;
    ASSERT_TRUE(crypto.initEncrypt(kAudioKey, kAudioIv));
    const QByteArray plain = frame(160);
    EXPECT_NE(crypto.encrypt(plain, 0), crypto.encrypt(plain, 32768));
    // Only the restored full number decrypts.
    EXPECT_NE(crypto.decrypt(crypto.encrypt(plain, 32768), 0), plain);
    // Equal key, IV and number always give equal output: a recorded packet
    // decrypts again, which is why the player drops replays.
    EXPECT_EQ(crypto.encrypt(plain, 5), crypto.encrypt(plain, 5));
}

TEST(AudioPacketCryptoTest, EmptyBeforeAKeyAndForEmptyData)
{
    AudioPacketCrypto crypto;
    EXPECT_TRUE(crypto.decrypt(frame(20), 1).isEmpty());
    EXPECT_TRUE(crypto.encrypt(frame(20), 1).isEmpty());
    EXPECT_FALSE(crypto.initDecrypt(kAudioKey.left(31), kAudioIv));
    EXPECT_FALSE(crypto.initDecrypt(kAudioKey, kAudioIv.left(15)));
    EXPECT_TRUE(crypto.decrypt(frame(20), 1).isEmpty());
    ASSERT_TRUE(crypto.initDecrypt(kAudioKey, kAudioIv));
    EXPECT_TRUE(crypto.decrypt(QByteArray(), 1).isEmpty());
    EXPECT_EQ(crypto.decrypt(frame(20), 1).size(), 20);

    // A later key replaces the first.
    const QByteArray otherKey(32, 'k');
    ASSERT_TRUE(crypto.initEncrypt(otherKey, kAudioIv));
    EXPECT_NE(crypto.encrypt(frame(20), 1), referenceOfb(frame(20), 1));
}
