#pragma once

// The reliable signal transports of a call's two sides joined in memory, on
// a manual clock. Header-only.

#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"
#include "support/manualcallclock.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// One side: a signal transport whose datagrams go into the other side's
// queue, and whatever it delivers in order.
class InlineSignalSide : public DirectConnectionsInternalObjectInterface
{
public:
    explicit InlineSignalSide(ManualCallClock& clock)
        : transport(std::make_shared<DirectConnectionSignalTransportProtocolImpl>(this, clock.source()))
    {
    }
    void sequentialPacketReceived(const QByteArray& payload) override
    {
        received.push_back(payload);
        if (onPayload)
            onPayload(payload);
    }
    void sendPacket(const QByteArray& datagram) override { outbox.push_back(datagram); }

    std::shared_ptr<DirectConnectionSignalTransportProtocolImpl> transport;
    std::deque<QByteArray> outbox;
    std::vector<QByteArray> received;
    std::function<void(const QByteArray&)> onPayload;
};

namespace InlineSignalPair {

// Hands every queued datagram over until both sides are quiet.
inline void pump(ManualCallClock& clock, InlineSignalSide& a, InlineSignalSide& b)
{
    for (int i = 0; i < 10000 && (!a.outbox.empty() || !b.outbox.empty()); ++i) {
        while (!a.outbox.empty()) {
            const QByteArray d = a.outbox.front();
            a.outbox.pop_front();
            b.transport->receivePacket(d);
        }
        while (!b.outbox.empty()) {
            const QByteArray d = b.outbox.front();
            b.outbox.pop_front();
            a.transport->receivePacket(d);
        }
        clock.advance(0);
    }
}

}  // namespace InlineSignalPair
