/*
 * Checks the text form of a call record in both directions. Text written by toText() is unpacked
 * with the callservicebytes helpers and compared field by field, while texts built by those
 * helpers go through read() and readCallId(). The two readers differ in how much they demand:
 * readCallId() still answers when only the data part is bad, and read() needs the whole record.
 * The later tests feed repeated keys and random edits, looking at memory use and at whether
 * accepted texts survive being written and read again.
 */
#include "core/controllers/callcontroller/callservicemessage.h"

#include "support/callservicemessagebytes.h"

#include <QRandomGenerator>

#include <malloc.h>

#include <gtest/gtest.h>

namespace {

using CoreApi::CallServiceMessage;

// The odd milliseconds make a loss of precision visible: 15:09:26.535 is 54,566,535 ms into the
// day, which a format keeping whole seconds could not return.
const QDateTime kCallTime = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26, 535), Qt::UTC);

TEST(CallServiceMessageTest, TheTextReadsAsTheFormatLaysItOut)
{
    CallServiceMessage message;
    message.callId = QStringLiteral("1f2e3d");
    // Handing over local time makes the writer convert, since the expected day and milliseconds
    // below are the UTC ones. On a machine set to UTC the two coincide.
    message.dateTime = kCallTime.toLocalTime();
    message.duration = 61000;
    message.callResult = 1;

    const QString text = message.toText();
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    const callservicebytes::Decoded decoded = callservicebytes::decode(text);
    ASSERT_TRUE(decoded.ok) << text.toStdString();
    EXPECT_EQ(decoded.id, QStringLiteral("1f2e3d"));
    EXPECT_EQ(decoded.julianDay, kCallTime.date().toJulianDay());
    EXPECT_EQ(decoded.msecsOfDay, quint32(kCallTime.time().msecsSinceStartOfDay()));
    EXPECT_EQ(decoded.duration, 61000);
    EXPECT_EQ(decoded.callResult, 1);
}

TEST(CallServiceMessageTest, ATextWrittenFromTheFormatIsRead)
{
    // Sixteen digits is the longest id accepted here; the table in the next test has 17 refused.
    const QString text =
        callservicebytes::text(QStringLiteral("ABCDEF0123456789"), callservicebytes::utcBlock(kCallTime, 0, 2));
    const auto message = CallServiceMessage::read(text);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->callId, QStringLiteral("ABCDEF0123456789"));
    EXPECT_EQ(message->dateTime.toMSecsSinceEpoch(), kCallTime.toMSecsSinceEpoch());
    EXPECT_EQ(message->duration, 0);
    EXPECT_EQ(message->callResult, 2);
    EXPECT_EQ(CallServiceMessage::readCallId(text), QStringLiteral("ABCDEF0123456789"));
}

