/*
 * Pins down the bytes CallRecordWriter produces for its three forms: the login record, plain
 * records and encrypted ones. Plain forms are compared with literal hex. Encrypted ones are
 * decrypted again with the reference cipher, and since they share one running chain, their order
 * matters.
 */
#include "core/network/calls/callrecordwriter.h"

#include "core/network/calls/callcontextcrypto.h"

#include "callrecordsreference.h"

#include <gtest/gtest.h>

using namespace CallRecordsReference;

TEST(CallRecordWriterTest, LoginIsTwelvePlainBytes)
{
    // Type 0x0801, length 8, then the key with its highest byte first.
    EXPECT_EQ(CallRecordWriter::loginRecord(0x0102030405060708ull),
              QByteArray::fromHex("08010008" "0102030405060708"));
    EXPECT_EQ(CallRecordWriter::loginRecord(0xFFFFFFFFFFFFFFFEull),
              QByteArray::fromHex("08010008" "fffffffffffffffe"));
}

TEST(CallRecordWriterTest, EncryptedRecordsArePaddedAndCountTheirPadding)
{
    // size is the whole record and length the value in its header, which is 4 less because the
    // header doesn't count itself.
    struct Case
    {
        const char* name;
        CallRecordType type;
        QByteArray payload;
        int size;
        int length;
    };
    const QByteArray relogin = be64(0) + be16(40001) + be64(0x1122334455667788ull) + be64(0x99AABBCCDDEEFF00ull);
    // The rows sit on the block limits: 4 + 12 fills 16 bytes, while 4 + 13 = 17 needs 32.
    // Likewise 28 still fits into 32 and 29 needs 48. The relogin payload is 26 bytes, so 2 zeros
    // are added.
    const Case cases[] = {
        {"empty", CallRecordType::KeepAlive, QByteArray(), 16, 12},
        {"12 bytes", CallRecordType::Bye, bytesFrom('a', 12), 16, 12},
        {"13 bytes", CallRecordType::Bye, bytesFrom('a', 13), 32, 28},
        {"relay login with relogin key", CallRecordType::RelayLoginResult, relogin, 32, 28},
        {"28 bytes", CallRecordType::ForceTcp, bytesFrom('a', 28), 32, 28},
        {"29 bytes", CallRecordType::ForceTcp, bytesFrom('a', 29), 48, 44},
    };
    auto crypto = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    QByteArray plainStream;
    QByteArray cipherStream;
    for (const Case& c : cases) {
        QByteArray cipher;
        ASSERT_TRUE(CallRecordWriter::encryptedRecord(c.type, c.payload, *crypto, cipher)) << c.name;
        ASSERT_EQ(cipher.size(), c.size) << c.name;
        cipherStream += cipher;
        // A later record can't be decrypted from the IV by itself, so the stream so far is
        // decrypted and its tail taken.
        const QByteArray plain = cbc(false, kKey, kClientIv, cipherStream).right(c.size);
        EXPECT_EQ(typeOf(plain), quint16(c.type)) << c.name;
        EXPECT_EQ(lengthOf(plain), c.length) << c.name;
        EXPECT_EQ(plain.mid(4, c.payload.size()), c.payload) << c.name;
        EXPECT_EQ(plain.mid(4 + c.payload.size()), QByteArray(c.size - 4 - c.payload.size(), '\0')) << c.name;
        plainStream += plain;
    }
    // One chain over all of them, from the client's IV.
    EXPECT_EQ(cipherStream, cbc(true, kKey, kClientIv, plainStream));
}

TEST(CallRecordWriterTest, PlainRecordsAndTheLengthLimit)
{
    // Plain records get no padding: without a payload just the 4 header bytes remain.
    EXPECT_EQ(CallRecordWriter::plainRecord(CallRecordType::ForceTcp), QByteArray::fromHex("08020000"));
    const QByteArray datagram = bytesFrom(1, 100);
    const QByteArray encapsulated = CallRecordWriter::plainRecord(CallRecordType::EncapsulatedData, datagram);
    EXPECT_EQ(encapsulated, QByteArray::fromHex("08030064") + datagram);

    // 65535 is the most a 16-bit length can hold; one byte more gives an empty array.
    EXPECT_EQ(CallRecordWriter::plainRecord(CallRecordType::EncapsulatedData, QByteArray(65535, 'x')).size(), 65539);
    EXPECT_TRUE(CallRecordWriter::plainRecord(CallRecordType::EncapsulatedData, QByteArray(65536, 'x')).isEmpty());

    auto crypto = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    QByteArray output("kept");
    // 4 + 65532 is whole blocks with the longest length; one more byte is not.
    ASSERT_TRUE(CallRecordWriter::encryptedRecord(CallRecordType::Bye, QByteArray(65532, 'x'), *crypto, output));
    EXPECT_EQ(output.size(), 65536);
    output = "kept";
    // 4 + 65533 = 65537 would be padded to 65552, whose length of 65548 no longer fits 16 bits.
    EXPECT_FALSE(CallRecordWriter::encryptedRecord(CallRecordType::Bye, QByteArray(65533, 'x'), *crypto, output));
    EXPECT_EQ(output, QByteArray("kept"));
}
