/*
 * Maps an image id such as "chat?messageId=5" to a response object: the path picks the class, the
 * query items give the ids and the corner radius. createResponse only builds and configures;
 * requestImageResponse then queues the start. A zero id is not rejected here but by the
 * makeRequest of the class chosen.
 */
#include "asyncimageprovider.h"

#include "ui/attachmentthumbnailresponse.h"
#include "ui/chatasyncimageresponse.h"
#include "ui/contactasyncimageresponse.h"
#include "ui/fileasyncimageresponse.h"
#include "ui/imagemessageresponse.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

class UnknownKindImageResponse : public AsyncImageResponse
{
public:
    explicit UnknownKindImageResponse(const QString& path)
        : AsyncImageResponse(QStringLiteral("unknown"), 0, QSize())
        , path_(path)
    {
    }

    void makeRequest() override
    {
        // The two-argument arg() fills both markers in one pass and puts "%1" back for the first,
        // so that failWith can still insert the object name there.
        failWith(QStringLiteral("%1: no image of the kind \"%2\"").arg(QStringLiteral("%1"), path_), Q_FUNC_INFO);
    }

private:
    QString path_;
};

qint64 int64Item(const QUrlQuery& query, const QString& key)
{
    return query.queryItemValue(key).toLongLong();
}

} // namespace

QQuickImageResponse* AsyncImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    AsyncImageResponse* response = createResponse(id, requestedSize);
    // Queued, because makeRequest may finish at once, as for a zero id, and a finished signal
    // emitted before the return would reach nobody.
    QMetaObject::invokeMethod(response, "makeRequest", Qt::QueuedConnection);
    return response;
}

AsyncImageResponse* AsyncImageProvider::createResponse(const QString& id, const QSize& requestedSize)
{
    const QUrl url(id);
    const QString path = url.path(QUrl::FullyDecoded);
    const QUrlQuery query(url);

    double scale = 1.0;
    if (query.hasQueryItem(QStringLiteral("width"))) {
        bool isNumber = false;
        const double width = query.queryItemValue(QStringLiteral("width")).toDouble(&isNumber);
        // The radius is given for a picture of "width": with width=48, radius=10 and a requested
        // width of 96 the scale is 2 and the radius 20.
        scale = requestedSize.width() / (isNumber ? width : 1.0);
    }
    const double radius = query.queryItemValue(QStringLiteral("radius")).toDouble() * scale;

    AsyncImageResponse* response = nullptr;
    bool rounded = true;
    if (path == QLatin1String("contact")) {
        response = new ContactAsyncImageResponse(int64Item(query, QStringLiteral("id")), requestedSize);
    } else if (path == QLatin1String("chat")) {
        const qint64 messageId = int64Item(query, QStringLiteral("messageId"));
        if (messageId != 0) {
            // Cropped to the requested size, unlike "thumbnail" below, which keeps the empty size
            // its constructor sets.
            response = new AttachmentThumbnailResponse(messageId);
            response->setRequestedSize(requestedSize);
        } else {
            response = new ChatAsyncImageResponse(int64Item(query, QStringLiteral("id")), requestedSize);
        }
    } else if (path == QLatin1String("imageMessage")) {
        response = new ImageMessageResponse(int64Item(query, QStringLiteral("messageId")),
                                            int64Item(query, QStringLiteral("chatId")), requestedSize);
        rounded = false;
    } else if (path == QLatin1String("thumbnail")) {
        response = new AttachmentThumbnailResponse(int64Item(query, QStringLiteral("id")));
        rounded = false;
    } else if (path == QLatin1String("file")) {
        response = new FileAsyncImageResponse(int64Item(query, QStringLiteral("id")), requestedSize);
    } else {
        return new UnknownKindImageResponse(path);
    }

    if (rounded) {
        // NaN fails every comparison: it becomes 0.
        const double atLeastZero = radius > 0 ? radius : 0.0;
        // A radius of 80 on a requested width of 96 becomes 48. A width of -1 gives at most -0.5,
        // which handleResult takes as no rounding.
        response->setRadius(std::min(atLeastZero, response->requestedSize().width() / 2.0));
    }
    return response;
}
