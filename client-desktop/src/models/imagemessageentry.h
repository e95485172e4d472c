#pragma once

#include "models/attachmentmessageentry.h"

#include <QList>
#include <QSize>

// A picture with the core's resized copies; the entry always works with the
// last copy of the list, in the core's order.
class ImageMessageEntry : public AttachmentMessageEntry
{
public:
    explicit ImageMessageEntry(qint64 id);
    ~ImageMessageEntry() override;

    void setGhostData(const GhostDataType& ghost) override;
    QString displayDescription(int flags) const override;
    QVariantMap content() const override;
    // ContentAvailable while the largest copy is downloaded.
    ContentState contentState() override;
    void setAttachmentData(const AttachmentData& data) override;

    // An error leaves the list and the URL as they are.
    void setResizes(const CoreApi::ImageMessageResizesResult& resizes);
    QList<ImageResize> resizes() const { return resizes_; }
    // Make the last resize current. Without resizes the entry is loaded and
    // these answer -1, an empty path and 406 x 250.
    virtual int selectLargestResize();
    // The path only when that copy is downloaded.
    virtual QString largestResizePath();
    QSize imageSize();
    const QUrl& imageUrl() const { return imageUrl_; }
    int currentResize() const { return currentResize_; }

protected:
    void onContentStateChanged() override;

private:
    void updateImageUrl();
    void replaceResizes(const QList<ImageResize>& resizes);

    QUrl imageUrl_;
    int currentResize_ = -1;
    QList<ImageResize> resizes_;
};
