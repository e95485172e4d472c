/*
 * Passes a cached row to the message API's reader, so the network code needs no parser of its own.
 */
#include "core/network/cachedrequestrecord.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"

std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> readCachedRequestRecord(qint64 rowId,
                                                                                   const QByteArray& bytes)
{
    return CoreApi::ApiV2::readDownloadEntry(rowId, bytes);
}
