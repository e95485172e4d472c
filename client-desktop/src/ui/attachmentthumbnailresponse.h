#pragma once

#include "ui/asyncimageresponse.h"

// A message's thumbnail: the bytes the cached entry holds, else those the
// message repository reads.
class AttachmentThumbnailResponse : public AsyncImageResponse
{
    Q_OBJECT

public:
    explicit AttachmentThumbnailResponse(qint64 messageId);

    void makeRequest() override;
};
