/*
 * Checks that readSignedPreviewData splits a serialized preview into the bytes covered by the
 * signature and the signature itself, the last byte array of the input. signedPreviewBytes builds
 * the input, and also the expected signed bytes, by leaving out that last field. Fixed examples
 * come first, then refused input, then random and damaged bytes for which only the split itself is
 * checked.
 */
#include "core/models/signedpreviewdata.h"

#include <gtest/gtest.h>

#include <QDataStream>

#include <random>

namespace {

// The preview fields in the server's layout, written here byte by byte:
// url, normalized url, title, description, image url, width, height, the
// further number and the scaled image; then the signature fields given.
QByteArray signedPreviewBytes(const QList<QByteArray>& lastFields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pinned, so that the layout does not follow the default of the Qt version in use. Each byte
    // array is written as a 4-byte length followed by its data.
    stream.setVersion(16);
    stream << QByteArray("https://example.com/") << QByteArray("example.com") << QByteArray("Title")
           << QByteArray("Description") << QByteArray("https://example.com/i.png");
    // The four bytes of the width all differ, so a wrong byte order would show in the value read
    // back.
    stream << quint32(0x01020304) << quint32(7) << quint32(9) << QByteArray("image");
    for (const QByteArray& field : lastFields)
        stream << field;
    return bytes;
}

}  // namespace

TEST(SignedPreviewDataTest, TheSignatureIsTheLastByteArray)
{
    const QByteArray fields = signedPreviewBytes({});
    CoreApi::SignedPreviewData read;
    ASSERT_TRUE(CoreApi::readSignedPreviewData(signedPreviewBytes({"sig"}), read));
    EXPECT_EQ(read.signature, QByteArray("sig"));
    EXPECT_EQ(read.preview.sign, QByteArray("sig"));
    EXPECT_EQ(read.signedBytes, fields);
    EXPECT_EQ(read.preview.url, QStringLiteral("https://example.com/"));
    EXPECT_EQ(read.preview.imageUrl, QStringLiteral("https://example.com/i.png"));
    EXPECT_EQ(read.preview.description, QStringLiteral("Description"));
    EXPECT_EQ(read.preview.imageWidth, 0x01020304u);
    EXPECT_EQ(read.preview.scaledImage, QByteArray("image"));
    // Reading fills in the fields and the signature but does not mark the preview as valid.
    EXPECT_FALSE(read.preview.valid);

    // One more byte array after a complete record: that one is the signature.
    const QByteArray trailing = signedPreviewBytes({"inner", "outer"});
    ASSERT_TRUE(CoreApi::readSignedPreviewData(trailing, read));
    EXPECT_EQ(read.signature, QByteArray("outer"));
    EXPECT_EQ(read.preview.sign, QByteArray("outer"));
    EXPECT_EQ(read.signedBytes, signedPreviewBytes({"inner"}));

    // A null signature field is the length 0xFFFFFFFF alone.
    ASSERT_TRUE(CoreApi::readSignedPreviewData(signedPreviewBytes({QByteArray()}), read));
    EXPECT_TRUE(read.signature.isEmpty());
    EXPECT_EQ(read.signedBytes, fields);
}

TEST(SignedPreviewDataTest, IncompleteDataIsRefusedAndLeavesTheResultAlone)
{
    const QByteArray whole = signedPreviewBytes({"inner", "outer"});
    // In order: no data, no signature field, "outer" short of its last byte, "inner" with 3 of its
    // 5 bytes, one stray byte too short to be a length, and three byte arrays where at most two
    // may follow the image.
    const QByteArray cases[] = {
        QByteArray(),
        signedPreviewBytes({}),
        whole.left(whole.size() - 1),
        signedPreviewBytes({"inner"}).left(signedPreviewBytes({"inner"}).size() - 2),
        whole + QByteArray(1, '\0'),
        signedPreviewBytes({"a", "b", "c"}),
    };
    for (const QByteArray& bytes : cases) {
        CoreApi::SignedPreviewData read;
        // A marker that a partly successful read would overwrite.
        read.signature = "untouched";
        EXPECT_FALSE(CoreApi::readSignedPreviewData(bytes, read)) << bytes.toHex().toStdString();
        EXPECT_EQ(read.signature, QByteArray("untouched"));
        EXPECT_TRUE(read.signedBytes.isEmpty());
    }
}

// Outside bytes: random data and damaged previews never read past what they
// hold, and whatever is accepted splits into the signed bytes and exactly one
// byte-array field after them.
TEST(SignedPreviewDataTest, RandomAndDamagedDataSplitConsistently)
{
    const QByteArray samples[] = {signedPreviewBytes({"signature"}), signedPreviewBytes({"inner", "outer"})};
    // Fixed seeds make a failure repeatable from the seed and round it prints, given the same
    // standard library.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes;
            switch (round % 3) {
            case 0: {
                const int length = std::uniform_int_distribution<int>(0, 160)(random);
                for (int i = 0; i < length; ++i)
                    bytes.append(char(byte(random)));
                break;
            }
            case 1: {
                // Round 1 damages the second sample and round 4 the first, so both take their
                // turn.
                bytes = samples[round % 2];
                const int flips = std::uniform_int_distribution<int>(1, 4)(random);
                for (int i = 0; i < flips; ++i)
                    bytes[std::uniform_int_distribution<int>(0, bytes.size() - 1)(random)] = char(byte(random));
                break;
            }
            default: {
                bytes = samples[round % 2];
                // The full size is a possible length too, which leaves the sample whole and so
                // accepted.
                bytes.truncate(std::uniform_int_distribution<int>(0, bytes.size())(random));
                break;
            }
            }
            CoreApi::SignedPreviewData read;
            if (!CoreApi::readSignedPreviewData(bytes, read))
                continue;
            ASSERT_TRUE(bytes.startsWith(read.signedBytes)) << "seed " << seed << " round " << round;
            // The 4 is the length in front of the signature: "signature" has 9 bytes, so 13 follow
            // the signed ones. A null signature has a length field as well and fits the same sum.
            ASSERT_EQ(bytes.size(), read.signedBytes.size() + 4 + read.signature.size())
                << "seed " << seed << " round " << round;
            ASSERT_EQ(read.preview.sign, read.signature);
        }
    }
}
