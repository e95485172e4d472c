/*
 * Checks TextEntity and the JSON documents that carry lists of entities beside a message text.
 * Covered are writing and reading a list, sorting, cutting a list to a part of the text, and
 * exchanging contact ids for hashes in outgoing mentions and back in incoming ones. The mention
 * functions change the document, and for incoming ones the text, in place and return the contact
 * ids they handled. Many checks compare whole documents byte for byte, so key order and spacing
 * are part of what is tested.
 */
#include "messenger/text/textentity.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps its own figures.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using CoreApi::TextEntity;

namespace {

// Bytes the allocator has handed out and not had back.
size_t textEntityTestBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks is the total of bytes in allocated blocks, and mallinfo2 reports it as size_t, so
    // large heaps do not wrap.
    return mallinfo2().uordblks;
#endif
}

// Wraps an entity array in a version 1 document. Keys are sorted and there are no spaces, as in
// the output of listToJson, so the result can be compared with it directly.
QByteArray doc(const char* entities)
{
    return QByteArray("{\"entities\":") + entities + ",\"version\":1}";
}

} // namespace

TEST(TextEntityTest, EmptyListIsTwoBraces)
{
    // With no entities the version argument has no effect and is not written.
    EXPECT_EQ(TextEntity::listToJson({}, 1), QByteArray("{}"));
    EXPECT_EQ(TextEntity::listToJson({}, 0), QByteArray("{}"));
    EXPECT_TRUE(TextEntity::listFromJson("{}").isEmpty());
}

TEST(TextEntityTest, DocumentIsCompactWithSortedKeys)
{
    EXPECT_EQ(TextEntity::listToJson({TextEntity(TextEntity::Bold, 0, 4)}, 1),
              QByteArray("{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"}],\"version\":1}"));
    // The attributes sit beside the positions in one sorted sequence: "mention" falls between
    // "end" and "type", and "url" comes last.
    EXPECT_EQ(TextEntity::listToJson({TextEntity::mention(2, 7, 42), TextEntity::textUrl(8, 12, "https://x.io")}, 1),
              doc("[{\"begin\":2,\"end\":7,\"mention\":{\"contactId\":42},\"type\":\"Mention\"},"
                  "{\"begin\":8,\"end\":12,\"type\":\"TextUrl\",\"url\":\"https://x.io\"}]"));
}

TEST(TextEntityTest, RoundTripKeepsTypesAndAttributes)
{
    // The last entity begins at 3, before most of the others, so this also shows that writing and
    // reading keep the list order and do not sort.
    const QList<TextEntity> list = {TextEntity(TextEntity::InlineUrl, 0, 10), TextEntity::mention(11, 15, 7),
                                    TextEntity::textUrl(16, 20, "zorvek://chat"), TextEntity(TextEntity::Strike, 20, 25),
                                    TextEntity("Highlight", 3, 5, QJsonObject{{"x", 1}})};
    const QList<TextEntity> back = TextEntity::listFromJson(TextEntity::listToJson(list, 1));
    ASSERT_EQ(back.size(), list.size());
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ(back[i], list[i]) << i;
    EXPECT_EQ(back[1].mentionContactId(), 7);
    EXPECT_EQ(back[2].url(), QString("zorvek://chat"));
    // A type name that is not known reads as Unknown, but the name and its attributes are kept and
    // so survive being written again.
    EXPECT_EQ(back[4].type(), TextEntity::Unknown);
    EXPECT_EQ(back[4].typeName(), QByteArray("Highlight"));
    EXPECT_EQ(back[4].attributes().value("x").toInt(), 1);
}

TEST(TextEntityTest, AccessorsOfPlainEntity)
{
    const TextEntity e(TextEntity::Italic, 1, 2);
    EXPECT_EQ(e.typeName(), QByteArray("Italic"));
    // An attribute that the entity does not have reads as 0 or an empty string.
    EXPECT_EQ(e.mentionContactId(), 0);
    EXPECT_EQ(e.url(), QString());
    EXPECT_EQ(e.attributes().size(), 1);
}

