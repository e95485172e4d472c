/*
 * Pins constant strings whose exact spelling, order or length other code can depend on. The checks
 * build what a user of the constants would build, such as a filled JSON template or an escaped
 * path, and test the result. No state is shared, so the tests can run in any order.
 */
#include "core/utils/coreconstants.h"
#include "core/utils/logsettings.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace CoreApi;

TEST(CoreConstantsTest, LogAreasInTheirFixedOrder)
{
    // Position counts as well as content, since the states list of LogSettings follows this order:
    // chats stands at index 6.
    EXPECT_EQ(kLogAreas, (QStringList{"front", "smapi", "audio", "utils", "accnt", "calls", "chats", "cntcs", "devcs",
                                      "files", "srinf", "stngs", "state", "ucnts", "mesgs", "other"}));
    EXPECT_EQ(LogSettings::logAreas(), kLogAreas);
}

TEST(CoreConstantsTest, BlankLayerCategoriesKeepTheirTwoBlanks)
{
    EXPECT_STREQ(LogCategory::kOther, "c.other.  ");
    EXPECT_STREQ(LogCategory::kFiles, "c.files.  ");
    EXPECT_STREQ(LogCategory::kState, "c.state.  ");
    // Every category belongs to one of the areas the log switches know.
    for (const char* name : {LogCategory::kFrontNt, LogCategory::kUtilsUt, LogCategory::kStngsUt,
                             LogCategory::kAudioCn, LogCategory::kOther}) {
        // "c.other.  " splits into "c", "other" and two blanks, so the blank layer still counts as
        // the third part.
        const QStringList parts = QString::fromLatin1(name).split(QLatin1Char('.'));
        ASSERT_EQ(parts.size(), 3) << name;
        EXPECT_EQ(parts[0], QStringLiteral("c"));
        EXPECT_TRUE(kLogAreas.contains(parts[1])) << name;
    }
}

TEST(CoreConstantsTest, AnalyticsTemplatesFillIntoValidJson)
{
    // The first two rows fill the same template but check different keys, so two arguments put in
    // each other's place would show.
    const struct { QString filled; const char* key; const char* value; } rows[] = {
        {Analytics::kMessageSentProperties.arg(Analytics::kMessageTypeImage, Analytics::kChatTypeGroupSecret),
         "Chat Type", "Group Secret"},
        {Analytics::kMessageSentProperties.arg(Analytics::kMessageTypeText, Analytics::kChatTypeSingleSecret),
         "Message Type", "Text"},
        {Analytics::kChatTypeProperties.arg(Analytics::kChatTypeSingleSecret), "Chat Type", "Single Secret"},
        {Analytics::kCallTypeProperties.arg(Analytics::kCallTypeGroup), "Call Type", "Group"},
        {Analytics::kChannelNameProperties.arg(QStringLiteral("news")), "Channel Name", "news"},
    };
    for (const auto& row : rows) {
        const QJsonDocument document = QJsonDocument::fromJson(row.filled.toUtf8());
        ASSERT_TRUE(document.isObject()) << row.filled.toStdString();
        EXPECT_EQ(document.object().value(QLatin1String(row.key)).toString(), QLatin1String(row.value));
    }
    // A missing key or a failed parse reads as 0 here, so the comparison with 1 catches both.
    const QJsonObject added = QJsonDocument::fromJson(Analytics::kMessagesSentFile.toUtf8()).object();
    EXPECT_EQ(added.value(QStringLiteral("$add")).toObject().value(QStringLiteral("Messages Sent File")).toInt(), 1);
    EXPECT_EQ(added.value(QStringLiteral("$add")).toObject().value(QStringLiteral("Messages Sent Total")).toInt(), 1);
}

TEST(CoreConstantsTest, DisplayNameControlCharacters)
{
    EXPECT_TRUE(kDisplayNameInvalidCharacters.isValid());
    for (const char* bad : {"a\ab", "tab\there", "line\nbreak", "cr\r", "ff\f", "vt\v"})
        EXPECT_TRUE(kDisplayNameInvalidCharacters.match(QString::fromLatin1(bad)).hasMatch()) << bad;
    // The empty name must not match, so the pattern has to need at least one character.
    for (const char* fine : {"Anna Lee", "a-b_c.d", ""})
        EXPECT_FALSE(kDisplayNameInvalidCharacters.match(QString::fromLatin1(fine)).hasMatch()) << fine;
}

TEST(CoreConstantsTest, ContainerPathHashesAreAllEscaped)
{
    QString path = QStringLiteral("/home/u/#profile#/con#tainer.bin");
    // Every hash is replaced, the two in one folder name included, and %23 brings in no new one.
    path.replace(QLatin1Char('#'), Storage::kEscapedHash);
    EXPECT_EQ(path, QStringLiteral("/home/u/%23profile%23/con%23tainer.bin"));
}

TEST(CoreConstantsTest, PlaceholderAccessTokenIsSixtyFourZeroDigits)
{
    EXPECT_EQ(kPlaceholderAccessToken.size(), 64);
    EXPECT_EQ(kPlaceholderAccessToken.count('0'), 64);
}
