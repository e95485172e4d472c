/*
 * Holds decoded pictures in a bounded cache guarded by one mutex. insertImage fills it, and
 * requestImage takes its picture through image, so scaling runs after the lock is released.
 */
#include "imageviewerprovider.h"

#include "imageutils.h"

ImageViewerProvider::ImageViewerProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
    , cache_(kCacheCost)
{
}

QImage ImageViewerProvider::requestImage(const QString& id, QSize* /*size*/, const QSize& requestedSize)
{
    const QImage cached = image(id);
    if (cached.isNull())
        return {};
    if (requestedSize.isValid())
        return cached.scaled(requestedSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    return cached.copy();
}

bool ImageViewerProvider::insertImage(const QString& id, const QByteArray& bytes)
{
    // Decoded before the lock is taken, so readers don't wait for it.
    auto* decoded = new QImage(decodeImageData(bytes));
    std::lock_guard lock(mutex_);
    // Each entry costs 1, so the limit counts pictures, not bytes.
    cache_.insert(id, decoded, 1);
    return true;
}

bool ImageViewerProvider::contains(const QString& id) const
{
    std::lock_guard lock(mutex_);
    return cache_.contains(id);
}

QImage ImageViewerProvider::image(const QString& id)
{
    std::lock_guard lock(mutex_);
    const QImage* cached = cache_.object(id);
    // Copied under the lock: the cache owns the object and may delete it on a later insert.
    return cached ? *cached : QImage();
}
