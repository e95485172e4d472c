/*
 * Tests a cache of pending login requests that can be asked by hash and emptied by opaque number.
 * Both keys can collide, and the tests fix what happens then: the insert is reported through a
 * DCHECK on stderr and goes through all the same.
 */
#include "core/utils/loginhash_opaques_cache.h"

#include <gtest/gtest.h>

namespace {

int loginHashCacheReports(const std::string& err)
{
    int count = 0;
    // Searching on from at + 1 moves past the mark just found, so the loop ends.
    for (size_t at = err.find("[DCHECK "); at != std::string::npos; at = err.find("[DCHECK ", at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(LoginHashOpaquesCacheTest, AnAnsweredRequestIsTakenOnceAndFreesItsLoginHash)
{
    LoginHashOpaquesCache cache;
    cache.insert("hash-a", 10, "Ann");
    cache.insert("hash-b", 11, QString());
    EXPECT_TRUE(cache.contains("hash-a"));
    EXPECT_FALSE(cache.take(99).has_value());
    EXPECT_TRUE(cache.contains("hash-a"));

    const auto entry = cache.take(10);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->loginHash, "hash-a");
    EXPECT_EQ(entry->opaque, 10u);
    EXPECT_EQ(entry->login, "Ann");
    EXPECT_FALSE(cache.contains("hash-a"));
    EXPECT_FALSE(cache.take(10).has_value());
    EXPECT_TRUE(cache.contains("hash-b"));

    cache.clear();
    EXPECT_FALSE(cache.contains("hash-b"));
    EXPECT_FALSE(cache.take(11).has_value());
}

TEST(LoginHashOpaquesCacheTest, ASecondInsertOfAHashReportsOnceAndKeepsTheEarlierOpaqueUntilTaken)
{
    LoginHashOpaquesCache cache;
    cache.insert("hash-a", 10, "ann");
    testing::internal::CaptureStderr();
    cache.insert("hash-a", 20, "ann");
    EXPECT_EQ(loginHashCacheReports(testing::internal::GetCapturedStderr()), 1);

    // The hash now maps to the new opaque; the earlier opaque's entry stays.
    ASSERT_TRUE(cache.take(10).has_value());
    // Taking it removes the hash, whichever opaque it mapped to.
    EXPECT_FALSE(cache.contains("hash-a"));
    // The entry of opaque 20 is still there although its hash went with opaque 10.
    ASSERT_TRUE(cache.take(20).has_value());

    cache.insert("hash-b", 30, QString());
    testing::internal::CaptureStderr();
    cache.insert("hash-c", 30, QString());
    EXPECT_EQ(loginHashCacheReports(testing::internal::GetCapturedStderr()), 1);
    const auto entry = cache.take(30);
    ASSERT_TRUE(entry.has_value());
    // With the opaque in use twice, the later insert replaces the earlier entry.
    EXPECT_EQ(entry->loginHash, "hash-c");
}
