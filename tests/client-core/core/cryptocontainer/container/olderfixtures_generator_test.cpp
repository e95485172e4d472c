#include "olderfixtures.h"

#include <gtest/gtest.h>

// Regenerates the committed containers of older versions. Run on purpose:
//   storage_tests --gtest_also_run_disabled_tests
//                 --gtest_filter=OlderContainerFixtures.DISABLED_Generate
TEST(OlderContainerFixtures, DISABLED_Generate)
{
    for (int version : {0, 2, 3})
        EXPECT_EQ(olderfixtures::writeFixture(olderfixtures::fixturePath(version), version), QString()) << version;
}
