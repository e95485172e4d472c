#include "support/loopbacktrust.h"

#include <gtest/gtest.h>

namespace {

// The client keeps Qt's default TLS configuration from its first use, so the
// deployment's authority goes in before any suite's cores start: a suite that
// does not send files, run first, would otherwise leave the block addresses
// untrusted for every later suite in the same process.
class E2eTrustEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { trustLoopbackMessageService(); }
};

const ::testing::Environment* const kE2eTrustEnvironment =
    ::testing::AddGlobalTestEnvironment(new E2eTrustEnvironment);

}  // namespace