TEST(CallServiceMessageTest, AnythingButThatFormIsRefused)
{
    // One good block serves the rows below, so each spoils a single thing. The invalid date row
    // swaps the first eight bytes for eight others, which keeps the length right and leaves only
    // the date at fault.
    const QByteArray block = callservicebytes::utcBlock(kCallTime, 5, 3);
    // JSON allows trailing spaces, so the padded text still parses and only its size can get it
    // refused.
    const QString padding(CallServiceMessage::kMaxTextBytes, QLatin1Char(' '));
    const struct {
        const char* name;
        QString text;
        // Whether readCallId() still finds the id in a text that read() refuses. It does once the
        // id itself is well formed, whatever is wrong with the data.
        bool idReads;
    } rows[] = {
        {"not JSON", QStringLiteral("call 12"), false},
        {"an array", QStringLiteral("[\"12\"]"), false},
        {"no id", QStringLiteral("{\"data\":\"AAAA\"}"), false},
        {"a numeric id", QStringLiteral("{\"id\":12,\"data\":\"AAAA\"}"), false},
        {"an empty id", callservicebytes::text(QString(), block), false},
        {"17 digits", callservicebytes::text(QStringLiteral("12345678901234567"), block), false},
        {"not hexadecimal", callservicebytes::text(QStringLiteral("12g4"), block), false},
        {"over the size limit", callservicebytes::text(QStringLiteral("12"), block) + padding, false},
        {"no data", QStringLiteral("{\"id\":\"12\"}"), true},
        {"data not Base64", QStringLiteral("{\"id\":\"12\",\"data\":\"*not base64*\"}"), true},
        {"a short block", callservicebytes::text(QStringLiteral("12"), block.left(block.size() - 1)), true},
        {"a long block", callservicebytes::text(QStringLiteral("12"), block + QByteArray(1, '\0')), true},
        {"an invalid date", callservicebytes::text(QStringLiteral("12"), QByteArray("\x80", 1) + QByteArray(7, '\0') + block.mid(8)),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(CallServiceMessage::read(row.text));
        EXPECT_EQ(bool(CallServiceMessage::readCallId(row.text)), row.idReads);
    }
}

// The text comes from another user, who may repeat a key as often as he
// likes: the last value counts, and the values it replaced are freed (Qt's
// own parser keeps them, a few hundred bytes a read, for every message shown).
TEST(CallServiceMessageTest, RepeatedKeysKeepTheLastValueAndLeaveNothingBehind)
{
    const QString valid = callservicebytes::text(QStringLiteral("1f2e3d"), callservicebytes::utcBlock(kCallTime, 61000, 1));
    QString text = valid;
    // Position 1 is just behind the opening brace, so the extra keys come before the real ones and
    // must lose to them. They hold nested objects and arrays, which have the wrong type and also
    // own memory of their own to free.
    text.insert(1, QStringLiteral("\"id\":{\"a\":[1,2,{\"b\":\"c\"}]},\"data\":[\"AAAA\",{\"x\":1}],\"id\":[\"ff\"],"));
    const auto message = CallServiceMessage::read(text);
    ASSERT_TRUE(message) << text.toStdString();
    EXPECT_EQ(message->callId, QStringLiteral("1f2e3d"));
    EXPECT_EQ(message->duration, 61000);
    EXPECT_EQ(message->callResult, 1);
    EXPECT_EQ(CallServiceMessage::readCallId(text).value_or(QString()), QStringLiteral("1f2e3d"));

    // Outside a sanitizer the allocator's count of bytes in use shows it;
    // under one, its leak check does.
    const auto inUse = [] { return qint64(mallinfo2().uordblks); };
    // Taken after the reads above, so that anything allocated once on first use is not counted.
    // The loop makes 4000 reads, and 64 KiB over those is about 16 bytes each, far below what
    // keeping the replaced values would cost.
    const qint64 before = inUse();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(CallServiceMessage::read(text));
        ASSERT_TRUE(CallServiceMessage::readCallId(text));
    }
    EXPECT_LT(inUse() - before, 64 * 1024);
}

// Bounded and seeded: mutated texts never crash the reader, and what it
// accepts writes back to a text it reads the same way.
TEST(CallServiceMessageTest, MutatedTextsAreReadSafely)
{
    // The fixed seed gives the same edits on every run, so a failing round can be repeated.
    QRandomGenerator random(152);
    const QByteArray valid =
        callservicebytes::text(QStringLiteral("a1b2c3"), callservicebytes::utcBlock(kCallTime, 1234, 0)).toUtf8();
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = valid;
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits; ++e) {
            // bounded() needs a non-empty range. Four edits remove at most 16 bytes in all, and
            // the starting text is longer than that.
            const int at = int(random.bounded(bytes.size()));
            switch (random.bounded(3)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                bytes.remove(at, 1 + int(random.bounded(4)));
                break;
            default:
                bytes.insert(at, char(random.bounded(256)));
                break;
            }
        }
        // Edits can break the UTF-8; fromUtf8() puts replacement characters there, so the reader
        // still gets a proper QString.
        const auto message = CallServiceMessage::read(QString::fromUtf8(bytes));
        if (!message)
            continue;
        ++accepted;
        // The edited text may differ from what toText() writes, for instance in spacing, so fields
        // are compared and not the texts.
        const auto again = CallServiceMessage::read(message->toText());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->callId, message->callId);
        EXPECT_EQ(again->dateTime.toMSecsSinceEpoch(), message->dateTime.toMSecsSinceEpoch());
        EXPECT_EQ(again->duration, message->duration);
        EXPECT_EQ(again->callResult, message->callResult);
    }
    EXPECT_LT(accepted, 3000);
}

}  // namespace
