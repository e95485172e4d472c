/*
 * Checks how detectTextEntities finds links, e-mail addresses and phone numbers in plain text, how
 * it combines them with entities the caller passes in, and that its running time stays bounded.
 * The fixed cases go through found(), which turns each range back into the text it covers, so
 * expectations are strings rather than offsets. The tests on given entities compare offsets
 * directly, because there the positions matter. The last two tests check properties instead of
 * exact results: order and range on random text, elapsed time on long repetitive text.
 */
#include "messenger/text/textentitydetection.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

using CoreApi::TextEntity;
using CoreApi::detectTextEntities;

namespace {

// EXPECT_EQ on two vectors of Found needs operator== to compare the elements and operator<< below
// to print them readably when they differ.
struct Found {
    TextEntity::Type type;
    QString text;
    bool operator==(const Found& o) const { return type == o.type && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Found& f)
{
    return os << TextEntity::nameOfType(f.type).toStdString() << " '" << f.text.toStdString() << "'";
}

std::vector<Found> found(const QString& text, const QList<TextEntity>& given = {})
{
    std::vector<Found> result;
    for (const TextEntity& e : detectTextEntities(text, given))
        result.push_back({e.type(), text.mid(e.begin(), e.end() - e.begin())});
    return result;
}

} // namespace

TEST(TextEntityDetectionTest, Table)
{
    struct Case {
        QString text;
        std::vector<Found> expected;
    };
    const Case cases[] = {
        {"see https://example.com.", {{TextEntity::InlineUrl, "https://example.com"}}},
        {"(see http://example.com/a)", {{TextEntity::InlineUrl, "http://example.com/a"}}},
        {"wiki http://en.wikipedia.org/wiki/Foo_(bar) ok",
         {{TextEntity::InlineUrl, "http://en.wikipedia.org/wiki/Foo_(bar)"}}},
        {"ZORVEK://chat/12 and ftp://files.example.org!",
         {{TextEntity::InlineUrl, "ZORVEK://chat/12"}, {TextEntity::InlineUrl, "ftp://files.example.org"}}},
        {"x http://a.com/?q=1&r=two#frag, y", {{TextEntity::InlineUrl, "http://a.com/?q=1&r=two#frag"}}},
        {"call x+123456789", {}},
        {"call +123456789", {{TextEntity::PhoneNumber, "+123456789"}}},
        {"ring +7 (912) 345-67-89 now", {{TextEntity::PhoneNumber, "+7 (912) 345-67-89"}}},
        {"dial tel:+12345678901.", {{TextEntity::InlineUrl, "tel:+12345678901"}}},
        {"mail ab@cd.ef, thanks", {{TextEntity::Email, "ab@cd.ef"}}},
        {"mailto:ab@cd.ef", {{TextEntity::InlineUrl, "mailto:ab@cd.ef"}}},
        {"a@bc", {}},
        {"+1234", {}},
        {"", {}},
        {"xhttp://example.com", {}},
        {"http://example.com_", {{TextEntity::InlineUrl, "http://example.com_"}}},
        {"first a@b.cc then http://x.io/p and +1234567890",
         {{TextEntity::Email, "a@b.cc"}, {TextEntity::InlineUrl, "http://x.io/p"},
          {TextEntity::PhoneNumber, "+1234567890"}}},
        {QString::fromUtf8("ссылка http://пример.рф/путь."), {{TextEntity::InlineUrl, QString::fromUtf8("http://пример.рф/путь")}}},
        {"login user:pw@host.com? http://user:pw@host.com/x",
         {{TextEntity::Email, "pw@host.com"}, {TextEntity::InlineUrl, "http://user:pw@host.com/x"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.expected) << c.text.toStdString();
}

TEST(TextEntityDetectionTest, RejectedMatchIsSteppedOverNotSkipped)
{
    // The first address is glued to "_" and rejected; the next one is found.
    EXPECT_EQ(found("_ab@cd.ef gh@ij.kl"), (std::vector<Found>{{TextEntity::Email, "gh@ij.kl"}}));
    EXPECT_EQ(found("q+123456789 +123456789"), (std::vector<Found>{{TextEntity::PhoneNumber, "+123456789"}}));
}

TEST(TextEntityDetectionTest, GivenEntitiesAreKeptAndNotSearched)
{
    const QString text = "look http://example.com now";
    const TextEntity bold(TextEntity::Bold, 0, text.size());
    const QList<TextEntity> result = detectTextEntities(text, {bold});
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0], bold);

    const QString two = "a@b.cc b@c.dd";
    const QList<TextEntity> partly = detectTextEntities(two, {TextEntity(TextEntity::Italic, 0, 6)});
    ASSERT_EQ(partly.size(), 2);
    EXPECT_EQ(partly[0], TextEntity(TextEntity::Italic, 0, 6));
    EXPECT_EQ(partly[1], TextEntity(TextEntity::Email, 7, 13));
}

TEST(TextEntityDetectionTest, GivenEntitiesOutsideTheTextAreDropped)
{
    // The text has 24 characters. Of the given ranges, the first starts below zero, the second
    // ends before it starts and the third ends at 500, so only Strike 0 to 2 survives. The link
    // from 6 to 24 is still found although the dropped italic range would have covered it.
    const QString text = "go to http://example.com";
    const QList<TextEntity> result = detectTextEntities(
        text, {TextEntity(TextEntity::Bold, -4, 2), TextEntity(TextEntity::Bold, 10, 5),
               TextEntity(TextEntity::Italic, 3, 500), TextEntity(TextEntity::Strike, 0, 2)});
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0], TextEntity(TextEntity::Strike, 0, 2));
    EXPECT_EQ(result[1], TextEntity(TextEntity::InlineUrl, 6, text.size()));
}

