/*
 * Checks the address makeImageProviderUrl builds from a name and an id, and that its "unique"
 * number starts no earlier than the current clock and then strictly grows, so repeated calls never
 * give the same URL.
 */
#include "imageproviderurl.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrlQuery>

TEST(ImageProviderUrlTest, FormAndFreshness)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QUrl url = makeImageProviderUrl(QStringLiteral("contact"), 42);
    EXPECT_EQ(url.scheme(), "image");
    EXPECT_EQ(url.host(), "zorvek");
    EXPECT_EQ(url.path(), "/contact");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItems().first().first, "unique");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id")), "42");
    const qint64 unique = query.queryItemValue(QStringLiteral("unique")).toLongLong();
    EXPECT_GE(unique, before);
    EXPECT_EQ(url.toString(), QStringLiteral("image://zorvek/contact?unique=%1&id=42").arg(unique));

    // Many builds within one millisecond still give a new URL each time.
    qint64 last = unique;
    for (int i = 0; i < 1000; ++i) {
        const QUrlQuery next(makeImageProviderUrl(QStringLiteral("file"), -1));
        const qint64 nextUnique = next.queryItemValue(QStringLiteral("unique")).toLongLong();
        ASSERT_GT(nextUnique, last);
        last = nextUnique;
    }
    // Strict growth can push the number ahead of the clock: 1000 calls within one millisecond end
    // at least 1000 above the first value, which the 5000 ms allowance covers.
    EXPECT_LE(last, QDateTime::currentMSecsSinceEpoch() + 5000);
}
