#pragma once

#include <QQuickAsyncImageProvider>

class AsyncImageResponse;

// The provider "zorvek": avatars of contacts and chats, thumbnails of
// container files and messages, and full images of image messages. Each
// request becomes one AsyncImageResponse, on the thread the engine calls
// from.
class AsyncImageProvider : public QQuickAsyncImageProvider
{
public:
    // The response's request is started queued, once the engine holds it.
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The response the image id names, not started. A path that names no
    // kind gets one that finishes with an error as soon as it starts: the
    // engine cannot take none.
    static AsyncImageResponse* createResponse(const QString& id, const QSize& requestedSize);
};
