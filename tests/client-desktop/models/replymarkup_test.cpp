/*
 * Checks how reply-markup JSON becomes a ReplyMarkup and goes on to the variant map and back, then
 * the defaults of InputFeedback and the in-place clean-up of display names. Parsing is expected to
 * be tolerant: input of the wrong shape gives default values instead of an error. Oversized input
 * is cut down to fixed bounds. The tests share no state and may run in any order.
 */
#include <gmock/gmock.h>

#include "models/inputfeedback.h"
#include "models/replymarkup.h"
#include "repositories/normalizedisplayname.h"

TEST(ReplyMarkup, EmptyAndMalformedBytesGiveTheDefault)
{
    // Two inputs are not JSON at all and two are valid JSON whose top level is not an object; both
    // kinds must end in the same default value.
    for (const QByteArray& json : {QByteArray(), QByteArray("not json"), QByteArray("[1,2]"), QByteArray("3")}) {
        const ReplyMarkup markup = ReplyMarkup::fromJson(json);
        EXPECT_EQ(markup, ReplyMarkup()) << json.toStdString();
        EXPECT_TRUE(markup.buttons.isEmpty());
        EXPECT_EQ(markup.inputMethodHints, 0);
        EXPECT_EQ(markup.flags, 0);
    }
}

TEST(ReplyMarkup, FlagsAloneStillGiveTheFiveKeys)
{
    const ReplyMarkup markup = ReplyMarkup::fromJson(R"({"flags":3})");
    EXPECT_EQ(markup.flags, ReplyMarkup::EnableReply);
    // The 3 in the JSON is the two separate bits together, so EnableReply has to stay equal to
    // their union.
    EXPECT_EQ(markup.flags, ReplyMarkup::EnableInput | ReplyMarkup::EnableSubmit);
    const QVariantMap map = markup.toVariantMap();
    // QVariantMap keeps its keys sorted, which is why the expected list is alphabetical. Parts
    // missing from the JSON still get a key.
    EXPECT_EQ(map.keys(), (QStringList{"buttons", "callbackData", "flags", "inputMethodHints", "placeholderText"}));
    EXPECT_EQ(map.value("flags").toInt(), 3);
    EXPECT_EQ(map.value("inputMethodHints").toInt(), 0);
    EXPECT_EQ(map.value("buttons").type(), QVariant::List);
    EXPECT_TRUE(map.value("buttons").toList().isEmpty());
    EXPECT_EQ(map.value("callbackData").type(), QVariant::ByteArray);
}

TEST(ReplyMarkup, ValueConversions)
{
    struct Case {
        const char* json;
        int flags;
        int buttons;
    };
    // A numeric string counts as a number, while other text and arrays fall back to 0. A buttons
    // value that is not an array gives no buttons, but an element that is not an object, the 7 in
    // the last row, still takes a place, so the size there is 2.
    const Case cases[] = {
        {R"({"flags":"2"})", 2, 0},
        {R"({"flags":"two"})", 0, 0},
        {R"({"flags":[1]})", 0, 0},
        {R"({"buttons":"x"})", 0, 0},
        {R"({"buttons":{"text":"a"}})", 0, 0},
        {R"({"buttons":[{"text":"a"},7]})", 0, 2},
    };
    for (const Case& c : cases) {
        const ReplyMarkup markup = ReplyMarkup::fromJson(c.json);
        EXPECT_EQ(markup.flags, c.flags) << c.json;
        EXPECT_EQ(markup.buttons.size(), c.buttons) << c.json;
    }
}

TEST(ReplyMarkup, ButtonsAndCallbackDataRoundTrip)
{
    const ReplyMarkup markup = ReplyMarkup::fromJson(
        u8R"({"inputMethodHints":8,"placeholderText":"Code","callbackData":"d\u00e9j\u00e0",)"
        R"("buttons":[{"text":"Yes","callbackData":"y"},{"text":"No","callbackData":"n"}]})");
    EXPECT_EQ(markup.inputMethodHints, 8);
    EXPECT_EQ(markup.placeholderText, "Code");
    EXPECT_EQ(markup.callbackData, QString::fromUtf8(u8"d\u00e9j\u00e0").toUtf8());
    ASSERT_EQ(markup.buttons.size(), 2);
    EXPECT_EQ(markup.buttons[0].text, "Yes");
    EXPECT_EQ(markup.buttons[1].callbackData, "n");
    const QVariantMap map = markup.toVariantMap();
    EXPECT_EQ(map.value("callbackData").toByteArray(), QString::fromUtf8(u8"d\u00e9j\u00e0").toUtf8());
    const QVariantList buttons = map.value("buttons").toList();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].toMap().value("text").toString(), "Yes");
    EXPECT_EQ(buttons[1].toMap().value("callbackData").toByteArray(), "n");
    EXPECT_EQ(ReplyMarkup::fromVariantMap(map), markup);
}

TEST(ReplyMarkup, OversizedPartsAreBounded)
{
    // One byte above the 64 KiB bound: the value is dropped whole, not shortened, hence the
    // isEmpty check below.
    QByteArray json = R"({"callbackData":")" + QByteArray(64 * 1024 + 1, 'x') + R"(","buttons":[)";
    // Buttons named 0 to 149, then one more with oversized data, make 151. The first 100 are kept
    // in order, so the last one left is named 99.
    for (int i = 0; i < 150; ++i)
        json += QByteArray(i ? "," : "") + R"({"text":")" + QByteArray::number(i) + R"("})";
    json += R"(,{"text":"big","callbackData":")" + QByteArray(64 * 1024 + 1, 'y') + R"("}]})";
    const ReplyMarkup markup = ReplyMarkup::fromJson(json);
    EXPECT_TRUE(markup.callbackData.isEmpty());
    ASSERT_EQ(markup.buttons.size(), 100);
    EXPECT_EQ(markup.buttons.last().text, "99");

    // Exactly 64 KiB is still accepted, which pins the bound as inclusive.
    const ReplyMarkup exact = ReplyMarkup::fromJson(R"({"callbackData":")" + QByteArray(64 * 1024, 'x') + R"("})");
    EXPECT_EQ(exact.callbackData.size(), 64 * 1024);
}

TEST(InputFeedback, DefaultAllowsSubmitting)
{
    const InputFeedback feedback;
    EXPECT_TRUE(feedback.text.isEmpty());
    EXPECT_EQ(feedback.type, InputFeedback::None);
    EXPECT_EQ(int(feedback.type), 0);
    EXPECT_TRUE(feedback.enableSubmit);
}

TEST(NormalizeDisplayName, ShortNamesAreSanitizedValidOnesKept)
{
    QString shortName = QStringLiteral("Al");
    QString valid = QStringLiteral("Alice Smith");
    // The tab inside the word vanishes without leaving a space, and the vertical tab with a space
    // on both sides shrinks to a single space.
    QString controls = QStringLiteral("Al\tice \v Smith");
    normalizeDisplayName(valid);
    normalizeDisplayName(controls);
    normalizeDisplayName(shortName);
    EXPECT_EQ(valid, "Alice Smith");
    EXPECT_EQ(controls, "Alice Smith");
    EXPECT_EQ(shortName, "Al");
}
