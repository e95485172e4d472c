/*
 * Exports an image message's picture into memory and completes the response from the bytes.
 * makeRequest connects to the service's export signals, then the function given to runOn looks the
 * message up, picks the file and starts the export, and the task id travels back to
 * setExportTaskId. Both slots compare task ids to find their own export; an outcome that arrives
 * before the id is known waits in early_ and is replayed.
 */
#include "imagemessageresponse.h"

#include "entries/imagemessageentry.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/icontainerfileservice.h"
#include "ui/iuiclient.h"

ImageMessageResponse::ImageMessageResponse(qint64 messageId, qint64 chatId, const QSize& requestedSize)
    : AsyncImageResponse(QStringLiteral("imageMessage"), 0, requestedSize)
    , messageId_(messageId)
    , chatId_(chatId)
{
    // The base got id 0, which would otherwise end the name in the error texts; message 7 gives
    // AsyncImageResponse_imageMessage_7.
    setObjectName(QStringLiteral("AsyncImageResponse_imageMessage_%1").arg(messageId));
}

void ImageMessageResponse::makeRequest()
{
    if (messageId_ == 0 || chatId_ == 0) {
        failWith(QStringLiteral("%1: failed to make request for invalid id"), Q_FUNC_INFO);
        return;
    }
    const QPointer<IContainerFileService> service =
        IUiClient::instance() ? IUiClient::instance()->containerFileService() : nullptr;
    if (!service) {
        failWith(QStringLiteral("%1: container file service is not available"), Q_FUNC_INFO);
        return;
    }
    if (isCancelled()) {
        failWith(QStringLiteral("%1: request has been canceled"), Q_FUNC_INFO);
        return;
    }
    // Before the export is asked for, so that its outcome cannot be missed.
    connect(service, &IContainerFileService::exportError, this, &ImageMessageResponse::onExportError);
    // The default connection type delivers a signal from another thread through this response's
    // event queue, so the slots and setExportTaskId share early_ without a lock.
    connect(service, &IContainerFileService::exportBinaryResult, this, &ImageMessageResponse::onExportBinaryResult);

    const std::shared_ptr<IMessageRepository> repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository) {
        failWith(QStringLiteral("%1: message repository is not available"), Q_FUNC_INFO);
        return;
    }
    startTimeout();
    // Set before runOn: on the same thread the whole exchange, setExportTaskId included, happens
    // inside that call, and setting the flag afterwards would leave it on and hold the result
    // back.
    awaitingTaskId_ = true;
    const char* signature = Q_FUNC_INFO;
    // The entry cache and the service's task queues belong to the GUI thread.
    runOn(repository.get(), [repository, service, messageId = messageId_, chatId = chatId_,
                             signature](const Remote& remote) {
        const QSharedPointer<MessageEntry> entry = repository->cachedMessage(messageId);
        const QString idText = QString::number(messageId);
        if (!entry) {
            remote.fail(QStringLiteral("%1: message with id %2 is not found").arg(QStringLiteral("%1"), idText),
                        signature);
            return;
        }
        if (entry->type() != MessageEntry::Image) {
            remote.fail(QStringLiteral("%1: message with id %2 is not an image").arg(QStringLiteral("%1"), idText),
                        signature);
            return;
        }
        // Tested again, because runOn watches only the repository and the service may have gone
        // while the call was queued.
        if (!service) {
            remote.fail(QStringLiteral("%1: container file service is not available"), signature);
            return;
        }
        auto* image = static_cast<ImageMessageEntry*>(entry.data());
        const QString resizePath = image->largestResizePath();
        // -1 goes with the attachment file itself; hasExportTask below must get the same number,
        // so that it looks for this very picture.
        const int partId = resizePath.isEmpty() ? -1 : image->selectLargestResize();
        // A picture is read whole before it is decoded: within what a
        // picture file may take.
        const QString path = resizePath.isEmpty() ? image->filePath() : resizePath;
        qint64 taskId = service->exportImageToMemory(messageId, chatId, path, partId);
        // Refused because the same picture is on its way already (the list
        // made its delegate again, or another view shows it): that export's
        // result, under the message id, serves this request too.
        if (taskId == 0 && service->hasExportTask(messageId, partId))
            taskId = messageId;
        remote.reply([taskId, signature](AsyncImageResponse& response) {
            static_cast<ImageMessageResponse&>(response).setExportTaskId(taskId, signature);
        });
    });
}

void ImageMessageResponse::setExportTaskId(qint64 taskId, const char* signature)
{
    awaitingTaskId_ = false;
    // Emptied before the replay, with the flag already off, so the slots take their normal path.
    // For message 7, an early result under task 7 waits here; the answer 7 passes it to
    // handleResult, while the answer 0 drops it and fails.
    const QVector<EarlyOutcome> early = std::exchange(early_, {});
    if (taskId == 0) {
        failWith(QStringLiteral("%1: Unable to get attachment data (invalid request)"), signature);
        return;
    }
    exportTaskId_ = taskId;
    for (const EarlyOutcome& outcome : early) {
        if (outcome.failed)
            onExportError(outcome.taskId);
        else
            onExportBinaryResult(outcome.taskId, outcome.data);
    }
}

void ImageMessageResponse::onExportError(qint64 taskId)
{
    if (awaitingTaskId_) {
        // Just an outcome under this message's id is kept; those of other messages are dropped at
        // once.
        if (taskId == messageId_)
            early_.push_back({taskId, true, {}});
        return;
    }
    if (exportTaskId_ == 0 || taskId != exportTaskId_)
        return;
    failWith(QStringLiteral("%1: Unable to get attachment data (export error)"), Q_FUNC_INFO);
}

void ImageMessageResponse::onExportBinaryResult(qint64 taskId, QByteArray data)
{
    if (awaitingTaskId_) {
        if (taskId == messageId_)
            early_.push_back({taskId, false, data});
        return;
    }
    // 0 means no export was accepted. A second outcome for the same task changes nothing, as
    // handleResult returns once finished_ is set.
    if (exportTaskId_ == 0 || taskId != exportTaskId_)
        return;
    handleResult(taskId, data);
}
