/*
 * Checks the framing of one text message: a four-byte big-endian length, then that many bytes of
 * UTF-8, at most 8192. Encoding is compared with literal bytes, while decoding gets frames built
 * here by hand, so an error common to both directions cannot cancel out. Decoding must tell a
 * frame that more bytes could finish (Incomplete) from one they cannot mend (Invalid), and must
 * leave the output string alone unless it is Complete.
 */
#include <gmock/gmock.h>

#include "app/instanceframe.h"

#include <QtEndian>

#include <random>

namespace {

using Status = InstanceFrame::Status;

// Sets no size limit, unlike encode, so a test can build frames that decode has to refuse.
QByteArray frameBytes(const QByteArray& payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

TEST(InstanceFrameTest, EncodesTheBigEndianLengthThenUtf8)
{
    // The explicit size keeps the NUL bytes of the length: 16 letters give 0x10, and 4 + 16 = 20.
    EXPECT_EQ(InstanceFrame::encode(QStringLiteral("request-activate")),
              QByteArray("\x00\x00\x00\x10request-activate", 20));
    EXPECT_EQ(InstanceFrame::encode(QStringLiteral("ü")), QByteArray("\x00\x00\x00\x02\xc3\xbc", 6));
    EXPECT_EQ(InstanceFrame::encode(QString()), QByteArray("\x00\x00\x00\x00", 4));
    EXPECT_EQ(InstanceFrame::encode(QString(8192, 'a')).size(), 8196);
    // Empty marks the refusal unambiguously, as even empty text encodes to four bytes.
    EXPECT_TRUE(InstanceFrame::encode(QString(8193, 'a')).isEmpty());
    // The limit is on UTF-8 bytes, not characters.
    EXPECT_TRUE(InstanceFrame::encode(QString(4097, QChar(0xfc))).isEmpty());
}

// Bounded random inputs with a fixed seed: whole frames of random text come
// back unchanged, every cut of one is incomplete, and arbitrary bytes are
// complete only when they are exactly one frame of valid UTF-8.
TEST(InstanceFrameTest, RandomFramesAndBytesDecodeAsTheirFormSays)
{
    std::mt19937 random(20261217);
    auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = number(0, round % 10 == 0 ? 2700 : 60);
        for (int i = 0; i < length; ++i) {
            const int kind = number(0, 3);
            // The kinds take one to four UTF-8 bytes; the third stops at 0xd7ff because a lone
            // surrogate has no UTF-8 form and would not come back unchanged.
            const char32_t code = kind == 0 ? char32_t(number(0x20, 0x7e))
                                  : kind == 1 ? char32_t(number(0xa0, 0x7ff))
                                  : kind == 2 ? char32_t(number(0x800, 0xd7ff))
                                              : char32_t(number(0x10000, 0x10ffff));
            text += QString::fromUcs4(&code, 1);
        }
        const QByteArray payload = text.toUtf8();
        const QByteArray frame = frameBytes(payload);
        QString decoded;
        if (payload.size() > 8192) {
            EXPECT_EQ(InstanceFrame::decode(frame, &decoded), Status::Invalid);
            continue;
        }
        ASSERT_EQ(InstanceFrame::decode(frame, &decoded), Status::Complete) << round;
        EXPECT_EQ(decoded, text);
        // The cut drops at least one byte and may fall inside the length itself.
        EXPECT_EQ(InstanceFrame::decode(frame.left(number(0, frame.size() - 1)), &decoded), Status::Incomplete);
        EXPECT_EQ(InstanceFrame::decode(frame + char(number(0, 255)), &decoded), Status::Invalid);
    }

    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(number(0, 40), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(number(0, 255));
        // Mostly a plausible length, so that the payload is what is judged.
        if (bytes.size() >= 4 && number(0, 3) != 0)
            qToBigEndian<quint32>(quint32(bytes.size() - 4 + number(-1, 1)), bytes.data());
        QString decoded = QStringLiteral("unchanged");
        const char* reason = nullptr;
        const Status status = InstanceFrame::decode(bytes, &decoded, &reason);

        const quint32 announced = bytes.size() >= 4 ? qFromBigEndian<quint32>(bytes.constData()) : 0;
        const QByteArray payload = bytes.mid(4);
        // An announced length above 8192 is Invalid even while bytes are missing. Four bytes with
        // the offset -1 wrap to 0xffffffff and so go to the next branch.
        if (bytes.size() < 4 || (announced <= 8192 && quint32(payload.size()) < announced)) {
            EXPECT_EQ(status, Status::Incomplete);
        } else if (announced > 8192 || quint32(payload.size()) > announced
                   || QString::fromUtf8(payload).toUtf8() != payload) {
            // Malformed UTF-8 is replaced when read, so writing it back gives different bytes.
            EXPECT_EQ(status, Status::Invalid);
            EXPECT_NE(reason, nullptr);
        } else {
            EXPECT_EQ(status, Status::Complete);
            EXPECT_EQ(decoded.toUtf8(), payload);
        }
        if (status != Status::Complete) {
            EXPECT_EQ(decoded, QStringLiteral("unchanged"));
        }
    }
}

TEST(InstanceFrameTest, InvalidUtf8IsRefused)
{
    // In order: a lead byte without its continuation, a byte UTF-8 never uses, an encoded
    // surrogate, an overlong slash, and a character cut short in a frame that is itself whole.
    const QByteArray cases[] = {"\xc3\x28", "\xff", "\xed\xa0\x80", "\xc0\xaf", "abc\xe2\x82"};
    for (const QByteArray& payload : cases) {
        QString decoded;
        EXPECT_EQ(InstanceFrame::decode(frameBytes(payload), &decoded), Status::Invalid) << payload.toHex().constData();
    }
}

}  // namespace
