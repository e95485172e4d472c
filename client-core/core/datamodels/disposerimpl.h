#pragma once

#include "core/datamodels/cancellationtokenimpl.h"
#include "core/datamodels/disposer.h"

#include <memory>

// The caller's handle on a request's cancellation token. Destroying it does
// not cancel the token.
class DisposerImpl : public CoreApi::Disposer
{
public:
    // Cancels the token, if one was ever requested.
    void dispose() override
    {
        if (token_)
            token_->cancel();
    }

    // Creates the token on the first call; always the same token afterwards.
    // Called only by the disposer's creator, before it hands the disposer out.
    std::shared_ptr<CancellationTokenImpl> cancellationToken()
    {
        if (!token_)
            token_ = std::make_shared<CancellationTokenImpl>();
        return token_;
    }

private:
    std::shared_ptr<CancellationTokenImpl> token_;
};
