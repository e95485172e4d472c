#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/messagestatusv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/api/messages/targetcall.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/coreconstants.h"
#include "core/utils/dcheckmessage.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcMessageApiPosting, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr quint16 kPostingRetryLimit = 4;
constexpr quint16 kPostingClosedTransferLimit = 3;
// How long an answer's commit waits for the answer of the post that left
// with it.
// How many answers, each posted with the one before, share one commit.
constexpr int kPostingAnswersPerCommit = 4;

int postingPartNumber(const PendingUpload& upload)
{
    return QFileInfo(upload.blocksDirectory).fileName().toInt();
}

}  // namespace

void MessageSendReceiveHttpApi::send(const std::shared_ptr<PendingUpload>& upload, bool durable)
{
    const qint64 id = upload->meta.senderMessageId;
    const QByteArrayList own = cachedOwnCertificateTexts();
    UploadFileInfo info = upload->getFileInfo(own);
    // The service compares the receivers' certificates alone.
    info.certsHash = upload->certificatesInfo.knownCertsHash;

    if (isFileMessageType(upload->meta.mimeType) && upload->downloadUrl.isEmpty()) {
        auto body = std::make_shared<QFile>(upload->blocksDirectory + QStringLiteral("/2"));
        if (!body->open(QIODevice::ReadOnly)) {
            qCCritical(lcMessageApiPosting) << objectName() << "send" << "Unable to open file";
            onSendFileResult(id, Failed);
            return;
        }
        const qint64 size = body->size();
        uploadBodies_.insert(id, body);
        sendRequestAfterCommit(upload, [this, id, hash = upload->contentHash, size] {
            invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::sendPrepareFileUploadData, id,
                             hash, size);
        });
        return;
    }
    if (!upload->serviceAttributes.isEmpty()) {
        sendRequestAfterCommit(upload, [this, id, info, attributes = upload->serviceAttributes] {
            invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::sendServiceMessage, id, info,
                             attributes);
        });
        return;
    }
    QFile contentFile(upload->blocksDirectory + QStringLiteral("/1"));
    if (!contentFile.open(QIODevice::ReadOnly)) {
        DCHECK(false) << "Unable to open file";
        return;
    }
    const QByteArray content = contentFile.readAll();
    QList<UploadFileInfo> attachments;
    if (filesQueue_) {
        QList<std::shared_ptr<PendingUpload>> parts = filesQueue_->uploadsOf(id);
        std::sort(parts.begin(), parts.end(),
                  [](const std::shared_ptr<PendingUpload>& a, const std::shared_ptr<PendingUpload>& b) {
                      return postingPartNumber(*a) < postingPartNumber(*b);
                  });
        for (const std::shared_ptr<PendingUpload>& part : qAsConst(parts))
            attachments.append(part->getFileInfo(own));
    }
    const QByteArray header = upload->certificatesInfo.needsNewHeader || isMessageToSelf(*upload)
                                  ? upload->certificatesInfo.encodedPublicHeader
                                  : QByteArray();
    const auto post = [this, id, info, attachments, content, header] {
        invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::sendMessage, id, info, attachments,
                         content, header);
    };
    if (durable) {
        postedDurable_ = true;
        sendRequestOf(upload, post);
    } else {
        sendRequestAfterCommit(upload, post);
    }
}

void MessageSendReceiveHttpApi::markUnderWay(const std::shared_ptr<PendingUpload>& upload)
{
    if (!uploadsUnderWay_.contains(upload))
        uploadsUnderWay_.append(upload);
}

void MessageSendReceiveHttpApi::sendRequestOf(const std::shared_ptr<PendingUpload>& upload,
                                              const std::function<void()>& request)
{
    markUnderWay(upload);
    request();
}

void MessageSendReceiveHttpApi::sendRequestAfterCommit(const std::shared_ptr<PendingUpload>& upload,
                                                       std::function<void()> request)
{
    // Under way already while the request waits for the commit: a pause and
    // a resume meanwhile must not start the upload a second time beside it.
    markUnderWay(upload);
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock()) {
        requests->ifNotStored([api = QPointer<MessageSendReceiveHttpApi>(this), upload] {
            if (!api)
                return;
            // Dropped with the rollback, the request never left: no answer
            // comes for it, also when it was stopped meanwhile.
            api->uploadsUnderWay_.removeAll(upload);
            api->forgetDueAnswer(upload);
            api->restartUnsentUpload(upload);
        });
    }
    tellAfterCommit([this, upload, request = std::move(request)] {
        // Stopped, failed or taken out with its chat before it left: nothing
        // goes out for it, or a message reported failed or removed would
        // still be delivered.
        if (upload->uploadState == 2 || !isStillQueued(upload)) {
            uploadsUnderWay_.removeAll(upload);
            forgetDueAnswer(upload);
            return;
        }
        request();
    });
}

