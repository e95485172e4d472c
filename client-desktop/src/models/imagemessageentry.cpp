/*
 * Chooses which picture file an image message shows. Resizes, attachment data and content state
 * changes lead to updateImageUrl(), which prefers the last resize if it is downloaded and falls
 * back to the attachment's own file. The query methods go through selectLargestResize(), which
 * asks for a load when there are no resizes, so even asking for a size can start one.
 */
#include "models/imagemessageentry.h"

#include "imageproviderurl.h"

#include <QCoreApplication>

namespace {

constexpr int kImageResizeDownloaded = 2;

// State and downloaded size are compared too, so mere download progress makes a list count as
// changed.
bool sameImageResize(const ImageResize& a, const ImageResize& b)
{
    return a.width == b.width && a.height == b.height && a.format == b.format && a.path == b.path
           && a.state == b.state && a.downloadedSize == b.downloadedSize && a.downloadSize == b.downloadSize;
}

bool sameImageResizes(const QList<ImageResize>& a, const QList<ImageResize>& b)
{
    // The form with both end iterators also compares lengths, so lists of two and three copies
    // differ without reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameImageResize);
}

// The states in which the attachment's own file can be shown.
bool imageFileShownInState(MessageEntry::ContentState state)
{
    return state == MessageEntry::ContentUploading || state == MessageEntry::ContentAvailable
           || state == MessageEntry::ContentAvailableForUpload || state == MessageEntry::ContentExporting;
}

}  // namespace

ImageMessageEntry::ImageMessageEntry(qint64 id)
    : AttachmentMessageEntry(id, Image)
{
}

ImageMessageEntry::~ImageMessageEntry() = default;

void ImageMessageEntry::setGhostData(const GhostDataType& ghost)
{
    // The base part goes first, because updateImageUrl() builds the URL from chatId() and the
    // stored file state.
    AttachmentMessageEntry::setGhostData(ghost);
    if (ghost.imageResizes.code != CoreApi::APIResult::Ok)
        return;
    replaceResizes(ghost.imageResizes.value);
    updateImageUrl();
}

void ImageMessageEntry::setResizes(const CoreApi::ImageMessageResizesResult& resizes)
{
    if (resizes.code != CoreApi::APIResult::Ok)
        return;
    replaceResizes(resizes.value);
    updateImageUrl();
}

void ImageMessageEntry::replaceResizes(const QList<ImageResize>& resizes)
{
    if (sameImageResizes(resizes, resizes_))
        return;
    resizes_ = resizes;
    // Keeps the index inside the new list: index 3 with two copies left becomes -1, while index 1
    // stays.
    if (currentResize_ >= resizes_.size())
        currentResize_ = -1;
}

void ImageMessageEntry::setAttachmentData(const AttachmentData& data)
{
    AttachmentMessageEntry::setAttachmentData(data);
    updateImageUrl();
}

void ImageMessageEntry::onContentStateChanged()
{
    updateImageUrl();
}

int ImageMessageEntry::selectLargestResize()
{
    if (resizes_.isEmpty()) {
        load();
        return -1;
    }
    // The last copy counts as the largest; nothing here compares sizes. Three copies give index 2.
    currentResize_ = resizes_.size() - 1;
    return currentResize_;
}

QString ImageMessageEntry::largestResizePath()
{
    const int index = selectLargestResize();
    if (index < 0)
        return {};
    const ImageResize& resize = resizes_.at(index);
    return resize.state == kImageResizeDownloaded ? resize.path : QString();
}

QSize ImageMessageEntry::imageSize()
{
    const int index = selectLargestResize();
    if (index < 0)
        return QSize(406, 250);
    return QSize(resizes_.at(index).width, resizes_.at(index).height);
}

MessageEntry::ContentState ImageMessageEntry::contentState()
{
    // A downloaded last copy makes the message available whatever state the attachment's own file
    // is in. Otherwise the base class decides.
    const int index = selectLargestResize();
    if (index >= 0 && resizes_.at(index).state == kImageResizeDownloaded)
        return ContentAvailable;
    return AttachmentMessageEntry::contentState();
}

// Reads the stored state and asks for no load: it runs while the entry is
// being filled.
void ImageMessageEntry::updateImageUrl()
{
    QString resizePath;
    // Does not call selectLargestResize(), which would request a load for an empty list in the
    // middle of filling the entry.
    if (!resizes_.isEmpty()) {
        currentResize_ = resizes_.size() - 1;
        if (resizes_.last().state == kImageResizeDownloaded)
            resizePath = resizes_.last().path;
    }
    // A downloaded copy without a path counts as missing. Then the attachment's own file is used
    // in the states listed above, and in the others the URL is cleared so that no earlier picture
    // stays.
    if (!resizePath.isEmpty())
        imageUrl_ = makeImageMessageUrl(id(), chatId(), resizePath);
    else if (imageFileShownInState(storedContentState()))
        imageUrl_ = makeImageMessageUrl(id(), chatId(), storedFilePath());
    else
        imageUrl_.clear();
}

QString ImageMessageEntry::displayDescription(int) const
{
    return QCoreApplication::translate("MessageEntry", "Image");
}

QVariantMap ImageMessageEntry::content() const
{
    QVariantMap map = attachmentContent();
    // insert() replaces a key that attachmentContent() has already set, so these three values win.
    map.insert(QStringLiteral("imageUrl"), imageUrl_);
    map.insert(QStringLiteral("text"), renderedText());
    map.insert(QStringLiteral("textPreview"), textPreview());
    return map;
}
