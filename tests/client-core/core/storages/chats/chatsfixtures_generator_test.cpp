#include "chatsfixtures.h"

#include <gtest/gtest.h>

// Regenerates the committed chats databases of older versions. Run on
// purpose:
//   storage_tests --gtest_also_run_disabled_tests
//                 --gtest_filter=OlderChatsFixtures.DISABLED_Generate
TEST(OlderChatsFixtures, DISABLED_Generate)
{
    for (int version = chatsfixtures::kOldestVersion; version <= chatsfixtures::kNewestOlderVersion; ++version)
        EXPECT_EQ(chatsfixtures::writeFixture(chatsfixtures::fixturePath(version), version), QString()) << version;
}
