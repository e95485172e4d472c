/*
 * Defines the upload response record, in which everything but the result is optional.
 */
#pragma once

#include "messenger/error.h"
#include "messenger/httpheader.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <QList>
#include <optional>

namespace Messenger {

// Response to PostPrepareFileUploadData.
class PostPrepareFileUploadResponseData_v1 : public SerializedData<PostPrepareFileUploadResponseData_v1>
{
public:
    PostPrepareFileUploadResponseData_v1();

    Error result;
    std::optional<QByteArray> fileId;
    std::optional<QByteArray> uploadUrl;
    std::optional<QByteArray> downloadUrl;
    std::optional<QList<HttpHeader>> httpHeaders;
    // Being optional, an unset start differs from a start at 0, so check for a value before using
    // it.
    std::optional<qint64> startFrom;
    std::optional<quint64> chunkSize;
    std::optional<TimeStamp> uploadExpire;
};

}  // namespace Messenger
