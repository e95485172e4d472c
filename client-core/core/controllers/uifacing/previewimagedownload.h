#pragma once

#include "core/utils/singleshottimer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace CoreApi {

// One download of a link preview's full image. The address comes with
// another user's message, so only http and https are fetched, redirects are
// not followed, only status 200 counts, the body is capped (the download is
// aborted above the cap) and must start as PNG, JPEG, GIF or WebP. The first
// of the reply's end and the time-out ends the download, which then answers
// once and deletes itself.
class PreviewImageDownload : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
    static constexpr int kTimeoutMs = 10000;

    // ok false: failed, timed out or not an image; the body is then empty.
    using Done = std::function<void(bool ok, const QByteArray& body)>;

    // Whether the bytes start as one of the image formats a preview may carry.
    static bool looksLikeImage(const QByteArray& body);

    // False, with nothing started and nothing answered, when the address is
    // not fetchable or the manager gave no reply; otherwise done is called
    // once, later.
    static bool start(QNetworkAccessManager* manager, const QUrl& address, const SingleShotTimer::Factory& timers,
                      QObject* parent, Done done);

private:
    PreviewImageDownload(QNetworkReply* reply, QObject* parent, Done done);

    void onReadyRead();
    void onFinished();
    void onTimeout();
    // Aborts without the reply's end reaching onFinished, and answers a failure.
    void abortAndFail();
    void finish(bool ok);

    QPointer<QNetworkReply> reply_;
    std::unique_ptr<SingleShotTimer> timer_;
    QByteArray body_;
    Done done_;
};

}  // namespace CoreApi
