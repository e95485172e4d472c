#pragma once

#include "core/datamodels/cancellationtoken.h"

#include <atomic>

// Moves once from not cancelled to cancelled, never back.
class CancellationTokenImpl : public CoreApi::CancellationToken
{
public:
    bool isCancelled() const override { return cancelled_.load(); }
    void cancel() { cancelled_.exchange(true); }

private:
    std::atomic<bool> cancelled_{false};
};
