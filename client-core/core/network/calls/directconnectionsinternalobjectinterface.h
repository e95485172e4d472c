#pragma once

#include <QByteArray>

// The owner side of the reliable signal transport (the call context).
class DirectConnectionsInternalObjectInterface
{
public:
    virtual ~DirectConnectionsInternalObjectInterface() = default;
    // The next payload in order.
    virtual void sequentialPacketReceived(const QByteArray& payload) = 0;
    // One datagram to the peer by the call's current route.
    virtual void sendPacket(const QByteArray& datagram) = 0;
};