TEST(TextEntityTest, OnlyVersionOneDocumentsAreRead)
{
    // The version must be the number 1: another number, a missing one and the string "1" are
    // refused. Broken JSON gives the same empty list, so a caller cannot tell a refused document
    // from one without entities.
    const char* const rejected[] = {
        "{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"}],\"version\":2}",
        "{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"}]}",
        "{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"}],\"version\":\"1\"}",
        "[1,2]",
        "not json",
        "",
        "{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"}],\"version\":1",
    };
    for (const char* json : rejected)
        EXPECT_TRUE(TextEntity::listFromJson(json).isEmpty()) << json;
}

TEST(TextEntityTest, ReadingIsExactAboutNamesAndTolerantOfJunk)
{
    // Six array elements give four entities, since the number and the string are skipped. Type
    // names must match exactly, letter case included. Positions that are missing, fractional or
    // out of range read as 0, and an object without a type still counts as Unknown.
    const QList<TextEntity> list = TextEntity::listFromJson(
        doc("[{\"begin\":0,\"end\":4,\"type\":\"bold\"},5,\"x\",{\"type\":\"Italic\"},"
            "{\"begin\":1.5,\"end\":1e300,\"type\":\"CoreApi::TextEntity::Bold\"},{\"begin\":2,\"end\":3}]"));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].type(), TextEntity::Unknown);
    EXPECT_EQ(list[0].typeName(), QByteArray("bold"));
    EXPECT_EQ(list[1].type(), TextEntity::Italic);
    EXPECT_EQ(list[1].begin(), 0);
    EXPECT_EQ(list[1].end(), 0);
    EXPECT_EQ(list[2].type(), TextEntity::Unknown);
    EXPECT_EQ(list[2].begin(), 0);
    EXPECT_EQ(list[2].end(), 0);
    EXPECT_EQ(list[3].type(), TextEntity::Unknown);
    // Positions are held apart from the attributes and are not repeated there.
    EXPECT_FALSE(list[3].attributes().contains("begin"));
}

TEST(TextEntityTest, SortByBeginEndType)
{
    // The e-mail entity comes first because begin decides before end. Among those beginning at 5
    // the shorter goes first, and the type settles the tie between the two that span 5 to 9.
    QList<TextEntity> list = {TextEntity(TextEntity::Italic, 5, 9), TextEntity(TextEntity::Bold, 5, 9),
                              TextEntity(TextEntity::Bold, 5, 7), TextEntity(TextEntity::Email, 0, 20)};
    CoreApi::sortTextEntities(list);
    EXPECT_EQ(list[0], TextEntity(TextEntity::Email, 0, 20));
    EXPECT_EQ(list[1], TextEntity(TextEntity::Bold, 5, 7));
    EXPECT_EQ(list[2], TextEntity(TextEntity::Bold, 5, 9));
    EXPECT_EQ(list[3], TextEntity(TextEntity::Italic, 5, 9));
}

TEST(TextEntityTest, MidEntitiesCutsAndShifts)
{
    // The cut covers 10 to 15, and positions become relative to 10. Bold 8 to 12 is clipped to 10
    // to 12 and becomes 0 to 2. Italic ends where the cut starts and is dropped. Strike 12 to 30
    // is clipped to 12 to 15 and becomes 2 to 5.
    const QByteArray in = doc("[{\"begin\":8,\"end\":12,\"type\":\"Bold\"},{\"begin\":0,\"end\":10,\"type\":\"Italic\"},"
                              "{\"begin\":12,\"end\":30,\"type\":\"Strike\"}]");
    EXPECT_EQ(TextEntity::midEntities(in, 10, 5),
              doc("[{\"begin\":0,\"end\":2,\"type\":\"Bold\"},{\"begin\":2,\"end\":5,\"type\":\"Strike\"}]"));
}

