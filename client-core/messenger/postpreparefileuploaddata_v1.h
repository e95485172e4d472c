#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

namespace Messenger {

// Request: prepare the upload of a file.
class PostPrepareFileUploadData_v1 : public SerializedData<PostPrepareFileUploadData_v1>
{
public:
    PostPrepareFileUploadData_v1();

    QByteArray hash;
    QByteArray hashType;
    QByteArray contentType;
    qint64 size = 0;
};

}  // namespace Messenger
