/*
 * Carries a request from its start to its one finished signal. Subclasses fetch bytes through
 * runOn, whose Remote handle brings the answer back to the response's thread. There handleResult,
 * setFinishedWithError and failWith compete, and finished_ lets just the first of them through.
 * The cancel flag is atomic and shared with Remote; the other state is left to the response's
 * thread.
 */
#include "asyncimageresponse.h"

#include "core/components/postfunc.h"
#include "imageutils.h"

#include <QLoggingCategory>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcAsyncImageProvider, "app.asyncImageProvider")
}

AsyncImageResponse::AsyncImageResponse(const QString& kind, qint64 id, const QSize& requestedSize)
    : id_(id)
    , requestedSize_(requestedSize)
{
    setObjectName(QStringLiteral("AsyncImageResponse_%1_%2").arg(kind).arg(id));
}

AsyncImageResponse::~AsyncImageResponse() = default;

QQuickTextureFactory* AsyncImageResponse::textureFactory() const
{
    if (image_.isNull())
        return nullptr;
    return QQuickTextureFactory::textureFactoryForImage(image_);
}

QString AsyncImageResponse::errorString() const
{
    return errorText_;
}

void AsyncImageResponse::cancel()
{
    // Sets the flag and no more: finished follows when bytes, an error or the time-out arrive.
    cancelled_->exchange(true);
}

void AsyncImageResponse::handleResult(qint64 /*id*/, const QByteArray& data)
{
    if (finished_)
        return;
    if (isCancelled()) {
        errorText_ = errorText(QStringLiteral("%1: request has been canceled"));
    } else {
        // A reader that can decode smaller does so for the requested size.
        QImage image = decodeImageData(data, maxDecodedBytes_, requestedSize_);
        if (image.isNull()) {
            errorText_ = errorText(QStringLiteral("%1: failed to load image from data"));
        } else {
            // Cropped before rounding, as the radius is in pixels of the requested size and a
            // later crop would cut into the rounded corners. An empty size keeps the picture as
            // decoded.
            if (!requestedSize_.isEmpty())
                image = scaleAndCropImage(image, requestedSize_);
            if (radius_ > 0)
                image = roundedImage(image, radius_);
            image_ = image;
        }
    }
    if (!errorText_.isEmpty())
        qCDebug(lcAsyncImageProvider) << Q_FUNC_INFO << "error:" << errorText_;
    finish();
}

void AsyncImageResponse::setFinishedWithError(const QString& text)
{
    if (finished_)
        return;
    errorText_ = text;
    qCDebug(lcAsyncImageProvider) << Q_FUNC_INFO << "error:" << errorText_;
    finish();
}

QString AsyncImageResponse::errorText(const QString& format) const
{
    return format.arg(objectName());
}

void AsyncImageResponse::failWith(const QString& format, const char* signature)
{
    if (finished_)
        return;
    errorText_ = errorText(format);
    qCDebug(lcAsyncImageProvider) << signature << "error:" << errorText_;
    finish();
}

AsyncImageResponse::ResultDelegate AsyncImageResponse::resultDelegate()
{
    return ResultDelegate(this, [this](qint64 id, QByteArray data) { handleResult(id, data); });
}

void AsyncImageResponse::startTimeout()
{
    if (timeout_ || finished_)
        return;
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    // Taken here because inside the lambda Q_FUNC_INFO would name the lambda itself; the literal
    // has static storage, so the bare pointer may be kept.
    const char* signature = Q_FUNC_INFO;
    connect(timeout_, &QTimer::timeout, this,
            [this, signature] { failWith(QStringLiteral("%1: request timed out"), signature); });
    timeout_->start(timeoutMs_);
}

void AsyncImageResponse::finish()
{
    // Set before the signal, so that a slot calling back in finds the response done. The image or
    // error text must be in place by now, as the engine reads it on finished.
    finished_ = true;
    if (timeout_)
        timeout_->stop();
    emit finished();
}

void AsyncImageResponse::runOn(QObject* target, std::function<void(const Remote&)> fn)
{
    Remote remote;
    remote.response_ = this;
    // Shares ownership of the flag, so isCancelled still works on the other thread after the
    // response is deleted.
    remote.cancelled_ = cancelled_;
    remote.delegate_ = resultDelegate();
    remote.sameThread_ = target->thread() == QThread::currentThread();
    if (remote.sameThread_) {
        fn(remote);
        return;
    }
    QPointer<QObject> guard(target);
    postFunc(target, [guard, remote, fn = std::move(fn)] {
        if (guard)
            fn(remote);
    });
}

void AsyncImageResponse::Remote::reply(std::function<void(AsyncImageResponse&)> fn) const
{
    if (sameThread_) {
        if (response_)
            fn(*response_);
        return;
    }
    // The posted function captures this copy and not the Remote, which may be gone when it runs;
    // the pointer is tested again there, on the response's own thread.
    const QPointer<AsyncImageResponse> response = response_;
    postFuncIfAlive(QPointer<QObject>(response_.data()), [response, fn = std::move(fn)] {
        if (response)
            fn(*response);
    });
}

void AsyncImageResponse::Remote::fail(const QString& format, const char* signature) const
{
    reply([format, signature](AsyncImageResponse& response) { response.failWith(format, signature); });
}

void AsyncImageResponse::Remote::complete(const QByteArray& data) const
{
    reply([data](AsyncImageResponse& response) { response.handleResult(response.id(), data); });
}
