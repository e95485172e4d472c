/*
 * Answers each request with a null image and, if asked, an invalid size.
 */
#include "placeholderimageprovider.h"

PlaceholderImageProvider::PlaceholderImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage PlaceholderImageProvider::requestImage(const QString&, QSize* size, const QSize&)
{
    if (size)
        *size = QSize();
    return {};
}