std::shared_ptr<PendingUpload> MessageSendReceiveHttpApi::answerArrived(qint64 senderMessageId)
{
    std::shared_ptr<PendingUpload> answered;
    for (auto it = uploadsUnderWay_.begin(); it != uploadsUnderWay_.end();) {
        if ((*it)->meta.senderMessageId != senderMessageId) {
            ++it;
            continue;
        }
        QueueManager* queue = queueOf(**it);
        if (!answered && queue && queue->uploadsOf(senderMessageId).contains(*it))
            answered = *it;
        it = uploadsUnderWay_.erase(it);
    }
    return answered;
}

bool MessageSendReceiveHttpApi::stoppedUploadAnswered(qint64 senderMessageId, DueAnswer kind)
{
    const auto due = std::find_if(stoppedAnswersDue_.begin(), stoppedAnswersDue_.end(),
                                  [senderMessageId, kind](const QPair<std::shared_ptr<PendingUpload>, DueAnswer>& due) {
                                      return due.first->meta.senderMessageId == senderMessageId && due.second == kind;
                                  });
    if (due == stoppedAnswersDue_.end())
        return false;
    qCDebug(lcMessageApiPosting) << objectName() << "answer of a stopped upload, message id:" << senderMessageId;
    uploadsUnderWay_.removeAll(due->first);
    stoppedAnswersDue_.erase(due);
    processUploads();
    return true;
}

void MessageSendReceiveHttpApi::forgetDueAnswer(const std::shared_ptr<PendingUpload>& upload)
{
    stoppedAnswersDue_.erase(std::remove_if(stoppedAnswersDue_.begin(), stoppedAnswersDue_.end(),
                                            [&upload](const QPair<std::shared_ptr<PendingUpload>, DueAnswer>& due) {
                                                return due.first == upload;
                                            }),
                             stoppedAnswersDue_.end());
}

void MessageSendReceiveHttpApi::renewTokenAndRetry()
{
    if (frontendConnection_)
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendSMAPIRenewToken,
                         frontendConnection_->nextOpaque());
    scheduleRetry();
}

void MessageSendReceiveHttpApi::onPrepareFileUploadDataResult(qlonglong senderMessageId,
                                                              MessageServiceRequestResult result,
                                                              PrepareFileUploadData data)
{
    qCDebug(lcMessageApiPosting) << objectName() << "onPrepareFileUploadDataResult"
                                 << "message id: " << senderMessageId << "result: " << int(result)
                                 << "headers size: " << data.httpHeaders.size();
    if (stoppedUploadAnswered(senderMessageId, DueAnswer::Prepare))
        return;
    // Of a message's files, the one whose request this answers, current or not.
    const std::shared_ptr<PendingUpload> answered = answerArrived(senderMessageId);
    const std::shared_ptr<PendingUpload> upload = answered ? answered : findQueuedUpload(senderMessageId);
    if (!upload) {
        uploadBodies_.remove(senderMessageId);
        processUploads();
        qCCritical(lcMessageApiPosting) << objectName() << "onPrepareFileUploadDataResult" << "upload not found";
        return;
    }
    switch (result) {
    case Success:
        if (upload->uploadState == 1) {
            upload->uploadUrl = data.uploadUrl;
            upload->downloadUrl = data.downloadUrl;
            upload->fileId = data.fileId;
            upload->uploadState = 3;
            sendRequestOf(upload, [this, senderMessageId, data] {
                invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::beginFileUpload,
                                 qint64(senderMessageId), data, uploadBodies_.value(senderMessageId));
            });
        } else if (upload->uploadState == 2) {
            removeMessageEntries(senderMessageId);
            processUploads();
        }
        return;
    case NetworkProblem:
        scheduleRetry();
        return;
    case AuthorizationFailed:
        renewTokenAndRetry();
        return;
    default:
        if (++upload->retryCount > kPostingRetryLimit)
            failUpload(senderMessageId, int(Result::LogicError));
        else
            scheduleRetry();
        return;
    }
}

void MessageSendReceiveHttpApi::onUploadProgress(qlonglong senderMessageId, qlonglong bytesSent,
                                                 qlonglong bytesTotal)
{
    if (!filesQueue_ || bytesTotal == 0)
        return;
    std::shared_ptr<PendingUpload> upload = filesQueue_->currentUpload();
    if (!upload || upload->meta.senderMessageId != senderMessageId)
        upload = filesQueue_->findUpload(senderMessageId);
    if (!upload)
        return;
    const qint64 percent = upload->totalSize != 0 ? (bytesSent + upload->uploadedBefore) * 100 / upload->totalSize
                                                  : bytesSent * 100 / bytesTotal;
    if (percent < 0 || percent > 100)
        return;
    upload->uploadedBytes = bytesSent;
    filesQueue_->persistUpload(upload);
    emit callbackUploaderProgressChanged(qulonglong(senderMessageId), uchar(percent));
}

