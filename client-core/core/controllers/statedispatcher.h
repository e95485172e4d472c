#pragma once

#include "core/controllers/statedispatcherinterface.h"

#include <atomic>
#include <memory>

class CoreThread;

namespace CoreApi {

// Owns the core state word; safe to call from any thread (every change is
// one compare-and-swap) and announced by the thread that made it.
class StateDispatcher : public StateDispatcherInterface
{
    Q_OBJECT

public:
    explicit StateDispatcher(const std::shared_ptr<CoreThread>& thread);

    // True sets Online and clears ConnectingToFrontend in one step.
    bool setOnlineState(bool online) override;
    bool setConnectingToFrontendState(bool connecting) override;
    bool setWritingContainerFileState(bool writing) override;
    std::shared_ptr<CoreStateGeneratedInterface> currentState() const override;

private:
    bool changeBit(quint32 bit, bool on);
    bool transition(quint32 setMask, quint32 clearMask);

    std::atomic<quint32> bits_;
};

}  // namespace CoreApi
