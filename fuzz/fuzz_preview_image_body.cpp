// The body of a link preview's full image as the preview download takes it
// from the image's server (another user's choice): the reply's status,
// declared length, errors, the body in chunks and a time-out come from the
// input, through a network manager whose replies the harness serves. Whatever
// comes, the download answers once; a success carries exactly the body that
// came, within the cap and starting as an image, which is then decoded as the
// desktop shows it, within the pixel cap.
// Input: flags (bit 0 declares a length, bit 1 ends in a network error, bit 2
// times out after the chunks, bits 3-4 the status: 200, 404, 206, 302), the
// declared length (0: the body's own, 255: above the cap, else that many KiB),
// the count of chunks (1-8), then the body (a PNG's chunks with their own
// CRCs, so that mutated headers reach the caps).
#include "imageutils.h"

#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/pngchunks.h"

#include "core/controllers/uifacing/previewimagedownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <cstdlib>
#include <cstring>

namespace {

class PreviewBodyReply : public QNetworkReply
{
public:
    PreviewBodyReply(const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void declare(int status, qint64 length)
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        if (length >= 0)
            setHeader(QNetworkRequest::ContentLengthHeader, length);
    }
    void serve(const QByteArray& chunk)
    {
        pending_ += chunk;
        emit readyRead();
    }
    void end(bool failed)
    {
        if (failed)
            setError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"));
        setFinished(true);
        emit finished();
    }
    void abort() override
    {
        aborted = true;
        setError(QNetworkReply::OperationCanceledError, QStringLiteral("aborted"));
        setFinished(true);
        emit finished();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending_.size() + QIODevice::bytesAvailable(); }

    bool aborted = false;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, pending_.size());
        std::memcpy(data, pending_.constData(), size_t(count));
        pending_.remove(0, int(count));
        return count;
    }

private:
    QByteArray pending_;
};

class PreviewBodyManager : public QNetworkAccessManager
{
public:
    QPointer<PreviewBodyReply> last;

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        last = new PreviewBodyReply(request, this);
        return last;
    }
};

// Runs out only when the harness says so.
class PreviewBodyTimer : public SingleShotTimer
{
public:
    explicit PreviewBodyTimer(std::function<void()> onTimeout)
        : onTimeout_(std::move(onTimeout))
    {
    }
    void start() override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void runOut()
    {
        if (active_) {
            active_ = false;
            onTimeout_();
        }
    }

private:
    std::function<void()> onTimeout_;
    bool active_ = false;
};

PreviewBodyManager* previewBodyManager = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    previewBodyManager = new PreviewBodyManager;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Download = CoreApi::PreviewImageDownload;
    FuzzInput input(data, size);
    const quint8 flags = input.takeByte();
    const quint8 declared = input.takeByte();
    const int chunks = 1 + (input.takeByte() & 7);
    const QByteArray body = withPngChecksums(input.rest());
    static const int statuses[] = {200, 404, 206, 302};
    const int status = statuses[(flags >> 3) & 3];
    const qint64 length = !(flags & 1) ? -1
        : declared == 0                ? body.size()
        : declared == 255              ? Download::kMaxImageBytes + 1
                                       : qint64(declared) * 1024;

    PreviewBodyTimer* timer = nullptr;
    const SingleShotTimer::Factory timers = [&timer](int, std::function<void()> onTimeout) {
        auto made = std::make_unique<PreviewBodyTimer>(std::move(onTimeout));
        timer = made.get();
        return std::unique_ptr<SingleShotTimer>(std::move(made));
    };
    int answers = 0;
    bool ok = false;
    QByteArray answered;
    const bool started = Download::start(previewBodyManager, QUrl(QStringLiteral("https://img.example.com/a.png")),
                                         timers, nullptr, [&](bool success, const QByteArray& got) {
                                             ++answers;
                                             ok = success;
                                             answered = got;
                                         });
    const QPointer<PreviewBodyReply> reply = previewBodyManager->last;
    if (!started || !reply || !timer)
        std::abort();
    reply->declare(status, length);
    const int step = qMax(1, (body.size() + chunks - 1) / chunks);
    for (int offset = 0; offset < body.size() && reply && answers == 0; offset += step)
        reply->serve(body.mid(offset, step));
    if (flags & 4)
        timer->runOut();
    if (reply && answers == 0)
        reply->end((flags & 2) != 0);

    if (answers != 1)
        std::abort();
    if (ok) {
        if (status != 200 || (flags & 6) || answered != body || answered.size() > Download::kMaxImageBytes
            || !Download::looksLikeImage(answered) || length > Download::kMaxImageBytes)
            std::abort();
        const QImage image = decodeImageData(answered);
        if (!image.isNull() && (image.width() > kMaxDecodedImageSide || image.height() > kMaxDecodedImageSide))
            std::abort();
    } else if (!answered.isEmpty()) {
        std::abort();
    }
    // The download and its reply delete themselves later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (reply)
        std::abort();
    return 0;
}
