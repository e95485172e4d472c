#pragma once

#include "entries/attachmentmessageentry.h"

// An image message with its resizes. Stand-in: only what the image responses
// read; the full class is still to come.
class ImageMessageEntry : public AttachmentMessageEntry
{
public:
    explicit ImageMessageEntry(qint64 id)
        : AttachmentMessageEntry(id, Image)
    {
    }

    // Makes the largest resize current and answers its index; -1 (and a load
    // of the entry) when it has none.
    virtual int selectLargestResize() { return -1; }
    // The path of the largest resize when it is downloaded, else empty.
    virtual QString largestResizePath() { return {}; }
};
