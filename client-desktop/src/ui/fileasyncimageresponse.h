#pragma once

#include "ui/asyncimageresponse.h"

// A container file's thumbnail from the file repository.
class FileAsyncImageResponse : public AsyncImageResponse
{
    Q_OBJECT

public:
    FileAsyncImageResponse(qint64 fileId, const QSize& requestedSize);

    void makeRequest() override;
};
