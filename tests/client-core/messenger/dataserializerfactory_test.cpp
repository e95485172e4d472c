/*
 * Checks that MIME texts and the integer types 0, 1 and 2 map to each other, and that the
 * serializer and deserializer factories build back ends reporting the type they were asked for.
 * Outside those types the lookups answer with -1, an empty text or a null pointer.
 */
#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"

#include <gtest/gtest.h>

using Messenger::DataDeserializer;
using Messenger::DataSerializer;

TEST(DataSerializerFactoryTest, MimeTypesNameTheTypesExactly)
{
    struct Case {
        const char* mimeType;
        int type;
    };
    const Case cases[] = {
        {"application/vnd-binary-stream", 0},
        {"application/json+stream", 1},
        {"application/json", 2},
        {"application/json; charset=utf-8", -1},
        {"Application/JSON", -1},
        {"application/json ", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataSerializer::typeFromMimeType(c.mimeType), c.type) << c.mimeType;
        // Types 0 to 2 map back to their text: "application/json" gives 2, and 2 gives it again. A
        // charset parameter, other letter case or a trailing blank yields -1, which has no text.
        if (c.type >= 0) {
            EXPECT_EQ(DataSerializer::mimeType(c.type), QByteArray(c.mimeType));
        }
    }
    EXPECT_TRUE(DataSerializer::mimeType(5).isEmpty());
    EXPECT_TRUE(DataSerializer::mimeType(-1).isEmpty());
}

TEST(DataSerializerFactoryTest, CreatesBackEndsByType)
{
    EXPECT_EQ(DataSerializer::create(-1), nullptr);
    EXPECT_EQ(DataSerializer::create(3), nullptr);
    EXPECT_EQ(DataDeserializer::create(3), nullptr);
    EXPECT_EQ(DataDeserializer::create(-1), nullptr);
    for (int type : {0, 1, 2}) {
        const auto serializer = DataSerializer::create(type);
        ASSERT_NE(serializer, nullptr);
        EXPECT_EQ(serializer->type(), type);
        const auto deserializer = DataDeserializer::create(type);
        ASSERT_NE(deserializer, nullptr);
        EXPECT_EQ(deserializer->type(), type);
    }
}
