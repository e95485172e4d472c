#pragma once

#include "core/network/queuedpacketpart.h"

#include <QList>
#include <QRecursiveMutex>
#include <QSet>

#include <optional>

// The parts of large payloads waiting for the send-buffer timer, first in,
// first out. Guarded by its own lock.
class FrontSendQueue
{
public:
    void append(const QueuedPacketPart& part);
    std::optional<QueuedPacketPart> takeFirst();
    // Forgets the parts of the given requests; returns how many were removed.
    int removeRequests(const QSet<quint64>& opaques);
    bool isEmpty() const;
    int size() const;

private:
    mutable QRecursiveMutex mutex_;
    QList<QueuedPacketPart> parts_;
};
