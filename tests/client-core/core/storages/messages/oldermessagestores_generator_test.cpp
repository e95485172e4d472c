#include "oldermessagestores.h"

#include <gtest/gtest.h>

// Regenerates the committed message stores of older versions. Run on purpose:
//   storage_tests --gtest_also_run_disabled_tests
//                 --gtest_filter=OlderMessageStoreFixtures.DISABLED_Generate
TEST(OlderMessageStoreFixtures, DISABLED_Generate)
{
    for (int version : {0, 7, 19})
        EXPECT_EQ(oldermessagestores::writeFixture(oldermessagestores::fixturePath(version), version), QString())
            << version;
}
