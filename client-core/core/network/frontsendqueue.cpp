/*
 * Keeps queued parts in a list that every method locks for its whole run, so calls from several
 * threads do not interleave.
 */
#include "core/network/frontsendqueue.h"

#include <QMutexLocker>

void FrontSendQueue::append(const QueuedPacketPart& part)
{
    QMutexLocker lock(&mutex_);
    parts_.append(part);
}

std::optional<QueuedPacketPart> FrontSendQueue::takeFirst()
{
    // The test and the removal share one lock, so no other taker can empty the list between them.
    QMutexLocker lock(&mutex_);
    if (parts_.isEmpty())
        return std::nullopt;
    return parts_.takeFirst();
}

int FrontSendQueue::removeRequests(const QSet<quint64>& opaques)
{
    QMutexLocker lock(&mutex_);
    const int before = parts_.size();
    // The parts that stay keep their order. With five queued and two matching, three remain and 2
    // is returned.
    parts_.erase(std::remove_if(parts_.begin(), parts_.end(),
                                [&](const QueuedPacketPart& part) { return opaques.contains(part.opaque); }),
                 parts_.end());
    return before - parts_.size();
}

bool FrontSendQueue::isEmpty() const
{
    QMutexLocker lock(&mutex_);
    return parts_.isEmpty();
}

int FrontSendQueue::size() const
{
    // The number can be outdated as soon as the lock is released.
    QMutexLocker lock(&mutex_);
    return parts_.size();
}
