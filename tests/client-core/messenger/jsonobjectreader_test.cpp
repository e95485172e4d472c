#include "messenger/jsonobjectreader.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstring>
#include <random>

using Messenger::readJsonObject;

namespace {

// What Qt's parser makes of a document: its object, or nothing when it
// refuses the document or the root is no object.
std::optional<QJsonObject> qtJsonObject(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The compact text of a result: what every reader of these documents sees
// (numbers as doubles, keys sorted).
QByteArray jsonObjectReaderText(const std::optional<QJsonObject>& object)
{
    return object ? QJsonDocument(*object).toJson(QJsonDocument::Compact) : QByteArray("(refused)");
}

// Documents on which Qt's parser does not leak: no key repeats after an
// array or object value.
const char* const kJsonObjectReaderCases[] = {
    "{}",
    " \t\r\n{ } \n",
    "\xEF\xBB\xBF{\"bom\":1}",
    "{\"a\":1,\"a\":2}",
    "{\"a\":\"x\",\"a\":[1,{\"b\":null}]}",
    "{\"i\":9223372036854775807,\"n\":-9223372036854775808,\"u\":9223372036854775808,\"f\":1.0,\"e\":1E2,"
    "\"z\":-0,\"small\":5e-324,\"p\":0.1}",
    "{\"s\":\"caf\xC3\xA9 \\u00e9 \\ud83d\\ude00 \\\" \\\\ \\/ \\b\\f\\n\\r\\t\",\"nul\":\"x\\u0000y\",\"\":true}",
    "{\"deep\":[[[[{\"x\":[false,null,{}]}]]]]}",
    "{\"b\":true,\"f\":false,\"n\":null,\"arr\":[]}",
    // Refused by both.
    "",
    "1",
    "\"text\"",
    "null",
    "[1,2]",
    "{",
    "{} x",
    "{\"a\":1,}",
    "[1,]",
    "{\"a\":01}",
    "{\"a\":NaN}",
    "{\"a\":1e400}",
    "{\"a\":1e-400,\"b\":-1e-400,\"c\":2.2250738585072011e-308,\"d\":1.7976931348623157e308}",
    "{\"a\":\"\xFF\"}",
    "{\"a\":\"\xC0\x80\"}",
    "{\"a\":\"\xED\xA0\x80\"}",
    "{'a':1}",
    "{\"a\" 1}",
    "{\"a\":tru}",
    "{\"a\":\"unterminated}",
};

// Malformed documents Qt's parser tolerates.
const char* const kJsonObjectReaderQtOnlyCases[] = {
    "{\"a\":\"\x01\"}",
    "{\"a\":\"\\q\"}",
    "{\"a\":.5}",
    "{\"a\":\"\\ud800\"}",
};

}  // namespace

TEST(JsonObjectReaderTest, SameResultsAsQtsParser)
{
    for (const char* text : kJsonObjectReaderCases) {
        const QByteArray json(text);
        EXPECT_EQ(jsonObjectReaderText(readJsonObject(json)), jsonObjectReaderText(qtJsonObject(json))) << text;
    }
    for (const char* text : kJsonObjectReaderQtOnlyCases) {
        EXPECT_TRUE(qtJsonObject(text)) << text;
        EXPECT_FALSE(readJsonObject(text)) << text;
    }
    // A NUL inside the input.
    const QByteArray withNul("{}\0{}", 5);
    EXPECT_FALSE(qtJsonObject(withNul));
    EXPECT_FALSE(readJsonObject(withNul));
}

TEST(JsonObjectReaderTest, RepeatedKeysKeepTheLastValue)
{
    const std::optional<QJsonObject> object = readJsonObject("{\"a\":0,\"b\":[1],\"b\":0,\"c\":{\"d\":1},\"c\":\"e\"}");
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (QJsonObject{{"a", 0}, {"b", 0}, {"c", "e"}}));
    EXPECT_EQ(jsonObjectReaderText(object), QByteArray("{\"a\":0,\"b\":0,\"c\":\"e\"}"));
}

TEST(JsonObjectReaderTest, NumbersReadAsQtReadsThem)
{
    const std::optional<QJsonObject> object = readJsonObject(
        "{\"i\":2147483647,\"f\":1.0,\"h\":0.5,\"min\":-9223372036854775808,\"big\":18446744073709551615}");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value("i").toInt(0), 2147483647);
    EXPECT_EQ(object->value("f").toInt(0), 1);
    EXPECT_EQ(object->value("h").toInt(7), 7);
    EXPECT_EQ(object->value("h").toDouble(), 0.5);
    EXPECT_EQ(object->value("min").toDouble(), -9223372036854775808.0);
    EXPECT_EQ(object->value("big").toDouble(), 18446744073709551615.0);
    for (const char* key : {"i", "f", "h", "min", "big"})
        EXPECT_TRUE(object->value(key).isDouble()) << key;
}

TEST(JsonObjectReaderTest, NestingBeyondQtsLimitIsRefused)
{
    const auto nested = [](int depth) {
        return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(readJsonObject(nested(1024)));
    EXPECT_EQ(jsonObjectReaderText(readJsonObject(nested(1024))), jsonObjectReaderText(qtJsonObject(nested(1024))));
    EXPECT_FALSE(readJsonObject(nested(1025)));
    EXPECT_FALSE(qtJsonObject(nested(1025)));
    // Far deeper input costs no call stack.
    EXPECT_FALSE(readJsonObject(nested(1000000)));
}

// Mutated documents with fixed seeds: what the reader accepts Qt reads the
// same, and what Qt refuses the reader refuses. Where a key may repeat (on
// which Qt leaks) Qt is not asked.
TEST(JsonObjectReaderTest, MutatedDocumentsMatchQt)
{
    const QByteArray seeds[] = {
        "{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"},{\"begin\":5,\"end\":9,\"mention\":{\"contactHash\":"
        "\"ab01\"},\"type\":\"Mention\"}],\"version\":1}",
        "{\"timeout\":8,\"name\":\"x\\u00e9\",\"list\":[1,2.5,true,null],\"o\":{\"k\":\"v\"}}",
    };
    const char alphabet[] = "{}[]\":,0123456789.eE-+ \\utrflnas\xC3\xA9";
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        for (const QByteArray& seed : seeds) {
            for (int round = 0; round < 400; ++round) {
                QByteArray json = seed;
                for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
                    const int at = int(random() % unsigned(json.size()));
                    const char c = alphabet[random() % (sizeof(alphabet) - 1)];
                    switch (random() % 3) {
                    case 0: json[at] = c; break;
                    case 1: json.insert(at, c); break;
                    default: json.remove(at, 1); break;
                    }
                }
                const std::optional<QJsonObject> ours = readJsonObject(json);
                if (json.count("\"") != seed.count("\""))
                    continue;
                const std::optional<QJsonObject> qt = qtJsonObject(json);
                if (ours || !qt) {
                    EXPECT_EQ(jsonObjectReaderText(ours), jsonObjectReaderText(qt)) << json.constData();
                }
            }
        }
    }
}
