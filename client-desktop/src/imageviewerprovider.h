#pragma once

#include <QCache>
#include <QImage>
#include <QQuickImageProvider>

#include <mutex>

// The provider "ImageViewerProvider": images already decoded for the media
// viewer and for sharing, image://ImageViewerProvider/<key>. Holds at most
// 100, dropping the least recently used first. Filled on the GUI thread and
// read on whichever thread the engine uses.
class ImageViewerProvider : public QQuickImageProvider
{
public:
    static constexpr int kCacheCost = 100;

    ImageViewerProvider();

    // A copy of the cached image, scaled into requestedSize when valid. The
    // size reported stays as the engine passed it.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Decodes bytes (within the pixel cap) and caches the image under id,
    // replacing one of the same id. Bytes that do not decode cache an empty
    // image. Always true.
    bool insertImage(const QString& id, const QByteArray& bytes);
    // Not a use.
    bool contains(const QString& id) const;
    // The cached image, or a null one; a use.
    QImage image(const QString& id);

private:
    mutable std::mutex mutex_;
    QCache<QString, QImage> cache_;
};
