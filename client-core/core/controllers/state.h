#pragma once

#include "core/controllers/corestategeneratedinterface.h"

#include <QtGlobal>

namespace CoreApi {

// An immutable snapshot of the core state word and the word it replaced.
class State : public CoreStateGeneratedInterface
{
public:
    enum Bit : quint32 {
        ConnectingToFrontend = 1u << 0,
        Online = 1u << 1,
        CoreStopped = 1u << 17,
        WritingContainerFile = 1u << 20,
    };

    State(quint32 bits, quint32 previousBits)
        : bits_(bits)
        , previousBits_(previousBits)
    {
    }

    quint32 bits() const { return bits_; }
    quint32 previousBits() const { return previousBits_; }

    bool isOnlineState() const override { return bits_ & Online; }
    bool isConnectingToFrontendState() const override { return bits_ & ConnectingToFrontend; }
    bool isWritingContainerFileState() const override { return bits_ & WritingContainerFile; }
    QString describeChange() const override;

private:
    const quint32 bits_;
    const quint32 previousBits_;
};

}  // namespace CoreApi