TEST(TextEntityTest, MidEntitiesEdges)
{
    struct Case {
        int begin, end, from, length;
        int newBegin, newEnd;  // -1: dropped
    };
    // In the overflow row, begin minus from is 2147483000 + 2147483647 = 4294966647, which does
    // not fit in 32 bits. Computed in a wider type, the entity lies far past the cut and is
    // dropped.
    const Case cases[] = {
        {0, 5, 5, 10, -1, -1},  // ends at from
        {5, 8, 0, 5, -1, -1},   // starts at the cut's end
        {2, 4, 0, 10, 2, 4},    // inside
        {0, 100, 3, 4, 0, 4},   // covers the cut
        {2147483000, 2147483647, -2147483647, 5, -1, -1},  // no overflow
        {-5, 3, 0, 10, 0, 3},
    };
    for (const Case& c : cases) {
        const QByteArray in = TextEntity::listToJson({TextEntity(TextEntity::Bold, c.begin, c.end)}, 1);
        const QList<TextEntity> out = TextEntity::listFromJson(TextEntity::midEntities(in, c.from, c.length));
        if (c.newBegin < 0) {
            EXPECT_TRUE(out.isEmpty()) << c.begin << " " << c.end;
        } else {
            // This must stop the test on a mismatch, because the next lines index the list.
            ASSERT_EQ(out.size(), 1) << c.begin << " " << c.end;
            EXPECT_EQ(out[0].begin(), c.newBegin);
            EXPECT_EQ(out[0].end(), c.newEnd);
        }
    }
    // A document of another version and one without entities both give an empty byte array, not
    // "{}". A version 1 document whose entities are all cut away keeps its wrapper around an empty
    // array.
    EXPECT_EQ(TextEntity::midEntities("{\"entities\":[],\"version\":2}", 0, 5), QByteArray());
    EXPECT_EQ(TextEntity::midEntities("{}", 0, 5), QByteArray());
}

TEST(TextEntityTest, PrepareOutgoingMentionsWritesHashes)
{
    // Mention types match in any letter case here, unlike in listFromJson, and the original
    // spelling is kept. The mention with contact id 0 is removed without asking the callback for a
    // hash.
    QByteArray json = doc("[{\"begin\":0,\"end\":4,\"mention\":{\"contactId\":5},\"type\":\"Mention\"},"
                          "{\"begin\":5,\"end\":9,\"mention\":{\"contactId\":0},\"type\":\"mention\"},"
                          "{\"begin\":10,\"end\":14,\"mention\":{\"contactId\":6},\"type\":\"MENTION\"},"
                          "{\"begin\":15,\"end\":19,\"type\":\"Bold\"}]");
    QList<qint64> asked;
    const QList<qint64> ids = TextEntity::prepareOutgoingMentions(json, [&](qint64 id) {
        asked.append(id);
        // The explicit lengths give raw hash bytes; they appear in the document as lower-case hex,
        // so AB 01 becomes "ab01".
        return id == 5 ? QByteArray("\xAB\x01", 2) : QByteArray("\xFF", 1);
    });
    EXPECT_EQ(ids, (QList<qint64>{5, 6}));
    EXPECT_EQ(asked, (QList<qint64>{5, 6}));
    EXPECT_EQ(json, doc("[{\"begin\":0,\"end\":4,\"mention\":{\"contactHash\":\"ab01\"},\"type\":\"Mention\"},"
                        "{\"begin\":10,\"end\":14,\"mention\":{\"contactHash\":\"ff\"},\"type\":\"MENTION\"},"
                        "{\"begin\":15,\"end\":19,\"type\":\"Bold\"}]"));
}

TEST(TextEntityTest, MentionsOfOtherVersionsAreUntouched)
{
    // The mention itself is well formed, so the version is the sole reason for leaving it alone.
    const QByteArray original =
        "{\"entities\":[{\"begin\":0,\"end\":4,\"mention\":{\"contactId\":5},\"type\":\"Mention\"}],\"version\":2}";
    QByteArray json = original;
    EXPECT_TRUE(TextEntity::prepareOutgoingMentions(json, [](qint64) { return QByteArray("x"); }).isEmpty());
    EXPECT_EQ(json, original);
    // The text must stay as well, even though the callback would supply a name.
    QString text = "@bob";
    EXPECT_TRUE(TextEntity::resolveIncomingMentions(json, text, [](const QByteArray&) {
                    return TextEntity::MentionContact{1, "Robert"};
                }).isEmpty());
    EXPECT_EQ(json, original);
    EXPECT_EQ(text, QString("@bob"));
}

