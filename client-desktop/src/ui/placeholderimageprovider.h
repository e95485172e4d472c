#pragma once

#include <QQuickImageProvider>

// Holds the place of an image provider whose class is not part of the
// program yet: every request gives an empty image.
class PlaceholderImageProvider : public QQuickImageProvider
{
public:
    PlaceholderImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
