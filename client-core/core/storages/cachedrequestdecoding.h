#pragma once

#include "core/storages/localcachedrequestsstorageinterface.h"

#include <QList>
#include <QPair>

#include <optional>

// Removes a stored request whose payload its user cannot decode, with a log
// line: left in place it would be read and fail again at every start.
void dropUndecodableCachedRequest(LocalCachedRequestsStorageInterface& storage, CachedRequestTags tag,
                                  const CachedRequest& request);

// The requests of a tag, oldest first, each as its row id and the value
// decode (payload → std::optional<T>) made of it; undecodable ones are dropped.
template <typename T, typename Decode>
QList<QPair<qint64, T>> readCachedRequests(LocalCachedRequestsStorageInterface& storage, CachedRequestTags tag,
                                           Decode decode)
{
    QList<QPair<qint64, T>> decoded;
    const QList<CachedRequest> requests = storage.getRequestsByTag(tag);
    for (const CachedRequest& request : requests) {
        std::optional<T> value = decode(request.request);
        if (value)
            decoded.append(qMakePair(request.id, std::move(*value)));
        else
            dropUndecodableCachedRequest(storage, tag, request);
    }
    return decoded;
}
