/*
 * Gets a message's thumbnail in two steps: bytes already held by the cached entry complete the
 * response directly, and otherwise the repository is asked to read them. Both steps run on the
 * repository's thread through runOn, and the answer comes back to handleResult.
 */
#include "attachmentthumbnailresponse.h"

#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

AttachmentThumbnailResponse::AttachmentThumbnailResponse(qint64 messageId)
    : AsyncImageResponse(QStringLiteral("thumbnail"), messageId, QSize())
{
    setMaxDecodedBytes(kMaxDecodedThumbnailBytes);
}

void AttachmentThumbnailResponse::makeRequest()
{
    if (id() == 0) {
        failWith(QStringLiteral("%1: failed to make request for invalid id"), Q_FUNC_INFO);
        return;
    }
    if (isCancelled()) {
        failWith(QStringLiteral("%1: request has been canceled"), Q_FUNC_INFO);
        return;
    }
    const std::shared_ptr<IMessageRepository> repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository) {
        failWith(QStringLiteral("%1: message repository is not available"), Q_FUNC_INFO);
        return;
    }
    // Started before the hop, so the limit also covers a repository thread that is slow to run the
    // posted function.
    startTimeout();
    const char* signature = Q_FUNC_INFO;
    // The entry cache takes no lock: it is read on the repository's thread.
    runOn(repository.get(), [repository, id = id(), signature](const Remote& remote) {
        const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
        if (!entry) {
            remote.fail(QStringLiteral("%1: message with id %2 is not found").arg(QStringLiteral("%1"), QString::number(id)),
                        signature);
            return;
        }
        const QByteArray held = entry->thumbnailData();
        if (!held.isEmpty()) {
            remote.complete(held);
            return;
        }
        // The captured shared_ptr keeps the repository alive until this call is made.
        repository->requestMessageThumbnailData(id, remote.resultDelegate());
    });
}
