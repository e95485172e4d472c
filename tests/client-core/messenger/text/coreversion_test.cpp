/*
 * Pins the version text and the suffix that puts a comma before it.
 */
#include "messenger/text/coreversion.h"

#include <gtest/gtest.h>

TEST(CoreVersionTest, Texts)
{
    EXPECT_EQ(CoreApi::coreVersionString(), QString("v220411_alpha2"));
    EXPECT_EQ(CoreApi::coreVersionCrashReportSuffix(), QString(", v220411_alpha2"));
}
