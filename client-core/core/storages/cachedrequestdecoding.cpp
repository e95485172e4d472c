/*
 * Logs a cached request whose payload readCachedRequests could not decode, then deletes it by row
 * id.
 */
#include "cachedrequestdecoding.h"

#include "core/storages/storagelog.h"

#include <QLoggingCategory>

void dropUndecodableCachedRequest(LocalCachedRequestsStorageInterface& storage, CachedRequestTags tag,
                                  const CachedRequest& request)
{
    qCWarning(lcStorage) << storage.objectName() << "dropping undecodable cached request id:" << request.id
                         << "tag:" << int(tag) << "size:" << request.request.size();
    // Removing during readCachedRequests' loop skips nothing: it walks a list fetched beforehand.
    storage.removeRequestById(request.id);
}
