/*
 * Compares CallContextCrypto with a separate AES-256-CBC reference, mostly by encrypting the same
 * plain bytes both ways. A context is built from one key and two IVs, and each direction then
 * carries its own chain from call to call, so the order of calls decides the output. The tests
 * also cover refused lengths, both at creation and per call, and what the log may say about them.
 */
#include "core/network/calls/callcontextcrypto.h"

#include "callrecordsreference.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

using namespace CallRecordsReference;

TEST(CallContextCryptoTest, RefusesKeysAndIvsOfTheWrongLength)
{
    struct Case
    {
        QByteArray key, encryptIv, decryptIv;
    };
    // The first four rows miss one length by a single byte: 31 or 33 key bytes against 32, 15 or
    // 17 IV bytes against 16.
    const Case cases[] = {
        {bytesFrom(0x40, 31), kClientIv, kServerIv}, {bytesFrom(0x40, 33), kClientIv, kServerIv},
        {kKey, bytesFrom(0x40, 15), kServerIv},      {kKey, kClientIv, bytesFrom(0x40, 17)},
        {QByteArray(), QByteArray(), QByteArray()},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(CallContextCrypto::newCrypto(c.key, c.encryptIv, c.decryptIv), nullptr);
        // Not even a failure shows the key material, in hex or otherwise.
        const QString lines = log.lines().join('\n');
        EXPECT_TRUE(lines.contains("newCrypto")) << lines.toStdString();
        for (const QByteArray& secret : {c.key, c.encryptIv, c.decryptIv}) {
            // Any text contains the empty string, so an empty secret would fail both checks below.
            if (secret.isEmpty())
                continue;
            EXPECT_FALSE(lines.contains(QString::fromLatin1(secret.toHex().left(8)), Qt::CaseInsensitive));
            // Bytes counted up from 0x40 read as "@ABC...", so mid(1, 3) looks for "ABC", the raw
            // form of a secret.
            EXPECT_FALSE(lines.contains(QString::fromLatin1(secret.mid(1, 3)))) << lines.toStdString();
        }
    }
    EXPECT_NE(CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv), nullptr);
}

TEST(CallContextCryptoTest, OneRunningChainPerDirection)
{
    auto client = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    // The IVs are swapped: what the client encrypts with, the server decrypts with.
    auto server = CallContextCrypto::newCrypto(kKey, kServerIv, kClientIv);
    ASSERT_TRUE(client && server);
    const QByteArray first = paddedRecord(0x0815, QByteArray());
    const QByteArray second = paddedRecord(0x4011, QByteArray("0123456789abcdefghij"));

    QByteArray c1, c2;
    ASSERT_TRUE(client->encrypt(first, c1));
    ASSERT_TRUE(client->encrypt(second, c2));
    // Equal only if the second call went on from the last cipher block of the first, 16 bytes and
    // then 32.
    EXPECT_EQ(c1 + c2, cbc(true, kKey, kClientIv, first + second));

    QByteArray p1, p2;
    ASSERT_TRUE(server->decrypt(c1, p1));
    ASSERT_TRUE(server->decrypt(c2, p2));
    EXPECT_EQ(p1, first);
    EXPECT_EQ(p2, second);

    // A fresh context starts from the IV again and misses the chain.
    auto fresh = CallContextCrypto::newCrypto(kKey, kServerIv, kClientIv);
    QByteArray wrong;
    ASSERT_TRUE(fresh->decrypt(c2, wrong));
    // In CBC the IV touches the first block only. Later blocks depend on the cipher block before
    // them, which c2 contains, so they come out right.
    EXPECT_NE(wrong.left(16), second.left(16));
    EXPECT_EQ(wrong.mid(16), second.mid(16));

    // The other direction has a chain of its own.
    QByteArray reply;
    // The server has decrypted two records by now, yet its first encryption still starts from its
    // own IV.
    ASSERT_TRUE(server->encrypt(first, reply));
    EXPECT_EQ(reply, cbc(true, kKey, kServerIv, first));
}

TEST(CallContextCryptoTest, RefusesInputThatIsNotWholeBlocks)
{
    auto crypto = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    for (int size : {1, 15, 17, 20, 31}) {
        LogCapture log("c.calls.ap", QtCriticalMsg);
        QByteArray output("kept");
        EXPECT_FALSE(crypto->encrypt(QByteArray(size, 'x'), output)) << size;
        EXPECT_FALSE(crypto->decrypt(QByteArray(size, 'x'), output)) << size;
        EXPECT_EQ(output, QByteArray("kept"));
        EXPECT_EQ(log.lines(), QStringList({"encrypt Input data block alignment mismatch!",
                                            "decrypt Input data block alignment mismatch!"}));
    }
    QByteArray output("kept");
    // Empty input is zero whole blocks: it succeeds and leaves the output alone.
    EXPECT_TRUE(crypto->encrypt(QByteArray(), output));
    EXPECT_TRUE(crypto->decrypt(QByteArray(), output));
    EXPECT_EQ(output, QByteArray("kept"));

    // A refused input leaves the chain where it was.
    QByteArray block;
    ASSERT_TRUE(crypto->encrypt(QByteArray(16, 'a'), block));
    EXPECT_EQ(block, cbc(true, kKey, kClientIv, QByteArray(16, 'a')));
}
