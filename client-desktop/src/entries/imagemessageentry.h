#pragma once

#include "entries/attachmentmessageentry.h"

#include <QList>

// An image message with its resizes. Stand-in: what the image responses, the
// repositories and the chat service read and set; the full class is still to
// come.
class ImageMessageEntry : public AttachmentMessageEntry
{
public:
    explicit ImageMessageEntry(qint64 id)
        : AttachmentMessageEntry(id, Image)
    {
    }

    // Makes the largest resize current and answers its index; -1 (and a load
    // of the entry) when it has none.
    virtual int selectLargestResize()
    {
        if (!resizes_.isEmpty())
            return resizes_.size() - 1;
        load();
        return -1;
    }
    // The path of the largest resize when it is downloaded, else empty.
    virtual QString largestResizePath()
    {
        if (resizes_.isEmpty()) {
            load();
            return {};
        }
        return resizes_.last().state == 2 ? resizes_.last().path : QString();
    }

    QList<ImageResize> resizes() const { return resizes_; }
    // A failing result leaves the list as it was.
    void setResizes(const CoreApi::ImageMessageResizesResult& resizes)
    {
        if (resizes.code == CoreApi::APIResult::Ok)
            resizes_ = resizes.value;
    }

private:
    QList<ImageResize> resizes_;
};
