#pragma once

#include <QQuickImageProvider>

// The provider "provider": thumbnails that a message entry holds in memory,
// image://provider/thumbnail?id=<message id>.
class ImageProvider : public QQuickImageProvider
{
public:
    ImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The decoded thumbnail bytes of the cached entry, or an empty image. The
    // entry cache takes no lock: it is read on the repository's thread.
    static QImage thumbnailImage(qint64 messageId);
};