TEST(TextEntityTest, ResolveIncomingMentionsRenamesAndShifts)
{
    // "@bob hi @al **x**": bob becomes "Robert" (3 longer), al is unknown.
    QString text = "@bob hi @al xx";
    // Upper-case hex is accepted: "AB01" reaches the callback as the two bytes AB 01.
    QByteArray json = doc("[{\"begin\":0,\"end\":4,\"mention\":{\"contactHash\":\"AB01\"},\"type\":\"Mention\"},"
                          "{\"begin\":8,\"end\":11,\"mention\":{\"contactHash\":\"cd\"},\"type\":\"mention\"},"
                          "{\"begin\":12,\"end\":14,\"type\":\"Bold\"}]");
    QList<QByteArray> asked;
    const QList<qint64> ids = TextEntity::resolveIncomingMentions(json, text, [&](const QByteArray& hash) {
        asked.append(hash);
        if (hash == QByteArray("\xAB\x01", 2))
            return TextEntity::MentionContact{77, "Robert"};
        // A contact id of 0 means not found: the mention entity is dropped, while its "@al" stays
        // in the text.
        return TextEntity::MentionContact{0, QString()};
    });
    EXPECT_EQ(ids, (QList<qint64>{77}));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(text, QString("@Robert hi @al xx"));
    // The name replaces what follows the "@", so the first mention grows from 4 to 7 characters.
    // That shifts the bold entity by 3, from 12 to 14 into 15 to 17.
    EXPECT_EQ(json, doc("[{\"begin\":0,\"end\":7,\"mention\":{\"contactId\":77},\"type\":\"Mention\"},"
                        "{\"begin\":15,\"end\":17,\"type\":\"Bold\"}]"));
}

TEST(TextEntityTest, ResolveShiftsLaterMentionsAndKeepsSameName)
{
    QString text = "@al @bo";
    QByteArray json = doc("[{\"begin\":0,\"end\":3,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"},"
                          "{\"begin\":4,\"end\":7,\"mention\":{\"contactHash\":\"02\"},\"type\":\"Mention\"}]");
    const QList<qint64> ids = TextEntity::resolveIncomingMentions(json, text, [](const QByteArray& hash) {
        return hash == "\x01" ? TextEntity::MentionContact{1, "Alice"} : TextEntity::MentionContact{2, "bo"};
    });
    EXPECT_EQ(ids, (QList<qint64>{1, 2}));
    EXPECT_EQ(text, QString("@Alice @bo"));
    // "@Alice" is 3 characters longer than "@al", so the second mention moves from 4 to 7 into 7
    // to 10. Its own name is unchanged and adds no further shift.
    EXPECT_EQ(json, doc("[{\"begin\":0,\"end\":6,\"mention\":{\"contactId\":1},\"type\":\"Mention\"},"
                        "{\"begin\":7,\"end\":10,\"mention\":{\"contactId\":2},\"type\":\"Mention\"}]"));
}

TEST(TextEntityTest, ResolveDropsMentionsOutsideTheText)
{
    const char* const mentions[] = {
        "{\"begin\":5,\"end\":40,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"}",
        "{\"begin\":-3,\"end\":2,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"}",
        "{\"begin\":4,\"end\":2,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"}",
        "{\"begin\":9.2e18,\"end\":9.3e18,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"}",
        // end - begin leaves the 64-bit range either way.
        "{\"begin\":9e18,\"end\":-9e18,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"}",
        "{\"begin\":-9e18,\"end\":9e18,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"}",
    };
    for (const char* mention : mentions) {
        QString text = "@bob and";
        QByteArray json = doc((QByteArray("[") + mention + "]").constData());
        // The callback finds a contact for any hash, so a dropped mention is due to its position
        // alone. The text is 8 characters long.
        const QList<qint64> ids = TextEntity::resolveIncomingMentions(
            json, text, [](const QByteArray&) { return TextEntity::MentionContact{1, "Robert"}; });
        EXPECT_TRUE(ids.isEmpty()) << mention;
        EXPECT_EQ(text, QString("@bob and")) << mention;
        // Dropping the entity still leaves a valid version 1 document.
        EXPECT_EQ(json, doc("[]")) << mention;
    }
}