TEST(TextEntityDetectionTest, RandomTextsGiveSortedEntitiesInsideFreeText)
{
    QRandomGenerator random(20220411);
    // Built from the characters and prefixes the detector reacts to, so random picks often come
    // close to a match. The terminating zero is excluded by the sizeof minus one below.
    const char alphabet[] = "ab1+@.:/()-_ \n?#&=tel:mailto:http://";
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int length = int(random.bounded(120));
        for (int i = 0; i < length; ++i)
            text += QLatin1Char(alphabet[random.bounded(int(sizeof(alphabet) - 1))]);
        QList<TextEntity> given;
        // Given only when the text has at least 11 characters, so the range 3 to 9 always fits and
        // is not dropped as lying outside.
        if (length > 10)
            given.append(TextEntity(TextEntity::Bold, 3, 9));
        const QList<TextEntity> result = detectTextEntities(text, given);
        int cursor = 0;
        for (const TextEntity& e : result) {
            // Equality is allowed because ends are exclusive: one entity may start where the
            // previous one stopped, but must not overlap it.
            ASSERT_GE(e.begin(), cursor) << text.toStdString();
            ASSERT_LT(e.begin(), e.end());
            ASSERT_LE(e.end(), text.size());
            cursor = e.end();
        }
    }
}

// A generous bound, far above the benchmark's figures: the point is that none
// of these inputs is quadratic or worse in the length of the text.
TEST(TextEntityDetectionTest, AdversarialTextsFinishInBoundedTime)
{
    // Each repeat count is divided by the length of its piece, so every text comes to about 102400
    // UTF-16 units. The emoji takes two units, hence half as many repeats.
    const int size = 100 * 1024;
    const QString texts[] = {
        QString("a").repeated(size - 1) + "@",
        QString("a.").repeated(size / 2) + "@!",
        QString("mailto:").repeated(size / 7),
        QString("mailto:").repeated(size / 7) + "@ab",
        QString("mailto:").repeated(size / 7) + "@a!",
        QString("mailto:a@").repeated(size / 9),
        QString::fromUtf8("\xF0\x9F\x98\x80").repeated(size / 2),
        QString(QChar(0xD800)).repeated(size),
        QString("http://").repeated(size / 7),
        QString("_ab@cd.ef").repeated(size / 9),
        QString("+1 ").repeated(size / 3),
        QString("1-").repeated(size / 2),
        "http://a.com/?" + QString("a=b&").repeated(size / 4),
        QString("x+123456789").repeated(size / 11),
    };
    for (const QString& text : texts) {
        QElapsedTimer timer;
        timer.start();
        detectTextEntities(text);
        EXPECT_LT(timer.elapsed(), 20000) << text.left(20).toStdString();
    }
}
