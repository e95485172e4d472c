/*
 * Checks the text and binary forms of ServiceMessageId, a pair of 64-bit numbers t and c. Parsing
 * and formatting are tested against each other and against fixed texts, and the binary form is
 * written and read back through the data stream classes. Failed parses must leave the output
 * alone, and the buffer behind toString() must not be shared between threads.
 */
#include "messenger/qdatastreamdeserializer.h"
#include "messenger/qdatastreamserializer.h"
#include "messenger/servicemessageid.h"
#include "messenger/valueserialization.h"

#include <gtest/gtest.h>

#include <thread>

using Messenger::ServiceMessageId;
using Messenger::parseServiceMessageId;

TEST(ServiceMessageIdTest, DefaultTextRoundTrips)
{
    const ServiceMessageId id;
    EXPECT_EQ(id.t, 0x1000000000000000ull);
    EXPECT_EQ(id.c, 0u);
    EXPECT_STREQ(id.toString(), "00000000-0000-1000-0000-000000000000");
    EXPECT_EQ(ServiceMessageId(QByteArray("00000000-0000-1000-0000-000000000000")), id);
}

TEST(ServiceMessageIdTest, TextFollowsTheUuidByteLayout)
{
    // t: low 32 bits first, then the middle 16, then the top 16; c as is.
    const ServiceMessageId id(0x1DEF89AB01234567ull, 0x8899AABBCCDDEEFFull);
    // The low half of t, 01234567, comes first, then 89ab, then 1def from the top.
    EXPECT_STREQ(id.toString(), "01234567-89ab-1def-8899-aabbccddeeff");
    const ServiceMessageId upper(QByteArray("01234567-89AB-1DEF-8899-AABBCCDDEEFF"));
    EXPECT_EQ(upper, id);
    EXPECT_STREQ(upper.toString(), "01234567-89ab-1def-8899-aabbccddeeff");
}

TEST(ServiceMessageIdTest, ParsingAcceptsAndRejectsByTheRules)
{
    struct Case {
        const char* text;
        bool parses;
    };
    const Case cases[] = {
        {"01234567-89ab-1def-8899-aabbccddeeff", true},
        // 32 digits and four trailing characters that are never examined.
        {"0123456789ab1def8899aabbccddeeffxyz!", true},
        {"01234567-89ab-1def-8899-aabbccddeef", false},    // 35
        {"01234567-89ab-1def-8899-aabbccddeeff0", false},  // 37
        {"01234567--9ab-1def-8899-aabbccddeeff", false},   // "--": the second dash is a digit
        {"01234567-89ab-1def-8899-aabbccddeefg", false},
        {"------------------------------------", false},
        {"0-1-2-3-4-5-6-7-8-9-a-b-c-d-e-f-0-1-", false},    // the last pair runs past the end
    };
    for (const Case& c : cases) {
        // A start value that differs from the default shows whether a failed parse wrote to its
        // output.
        ServiceMessageId id(7, 9);
        EXPECT_EQ(parseServiceMessageId(c.text, int(qstrlen(c.text)), id), c.parses) << c.text;
        if (!c.parses) {
            EXPECT_EQ(id, ServiceMessageId(7, 9)) << "output changed for " << c.text;
        }
    }
    ServiceMessageId id(7, 9);
    EXPECT_FALSE(parseServiceMessageId(nullptr, 36, id));
    // The constructor cannot report failure, so bad text yields the default id.
    EXPECT_EQ(ServiceMessageId(QByteArray("not an id")), ServiceMessageId());
}

TEST(ServiceMessageIdTest, TextBufferBelongsToTheCallingThread)
{
    // The pointer refers to a buffer that the other thread's toString() call would overwrite if
    // the two shared it.
    const char* mine = ServiceMessageId(1, 2).toString();
    std::thread other([] { ServiceMessageId(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull).toString(); });
    other.join();
    EXPECT_STREQ(mine, "00000001-0000-0000-0000-000000000002");
}

TEST(ServiceMessageIdTest, RecordFormIsTThenC)
{
    Messenger::QDataStreamSerializer serializer;
    serializer.reset();
    ASSERT_TRUE(Messenger::writeServiceMessageId(serializer, "id", ServiceMessageId(1, 2)));
    const QByteArray bytes = serializer.toByteArray();
    // fromHex skips the spaces. The 18 bytes are an opening brace, t and c with the highest byte
    // first, and a closing brace.
    EXPECT_EQ(bytes, QByteArray::fromHex("7B 0000000000000001 0000000000000002 7D"));
    Messenger::QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(bytes.constData(), bytes.size()));
    ServiceMessageId id;
    ASSERT_TRUE(Messenger::readServiceMessageId(reader, "id", id));
    EXPECT_EQ(id, ServiceMessageId(1, 2));
}
