#pragma once

#include "core/controllers/corestategeneratedinterface.h"

#include <memory>

// Follows the Online bit of the core-state snapshots: a snapshot counts only
// where the bit differs from the last one seen, which starts as offline.
class OnlineChangeDetector
{
public:
    // True when the snapshot changes the bit; an empty one changes nothing.
    bool changed(const std::shared_ptr<CoreApi::CoreStateGeneratedInterface>& state)
    {
        if (!state || state->isOnlineState() == online_)
            return false;
        online_ = !online_;
        return true;
    }
    bool online() const { return online_; }
    // Taken as seen, from a snapshot read outside the announcements.
    void setOnline(bool online) { online_ = online; }
    void reset() { online_ = false; }

private:
    bool online_ = false;
};