TEST(TextEntityTest, LargeContactIdsLosePrecision)
{
    // 2^53 + 1 is the first positive integer a double cannot hold, and the id passes through one
    // on its way to JSON and back.
    const qint64 big = (qint64(1) << 53) + 1;
    const QList<TextEntity> back = TextEntity::listFromJson(TextEntity::listToJson({TextEntity::mention(0, 3, big)}, 1));
    ASSERT_EQ(back.size(), 1);
    EXPECT_NE(back[0].mentionContactId(), big);
    // 2^53 itself is exact in a double and comes back unchanged.
    EXPECT_EQ(TextEntity::listFromJson(TextEntity::listToJson({TextEntity::mention(0, 3, (qint64(1) << 53))}, 1))[0]
                  .mentionContactId(),
              qint64(1) << 53);
}

// Positions whose shifted value leaves the 64-bit range are dropped like
// positions outside the text, never wrapped around.
TEST(TextEntityTest, PositionsNearTheIntegerLimitsAreDropped)
{
    // The largest double below 2^63, and -2^63.
    const QByteArray nearMax = "9223372036854774784";
    const QByteArray min = "-9223372036854775808";
    // A cut from -2000 adds 2000 to each position. nearMax is 2^63 - 1024, so the sum would pass
    // the limit, and the entity is dropped although it overlaps the cut.
    EXPECT_EQ(TextEntity::midEntities(doc(("[{\"begin\":0,\"end\":" + nearMax + ",\"type\":\"Bold\"}]").constData()),
                                      -2000, 5000),
              doc("[]"));
    // Subtracting 10 from -2^63 would leave the range at the lower end. Without that, the part
    // from 10 to 12 would lie in the cut.
    EXPECT_EQ(TextEntity::midEntities(doc(("[{\"begin\":" + min + ",\"end\":12,\"type\":\"Bold\"}]").constData()),
                                      10, 5),
              doc("[]"));

    // A name 1100 characters longer than the received one shifts what
    // follows past the limit.
    QString text = "@al";
    QByteArray json = doc(("[{\"begin\":0,\"end\":3,\"mention\":{\"contactHash\":\"01\"},\"type\":\"Mention\"},"
                           "{\"begin\":" + nearMax + ",\"end\":" + nearMax + ",\"type\":\"Bold\"},"
                           "{\"begin\":1,\"end\":2,\"type\":\"Italic\"}]").constData());
    // With the "@" the mention becomes 1103 characters instead of 3, a shift of 1100. nearMax has
    // room for just 1023 more, so the bold entity is dropped, while the italic one moves from 1 to
    // 2 into 1101 to 1102.
    const QString name(1102, QLatin1Char('n'));
    const QList<qint64> ids = TextEntity::resolveIncomingMentions(
        json, text, [&](const QByteArray&) { return TextEntity::MentionContact{4, name}; });
    EXPECT_EQ(ids, (QList<qint64>{4}));
    EXPECT_EQ(text, QLatin1Char('@') + name);
    EXPECT_EQ(json, doc("[{\"begin\":0,\"end\":1103,\"mention\":{\"contactId\":4},\"type\":\"Mention\"},"
                        "{\"begin\":1101,\"end\":1102,\"type\":\"Italic\"}]"));
}

// Qt's own parser leaks on this repeated key; entity documents from other
// people are read without it, with the same result.
TEST(TextEntityTest, RepeatedKeysKeepTheLastValueAndLeakNothing)
{
    // The earlier value of each repeated key has a different JSON type from the last one, so a
    // reader that kept the first value or merged the two would give other entities than those
    // expected below.
    const QByteArray json = doc("[{\"begin\":0,\"end\":4,\"type\":\"Bold\",\"x\":[1],\"x\":0},"
                                "{\"begin\":[5],\"begin\":5,\"end\":9,\"type\":{\"a\":1},\"type\":\"Italic\"}]");
    const QList<TextEntity> list = TextEntity::listFromJson(json);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], TextEntity("Bold", 0, 4, QJsonObject{{"x", 0}}));
    EXPECT_EQ(list[1], TextEntity(TextEntity::Italic, 5, 9));

    // Warm-up rounds let one-time allocations and caches settle before the first measurement.
    for (int i = 0; i < 1000; ++i)
        TextEntity::listFromJson(json);
    const size_t before = textEntityTestBytesInUse();
    for (int i = 0; i < 100000; ++i)
        TextEntity::listFromJson(json);
    const size_t after = textEntityTestBytesInUse();
    // Qt's parser keeps 80 bytes per repeated key: 16 MB here.
    EXPECT_LT(after, before + 256 * 1024) << before << " -> " << after;
}
