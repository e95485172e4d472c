#pragma once

#include "imageutils.h"

#include "core/components/delegate.h"

#include <QImage>
#include <QPointer>
#include <QQuickImageResponse>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

// One request of the asynchronous image provider: asks a service, a
// repository or the container file service for image bytes, decodes them,
// fits them to the requested size, rounds the corners when asked, and hands
// the engine a texture or an error text.
//
// The response lives on the thread that created it (the engine's image
// loader); makeRequest, the results and the export slots run there. The
// services and repositories it asks live on the GUI thread and are called
// there. cancel() may come from any thread. finished is emitted exactly once:
// a cancelled response still finishes, and one whose source never answers
// finishes when its time-out runs out.
class AsyncImageResponse : public QQuickImageResponse
{
    Q_OBJECT

public:
    using ResultDelegate = Delegate<void(qint64, QByteArray)>;

    static constexpr int kDefaultTimeoutMs = 30000;

    // kind is the word of the object name: AsyncImageResponse_<kind>_<id>.
    AsyncImageResponse(const QString& kind, qint64 id, const QSize& requestedSize);
    ~AsyncImageResponse() override;

    // A new factory for the decoded image, owned by the caller; null unless
    // an image decoded.
    QQuickTextureFactory* textureFactory() const override;
    QString errorString() const override;

    qint64 id() const { return id_; }
    QSize requestedSize() const { return requestedSize_; }
    void setRequestedSize(const QSize& size) { requestedSize_ = size; }
    double radius() const { return radius_; }
    void setRadius(double radius) { radius_ = radius; }
    bool isCancelled() const { return cancelled_->load(); }
    // Before makeRequest: how long a request may stay unanswered.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    // What the decoded picture may take (decodeImageData).
    qint64 maxDecodedBytes() const { return maxDecodedBytes_; }
    void setMaxDecodedBytes(qint64 bytes) { maxDecodedBytes_ = bytes; }

    // Completes the response from image bytes; the id is not used.
    void handleResult(qint64 id, const QByteArray& data);
    void setFinishedWithError(const QString& text);

public slots:
    void cancel() override;
    // Starts the request; called once, queued, on the response's thread.
    virtual void makeRequest() = 0;

protected:
    // The error text of a format whose %1 is the object name.
    QString errorText(const QString& format) const;
    // Finishes with the error text of format, logged with the signature of the
    // function that found the failure.
    void failWith(const QString& format, const char* signature);
    // Posts results back to this response on its thread, dropped once the
    // response is gone.
    ResultDelegate resultDelegate();
    // Starts the time-out that finishes an unanswered request.
    void startTimeout();

    // What a function running on a service's thread may use of the response
    // without touching the object: replies go back to the response's thread.
    class Remote
    {
    public:
        bool isCancelled() const { return cancelled_->load(); }
        // Runs fn on the response (now when already on its thread), unless the
        // response is gone by then.
        void reply(std::function<void(AsyncImageResponse&)> fn) const;
        void fail(const QString& format, const char* signature) const;
        void complete(const QByteArray& data) const;
        ResultDelegate resultDelegate() const { return delegate_; }

    private:
        friend class AsyncImageResponse;
        QPointer<AsyncImageResponse> response_;
        std::shared_ptr<std::atomic_bool> cancelled_;
        ResultDelegate delegate_;
        bool sameThread_ = false;
    };

    // Runs fn on target's thread with a handle of this response: at once when
    // that is this thread, else posted (and dropped when target is gone first).
    void runOn(QObject* target, std::function<void(const Remote&)> fn);

private:
    void finish();

    const qint64 id_;
    QSize requestedSize_;
    double radius_ = 0;
    QImage image_;
    QString errorText_;
    std::shared_ptr<std::atomic_bool> cancelled_ = std::make_shared<std::atomic_bool>(false);
    bool finished_ = false;
    int timeoutMs_ = kDefaultTimeoutMs;
    qint64 maxDecodedBytes_ = kMaxDecodedImageBytes;
    QTimer* timeout_ = nullptr;
};
