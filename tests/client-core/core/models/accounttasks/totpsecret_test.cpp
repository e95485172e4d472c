/*
 * Checks the Base32 encoder, the secret generator and the provisioning URI builder as plain
 * functions with no shared fixture. The encoder is held against fixed texts and against a second
 * encoder written here, which works on whole 40-bit blocks. Generated secrets are judged by
 * length, alphabet and difference from each other, since their value cannot be predicted.
 */
#include "core/models/accounttasks/totpsecret.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSet>

namespace {

// RFC 4648 Base32 written out for the test, padding removed.
QByteArray referenceTotpBase32(const QByteArray& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray text;
    for (int block = 0; block < bytes.size(); block += 5) {
        quint64 value = 0;
        // The last block may hold fewer than five bytes; the loop below fills the gap with zero
        // bits, so the first byte stays in the top eight bits of the 40.
        const int n = qMin(5, bytes.size() - block);
        for (int i = 0; i < 5; ++i)
            value = (value << 8) | (i < n ? quint8(bytes[block + i]) : 0);
        // Indexed by the number of real bytes in the block: one byte is 8 bits and needs 2
        // characters, four bytes are 32 bits and need 7.
        static const int charsFor[] = {0, 2, 4, 5, 7, 8};
        QByteArray group;
        for (int i = 0; i < 8; ++i)
            group.append(alphabet[(value >> (35 - 5 * i)) & 31]);
        text += group.left(charsFor[n]) + QByteArray(8 - charsFor[n], '=');
    }
    return text.replace("=", "");
}

TEST(TotpSecretTest, Base32MatchesTheKnownTextsAndAnIndependentEncoder)
{
    EXPECT_EQ(encodeTotpBase32(QByteArray(16, '\0')), QByteArray(26, 'A'));
    // 128 bits make 25 full groups and 3 bits over; 111 padded to 11100 is 28, which is '4' in the
    // alphabet.
    EXPECT_EQ(encodeTotpBase32(QByteArray(16, '\xff')), QByteArray(25, '7') + "4");
    QByteArray counting;
    for (int i = 0; i < 16; ++i)
        counting.append(char(i));
    EXPECT_EQ(encodeTotpBase32(counting), QByteArray("AAAQEAYEAUDAOCAJBIFQYDIOB4"));
    EXPECT_EQ(encodeTotpBase32(counting), referenceTotpBase32(counting));
    // RFC 4648's own examples, shorter than a secret.
    EXPECT_EQ(encodeTotpBase32("foobar"), QByteArray("MZXW6YTBOI"));
    EXPECT_EQ(encodeTotpBase32("f"), QByteArray("MY"));

    // The fixed seed gives the same 200 inputs on every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(16, '\0');
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        ASSERT_EQ(encodeTotpBase32(bytes), referenceTotpBase32(bytes)) << bytes.toHex().constData();
    }
}

TEST(TotpSecretTest, ASecretIsTwentySixBase32CharactersAndNewEachTime)
{
    QSet<QByteArray> seen;
    for (int i = 0; i < 20; ++i) {
        const QByteArray secret = generateTotpSecret();
        ASSERT_EQ(secret.size(), 26);
        for (const char c : secret)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) << c;
        seen.insert(secret);
    }
    EXPECT_EQ(seen.size(), 20);
}

TEST(TotpSecretTest, TheProvisioningUriCarriesLabelAndIssuerAsTheyAre)
{
    EXPECT_EQ(makeTotpProvisioningUri("JBFHX9CSUMMI2IFV", "alice", "Zorvek"),
              QByteArray("otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV&issuer=Zorvek"));
    EXPECT_EQ(makeTotpProvisioningUri("JBFHX9CSUMMI2IFV", "alice", ""),
              QByteArray("otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV"));
    // The colon, the at sign and the spaces must come through without percent-encoding.
    EXPECT_EQ(makeTotpProvisioningUri("AB", "Zorvek:alice@example.org x", "My Issuer"),
              QByteArray("otpauth://totp/Zorvek:alice@example.org x?secret=AB&issuer=My Issuer"));
}

}  // namespace
