#include "contactsfixtures.h"

#include <gtest/gtest.h>

// Regenerates the committed contacts databases of older versions. Run on
// purpose:
//   storage_tests --gtest_also_run_disabled_tests
//                 --gtest_filter=OlderContactsFixtures.DISABLED_Generate
TEST(OlderContactsFixtures, DISABLED_Generate)
{
    for (int version : {0, 1, 2, 3})
        EXPECT_EQ(contactsfixtures::writeFixture(contactsfixtures::fixturePath(version), version), QString()) << version;
}
