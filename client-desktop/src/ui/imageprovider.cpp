/*
 * Turns an image id such as "thumbnail?id=42" into a picture: requestImage parses the id,
 * thumbnailImage reads the bytes on the repository's thread and decodes them on the caller's, and
 * scaling comes last.
 */
#include "imageprovider.h"

#include "core/components/postfunc.h"
#include "imageutils.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include <QThread>
#include <QUrl>
#include <QUrlQuery>

ImageProvider::ImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage ImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QUrl url(id);
    const QUrlQuery query(url);
    // A missing or unreadable number parses as 0, which counts as no message here.
    const qint64 messageId = query.queryItemValue(QStringLiteral("id")).toLongLong();
    if (messageId == 0)
        return {};

    QImage image;
    if (url.path() == QLatin1String("thumbnail"))
        image = thumbnailImage(messageId);
    // The picture keeps its shape inside the requested box: 200x100 asked for at 50x50 gives
    // 50x25.
    if (requestedSize.isValid())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (size)
        *size = image.size();
    return image;
}

QImage ImageProvider::thumbnailImage(qint64 messageId)
{
    const std::shared_ptr<IMessageRepository> repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository)
        return {};
    QByteArray bytes;
    const auto read = [&] {
        if (const QSharedPointer<MessageEntry> entry = repository->cachedMessage(messageId))
            bytes = entry->thumbnailData();
    };
    // The lambda writes to a local by reference, so this frame must not end before it has run.
    if (repository->thread() == QThread::currentThread())
        read();
    else
        postFuncAndWait(repository.get(), read, "ImageProvider::thumbnailImage");
    return decodeImageData(bytes, kMaxDecodedThumbnailBytes);
}
