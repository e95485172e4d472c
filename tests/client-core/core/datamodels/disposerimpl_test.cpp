#include "core/datamodels/disposerimpl.h"

#include <gtest/gtest.h>

#include <memory>

TEST(DisposerImplTest, DisposeBeforeTheTokenExistsHasNoEffect)
{
    auto disposer = std::make_shared<DisposerImpl>();
    disposer->dispose();
    auto token = disposer->cancellationToken();
    EXPECT_FALSE(token->isCancelled());
    EXPECT_EQ(disposer->cancellationToken(), token);
}

TEST(DisposerImplTest, TokenStaysCancelledAfterItsDisposerIsGone)
{
    std::shared_ptr<CoreApi::CancellationToken> token;
    {
        auto disposer = std::make_shared<DisposerImpl>();
        token = disposer->cancellationToken();
        std::shared_ptr<CoreApi::Disposer> handedOut = disposer;
        handedOut->dispose();
        handedOut->dispose();
    }
    EXPECT_TRUE(token->isCancelled());
}

TEST(DisposerImplTest, DroppingTheDisposerWithoutDisposingCancelsNothing)
{
    std::shared_ptr<CoreApi::CancellationToken> token;
    {
        auto disposer = std::make_shared<DisposerImpl>();
        token = disposer->cancellationToken();
    }
    EXPECT_FALSE(token->isCancelled());
}