void MessageSendReceiveHttpApi::onSendFileResult(qlonglong senderMessageId, MessageServiceRequestResult result)
{
    // A stopped transfer's answer after its message was sent again ends
    // nothing: the body held now is the new upload's.
    if (stoppedUploadAnswered(senderMessageId, DueAnswer::Body))
        return;
    // The client is done with the body whatever the answer.
    uploadBodies_.remove(senderMessageId);
    std::shared_ptr<PendingUpload> upload = answerArrived(senderMessageId);
    if (!upload && filesQueue_) {
        upload = filesQueue_->currentUpload();
        if (!upload || upload->meta.senderMessageId != senderMessageId)
            upload = filesQueue_->findUpload(senderMessageId);
    }
    if (!upload) {
        processUploads();
        return;
    }
    // Stopped during the transfer: reported once, whatever the transfer did.
    if (result == Cancelled || upload->uploadState == 2) {
        failUpload(senderMessageId, int(Result::Stopped));
        return;
    }
    if (result == ConnectionClosed) {
        if (++upload->fileRetryCount < kPostingClosedTransferLimit) {
            upload->downloadUrl.clear();
            upload->uploadState = 1;
            send(upload);
            processUploads();
        } else {
            failUpload(senderMessageId, int(Result::NetworkError));
        }
        return;
    }
    if (result != Success) {
        failUpload(senderMessageId, int(Result::LogicError));
        return;
    }

    const QList<std::shared_ptr<PendingUpload>> parts = filesQueue_->uploadsOf(senderMessageId);
    bool allUploaded = true;
    for (const std::shared_ptr<PendingUpload>& part : parts) {
        if (part->totalSize != 0)
            part->uploadedBefore += upload->fileSize;
        if (!part->certificatesInfo.isValid() && upload->certificatesInfo.isValid()) {
            part->certificatesInfo = upload->certificatesInfo;
            part->updateNeedsHeaderFlag();
        }
        allUploaded = allUploaded && !part->downloadUrl.isEmpty();
    }
    filesQueue_->persistUpload(upload);
    // The last file posts the message and stays the queue's current upload
    // until the answer, so that no other part posts it again.
    if (allUploaded) {
        send(upload);
        return;
    }
    // Answered during a pause it waits in the list, at its front.
    filesQueue_->moveUploadToBack(upload);
    processUploads();
}

