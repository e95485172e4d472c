/*
 * Fetches one image over HTTP and hands its bytes to a callback. start() checks the address, sends
 * the request and creates an object that collects the body as it arrives. The reply's end, its
 * destruction, an oversized body and the time-out all lead to finish(), where the first to arrive
 * takes the callback and later ones find none. The object belongs to nobody but its parent and
 * schedules its own deletion there.
 */
#include "core/controllers/uifacing/previewimagedownload.h"

#include "core/network/serverendpoint.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace CoreApi {

bool PreviewImageDownload::looksLikeImage(const QByteArray& body)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xff\xd8\xff", 3);
    if (body.startsWith(png) || body.startsWith(jpeg) || body.startsWith("GIF87a") || body.startsWith("GIF89a"))
        return true;
    // RIFF is a container for several formats: bytes 4 to 7 hold a size and bytes 8 to 11 name the
    // content, so 12 bytes are needed to tell WebP from, say, a WAV sound.
    return body.size() >= 12 && body.startsWith("RIFF") && body.mid(8, 4) == "WEBP";
}

bool PreviewImageDownload::start(QNetworkAccessManager* manager, const QUrl& address,
                                 const SingleShotTimer::Factory& timers, QObject* parent, Done done)
{
    const QString scheme = address.scheme().toLower();
    if (!manager || !address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    QNetworkRequest request(address);
    request.setSslConfiguration(sslConfigurationForUrl(address));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->get(request);
    if (!reply)
        return false;
    auto* download = new PreviewImageDownload(reply, parent, std::move(done));
    // The download owns its timer, and finish() stops it when the reply ends first.
    download->timer_ = timers(kTimeoutMs, [download] { download->onTimeout(); });
    download->timer_->start();
    return true;
}

PreviewImageDownload::PreviewImageDownload(QNetworkReply* reply, QObject* parent, Done done)
    : QObject(parent)
    , reply_(reply)
    , done_(std::move(done))
{
    connect(reply, &QNetworkReply::readyRead, this, &PreviewImageDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &PreviewImageDownload::onFinished);
    // The manager going away takes its replies along unfinished.
    connect(reply, &QObject::destroyed, this, [this] {
        reply_ = nullptr;
        finish(false);
    });
}

void PreviewImageDownload::onReadyRead()
{
    if (!reply_)
        return;
    const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    // A declared length above the cap ends the download before its body is read. The header may be
    // missing or too small, so the collected size is checked as well.
    if (declared.isValid() && declared.toLongLong() > kMaxImageBytes) {
        abortAndFail();
        return;
    }
    body_ += reply_->readAll();
    if (body_.size() > kMaxImageBytes)
        abortAndFail();
}

void PreviewImageDownload::onFinished()
{
    if (!reply_)
        return;
    if (reply_->error() != QNetworkReply::NoError
        || reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        finish(false);
        return;
    }
    // Takes bytes that arrived after the last readyRead; the cap is checked again because of them.
    body_ += reply_->readAll();
    finish(body_.size() <= kMaxImageBytes && looksLikeImage(body_));
}

void PreviewImageDownload::onTimeout()
{
    abortAndFail();
}

void PreviewImageDownload::abortAndFail()
{
    if (reply_) {
        // abort() reports the end at once: it must not answer a second time.
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
    }
    finish(false);
}

void PreviewImageDownload::finish(bool ok)
{
    if (!done_)
        return;
    // The callback is moved out and the member emptied before anything else, so that a call of
    // finish() from inside the steps below returns at once.
    const Done done = std::move(done_);
    done_ = nullptr;
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
    }
    if (timer_)
        timer_->stop();
    if (!ok)
        body_.clear();
    // Deletion waits for the event loop, so body_ is still alive while done reads it.
    deleteLater();
    done(ok, body_);
}

}  // namespace CoreApi
