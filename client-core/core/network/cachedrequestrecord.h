#pragma once

#include "core/api/messages/records/filefordeviceexinternal2.h"

#include <QByteArray>

#include <memory>

// A download of the message API from the bytes of its row in the cache of
// requests (tag 2). The form is the message API's own; the row id becomes the
// record's cache id. Null for a damaged or truncated row.
std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> readCachedRequestRecord(qint64 rowId,
                                                                                   const QByteArray& bytes);