void MessageSendReceiveHttpApi::onSendMessageResult(qlonglong senderMessageId, MessageServiceRequestResult result,
                                                    qlonglong serverMessageId, QDateTime created)
{
    if (stoppedUploadAnswered(senderMessageId, DueAnswer::Post))
        return;
    const std::shared_ptr<PendingUpload> answered = answerArrived(senderMessageId);
    if (!isQueued(senderMessageId)) {
        processUploads();
        return;
    }
    // Of an image's files, the one that posted it, also when a pause handed it back.
    const std::shared_ptr<PendingUpload> upload = answered ? answered : findQueuedUpload(senderMessageId);
    const auto removeAll = [this, &upload, senderMessageId] {
        if (messagesQueue_ && messagesQueue_->hasUpload(senderMessageId))
            dropUpload(upload);
        removeMessageEntries(senderMessageId);
    };
    const auto failWithLogicError = [this, &removeAll, senderMessageId] {
        removeAll();
        reportUploadFailure(senderMessageId, Result::LogicError);
        processUploads();
    };

    switch (result) {
    case Success: {
        // The answer's writes (server id, read pointer, the upload's removal,
        // delivery status and date, a preview's text) are one commit; what
        // they tell the server and the desktop follows it.
        const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
        const bool grouped = requests && requests->beginGroupCall();
        // The answer before this one waits in the group for this one.
        const bool joinsHeldAnswer = grouped && requests->groupHeld();
        emit callbackServerMessageIdRecieved(qulonglong(senderMessageId), qulonglong(serverMessageId));
        upload->serverMessageId = serverMessageId;
        if (upload->certificatesInfo.needsNewHeader) {
            CertificatesInfo stored = upload->certificatesInfo;
            stored.needsNewHeader = false;
            if (const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock())
                cache->updateChatCertificatesInfo(stored);
            upload->certificatesInfo.needsNewHeader = false;
        }
        if (isMessageToSelf(*upload)) {
            MessageStatusV2 status;
            status.statusUser = upload->destination.senderHash;
            status.statusMessageId = upload->meta.senderMessageId;
            status.deliveryStatus = 2;
            emit callbackMessageStatusesReceivedNotify({status});
        }
        removeAll();
        emit callbackUploadingComplete(qulonglong(senderMessageId), created);
        for (auto it = previewRequests_.begin(); it != previewRequests_.end(); ++it) {
            if (it.value()->meta.senderMessageId != senderMessageId)
                continue;
            it.value()->serverMessageId = serverMessageId;
            if (!it.value()->meta.previewData.isEmpty()) {
                const std::shared_ptr<PendingUpload> previewed = it.value();
                previewRequests_.erase(it);
                sendTextWithPreview(*previewed);
            }
            break;
        }
        // The next upload starts now, inside the group. A text encrypted while
        // it waited is posted at once; then this answer's commit waits for
        // that post's answer and holds both, and so on up to
        // kPostingAnswersPerCommit answers; the first hold's time limit
        // (postingHeldAnswerMs_) bounds them all.
        postedDurable_ = false;
        const bool starting = std::exchange(uploadsStarting_, true);
        processUploads();
        uploadsStarting_ = starting;
        if (grouped) {
            requests->endGroupCall();
            if (joinsHeldAnswer && postedDurable_ && ++heldAnswers_ < kPostingAnswersPerCommit
                && requests->groupHeld()) {
                // Still held, for the answer of the post that just left.
            } else if (joinsHeldAnswer || !postedDurable_ || !requests->holdGroup(postingHeldAnswerMs_)) {
                heldAnswers_ = 0;
                requests->endOwnGroup();
            } else {
                heldAnswers_ = 1;
            }
        }
        return;
    }
    case NetworkProblem:
        scheduleRetry();
        processUploads();
        return;
    case AuthorizationFailed:
        renewTokenAndRetry();
        processUploads();
        return;
    case CertificatesChanged: {
        QByteArrayList newCertificates;
        const bool held = messageServiceClient_
                          && messageServiceClient_->takeNewCertificates(senderMessageId, newCertificates);
        if (!held) {
            failWithLogicError();
            return;
        }
        if (upload->certsMismatchSeen) {
            const QString report = mismatchReport(*upload, newCertificates);
            failWithLogicError();
            if (errorsReportsApi_)
                errorsReportsApi_->reportUploadError(report, upload->destination.senderHash,
                                                     qulonglong(senderMessageId), QByteArray(), upload->meta.groupId);
            return;
        }
        const QByteArrayList accepted = acceptedReceiverCertificates(*upload, newCertificates);
        if (accepted.isEmpty()) {
            qCCritical(lcMessageApiPosting) << objectName() << "onSendMessageResult"
                                            << " CertsMismatch, but empty certs...";
            failWithLogicError();
            return;
        }
        upload->certsMismatchSeen = true;
        // Encrypted again, it is stored again before it is posted.
        upload->encryptedAhead = false;
        upload->certificatesInfo.setCertificates(accepted);
        upload->certificatesInfo.needsNewHeader = true;
        if (!MessageEncryptorTask::prepareNewPublicHeader(upload)) {
            failUpload(senderMessageId, int(Result::LogicError));
            return;
        }
        sendRequestOf(upload, [this, upload] {
            invokeTargetCall(encryptorTask_, &MessageEncryptorTask::reencryptFileBlocks, upload);
        });
        return;
    }
    default:
        if (++upload->retryCount > kPostingRetryLimit) {
            failWithLogicError();
            return;
        }
        scheduleRetry();
        processUploads();
        return;
    }
}

void MessageSendReceiveHttpApi::sendTextWithPreview(const PendingUpload& upload)
{
    MessageMetaInfo meta = upload.meta;
    meta.mimeType = QByteArray(kTextMessageWithPreviewType);
    meta.editMessageId = upload.serverMessageId;
    meta.attributeFlags = 0;
    MessageDestinationInfo destination = upload.destination;
    destination.silent = true;
    sendPreviewEdit(meta, destination, false);
}

void MessageSendReceiveHttpApi::sendPreviewEdit(MessageMetaInfo meta, const MessageDestinationInfo& destination,
                                                bool again)
{
    // Made with the post's answer, it joins that answer's commit, which the
    // service's post outlives: rolled back, the commit takes only this
    // edit's request along, and it goes once more. A second rollback is
    // reported as any failed edit is.
    meta.undoneByCaller = !again;
    requestSendTextMessage(meta, destination, false);
    const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
    if (again || !requests)
        return;
    requests->ifNotStored([api = QPointer<MessageSendReceiveHttpApi>(this), meta, destination] {
        if (!api)
            return;
        // Queued: the rollback's other undos (the dropped edit's among them)
        // come first.
        QMetaObject::invokeMethod(
            api,
            [api, meta, destination] {
                const qint64 id = meta.senderMessageId;
                // An edit of the message queued since is the newer text.
                if (api && api->messagesQueue_ && !api->messagesQueue_->hasUpload(id)
                    && !api->editsBehindPost_.contains(id))
                    api->sendPreviewEdit(meta, destination, true);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ApiV2
}  // namespace CoreApi
