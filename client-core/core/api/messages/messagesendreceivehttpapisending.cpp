/*
 * Carries an outgoing message from the request to its hand-over for posting: an upload is stored,
 * queued with the texts or the files, given receiver certificates, encrypted into blocks and
 * passed on. processUploads is the pump that callers run after a change; it takes uploads from the
 * two queues and gives them to startUpload, which goes on from uploadState. Certificate answers
 * return through processCerts and finished encryption through onSplitResult, which enters
 * startUpload again. The work is tied to storage batches: requests to the server wait for the
 * commit, and ifNotStored callbacks undo the bookkeeping after a rollback. Downloads are queued
 * and stopped here too, by message id and resize number.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/frontresultcode.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/api/messages/targetcall.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/network/serverendpoint.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/certificateutils.h"
#include "core/utils/cityhash.h"
#include "core/utils/directoryremover.h"
#include "core/utils/coreconstants.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcMessageApiSending, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

// Comes to 86,400,000 ms, which still fits an int before it widens. takeCachedCertificates adds it
// to the time stamp of the cached record, so keys stored at 10:00 count up to and including 10:00
// the next day.
constexpr qint64 kSendingCachedKeysLifetimeMs = 24 * 3600 * 1000;
constexpr int kSendingPreviewTimeout = 10;
// acceptedReceiverCertificates wants a certificate to begin with exactly this text, so a PEM with
// anything in front of the block is refused as unreadable.
const QByteArray kSendingPemBoundary = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");

// Writes the certificate into a memory BIO and returns its PEM text. A failed allocation or write
// gives an empty array, which callers have to tell apart from a certificate.
QByteArray sendingCertificatePem(X509* certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return QByteArray();
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer. The QByteArray built from it copies the bytes
    // before the unique_ptr frees the BIO on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

// A certificate answer's failure as an upload error: the connection's own
// failures are network errors, anything else an encryption error.
int sendingCertificateFailure(quint64 result)
{
    if (result == 0)
        return 0;
    return isFrontTransportFailure(result) ? int(MessageSendReceiverApiInterface::Result::NetworkError)
                                           : int(MessageSendReceiverApiInterface::Result::EncryptionError);
}

// A receiver's key must be one the content key may be wrapped for.
bool sendingKeyUsageAllowsWrapping(X509* certificate)
{
    // OpenSSL answers UINT32_MAX when the certificate has no key usage extension. That means
    // unrestricted, so it must be handled before the bits are tested.
    const uint32_t usage = X509_get_key_usage(certificate);
    if (usage == UINT32_MAX)
        return true;
    // One of the three bits is enough: a certificate with key agreement alone passes, one limited
    // to certificate signing does not.
    return (usage & (KU_DIGITAL_SIGNATURE | KU_KEY_AGREEMENT | KU_KEY_ENCIPHERMENT)) != 0;
}

// Text for mismatchReport: the hash of each PEM in decimal, followed by a separator, also after
// the last. Two certificates read "h1; h2; ", an empty list reads as nothing.
QString sendingCertificateNumbers(const QByteArrayList& certificates)
{
    QString text;
    for (const QByteArray& pem : certificates)
        text += QString::number(cityHash64(pem.constData(), size_t(pem.size()))) + QStringLiteral("; ");
    return text;
}

}  // namespace

// The MIME type alone picks the queue, so an upload's type must not change between the two kinds
// while it is queued. The result is null as long as that queue has not been set, which
// isStillQueued and dropUpload check for.
QueueManager* MessageSendReceiveHttpApi::queueOf(const PendingUpload& upload) const
{
    return isFileMessageType(upload.meta.mimeType) ? filesQueue_ : messagesQueue_;
}

// The text queue is asked first, so if both queues know the id the text answers. Null means
// neither has it.
std::shared_ptr<PendingUpload> MessageSendReceiveHttpApi::findQueuedUpload(qint64 senderMessageId) const
{
    if (messagesQueue_) {
        if (std::shared_ptr<PendingUpload> upload = messagesQueue_->findUpload(senderMessageId))
            return upload;
    }
    if (!filesQueue_)
        return nullptr;
    // Of a message's files, the one being worked on answers.
    const std::shared_ptr<PendingUpload>& current = filesQueue_->currentUpload();
    if (current && current->meta.senderMessageId == senderMessageId)
        return current;
    return filesQueue_->findUpload(senderMessageId);
}

// An edit held in editsBehindPost_ does not count by itself, as it sits in neither queue until
// dropUpload moves it there.
bool MessageSendReceiveHttpApi::isQueued(qint64 senderMessageId) const
{
    return (messagesQueue_ && messagesQueue_->hasUpload(senderMessageId))
           || (filesQueue_ && filesQueue_->hasUpload(senderMessageId));
}

// Needs exactly one receiver, equal to the sender, and no group. Such an upload skips the
// receivers' certificates altogether and is encrypted with the own ones.
bool MessageSendReceiveHttpApi::isMessageToSelf(const PendingUpload& upload)
{
    return !upload.meta.isGroupChat && upload.destination.receivers.size() == 1
           && upload.destination.receivers.first() == upload.destination.senderHash;
}

// Stores the upload before queueing it. It starts nothing: callers run processUploads afterwards,
// so that an image's parts are all queued before the first one starts.
void MessageSendReceiveHttpApi::queueUpload(QueueManager* queue, const std::shared_ptr<PendingUpload>& upload,
                                            bool priority)
{
    upload->priority = priority;
    queue->persistUpload(upload);
    queue->addUpload(upload);
    // The id stays on this list until processUploads finds it in neither queue, or until a
    // rollback or a drop of the upload takes it off.
    if (priority)
        priorityIds_.append(upload->meta.senderMessageId);
    // Queued in a batch that was rolled back, the upload was never stored:
    // it must not go out later, nor hold its queue.
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock()) {
        // The callback may run after this object is gone, hence the QPointer. The upload itself is
        // kept alive by the captured shared pointer.
        requests->ifNotStored([api = QPointer<MessageSendReceiveHttpApi>(this), upload] {
            if (api)
                api->forgetUnstoredUpload(upload);
        });
    }
}

// Undoes queueUpload and whatever startUpload may have begun since: the priority entry, the
// preview request, the places in the certificate waiting lists and the queue entry. It reports
// after the removal and leaves the restart of the others to afterUnstoredUploads.
void MessageSendReceiveHttpApi::forgetUnstoredUpload(const std::shared_ptr<PendingUpload>& upload)
{
    const qint64 id = upload->meta.senderMessageId;
    qCWarning(lcMessageApiSending) << objectName() << "upload not stored, dropped, message id:" << id;
    priorityIds_.removeAll(id);
    // Compared by pointer, not by message id, so a preview awaited by another upload of the same
    // message stays.
    for (auto it = previewRequests_.begin(); it != previewRequests_.end();) {
        if (it.value() == upload)
            it = previewRequests_.erase(it);
        else
            ++it;
    }
    // Its request went with the batch; others may wait on it.
    const QByteArray asked = userCertRequests_.take(id);
    if (!asked.isEmpty())
        receiversToAskAgain_.insert(asked);
    // The first receiver is the key under which requestCertificates made a direct chat's upload
    // wait. An upload that was not waiting has no entry, and the call does nothing.
    if (!upload->destination.receivers.isEmpty())
        stopWaitingForCertificates(uploadsWaitingForUserCerts_, upload->destination.receivers.first(), id);
    stopWaitingForCertificates(uploadsWaitingForGroupCerts_, upload->meta.groupId, id);
    // Has to be read before the removal below, after which the lookup would no longer find this
    // upload and the failure would go unreported.
    const bool known = findQueuedUpload(id) != nullptr;
    if (isFileMessageType(upload->meta.mimeType))
        removeMessageEntries(id);
    else
        dropUpload(upload);
    // Its caller shows the message failed; any other (a file, an edit, a
    // service message joining a held commit) learns it here, or it would
    // wait for ever.
    if (known && !upload->meta.undoneByCaller)
        reportUploadFailure(id, Result::FileIoError);
    afterUnstoredUploads();
}

// The key goes with its last waiter. If ids remain, requestCertificates sees a list that is not
// empty and sends no request of its own, so the remaining waiters depend on
// askAgainForDroppedCertificates.
template <typename Key>
void MessageSendReceiveHttpApi::stopWaitingForCertificates(QHash<Key, QVector<qint64>>& waiting, const Key& key,
                                                           qint64 id)
{
    const auto list = waiting.find(key);
    if (list == waiting.end())
        return;
    list->removeAll(id);
    if (list->isEmpty())
        waiting.erase(list);
}

void MessageSendReceiveHttpApi::afterUnstoredUploads()
{
    // Once every undo of the rolled-back batch has run: one run earlier
    // would start an upload of that batch whose own undo is still to come,
    // and post it.
    if (unstoredFollowUpQueued_)
        return;
    // Folds many undos into one follow-up: a batch with five lost uploads calls this five times,
    // yet one run is posted to the event loop.
    unstoredFollowUpQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [api = QPointer<MessageSendReceiveHttpApi>(this)] {
            if (!api)
                return;
            // Cleared before the work, so that a rollback met during that work can post a
            // follow-up of its own.
            api->unstoredFollowUpQueued_ = false;
            api->askAgainForDroppedCertificates();
            api->processUploads();
        },
        Qt::QueuedConnection);
}

void MessageSendReceiveHttpApi::askAgainForDroppedCertificates()
{
    // Asked for inside the rolled-back batch, the requests never went out:
    // the uploads still waiting on them ask again.
    const QSet<QByteArray> receivers = std::exchange(receiversToAskAgain_, {});
    for (const QByteArray& receiver : receivers) {
        const QVector<qint64> waiting = uploadsWaitingForUserCerts_.value(receiver);
        // Nothing to do if nobody waits any longer, or if a request for this receiver is already
        // on record, whose answer will serve the whole waiting list. The reverse lookup gives 0
        // when there is none.
        if (waiting.isEmpty() || userCertRequests_.key(receiver, 0) != 0)
            continue;
        if (const std::shared_ptr<PendingUpload> upload = findQueuedUpload(waiting.first()))
            askForUserCertificates(upload->meta.senderMessageId, receiver, upload->certificatesInfo.knownCertsHash);
        else
            uploadsWaitingForUserCerts_.remove(receiver);
    }
    // Groups have no table of open requests to look into. askForGroupCertificates takes a group
    // off groupsToAskAgain_ instead, so a group asked for since the rollback is no longer in this
    // set.
    const QSet<qint64> groups = std::exchange(groupsToAskAgain_, {});
    for (const qint64 groupId : groups) {
        const QVector<qint64> waiting = uploadsWaitingForGroupCerts_.value(groupId);
        if (waiting.isEmpty())
            continue;
        if (const std::shared_ptr<PendingUpload> upload = findQueuedUpload(waiting.first()))
            askForGroupCertificates(upload->meta.senderMessageId, groupId, upload->certificatesInfo.knownCertsHash);
        else
            uploadsWaitingForGroupCerts_.remove(groupId);
    }
}

// Stores the upload's present state, and is called before the step that depends on it. A stored
// row lets a restart go on from the state reached.
void MessageSendReceiveHttpApi::persistPost(const std::shared_ptr<PendingUpload>& upload)
{
    QueueManager* queue = queueOf(*upload);
    queue->persistUpload(upload);
    // A restart takes a message's later row for its later text: the edit
    // waiting behind this post is stored again after it.
    if (queue != messagesQueue_)
        return;
    const std::shared_ptr<PendingUpload> edit = editsBehindPost_.value(upload->meta.senderMessageId);
    if (edit && edit != upload)
        queue->persistUpload(edit);
}

// A message or an edit normally goes straight into the text queue. An edit whose message is still
// queued there is stored but kept aside in editsBehindPost_ until dropUpload removes the post in
// front.
void MessageSendReceiveHttpApi::requestSendTextMessage(const MessageMetaInfo& meta,
                                                       const MessageDestinationInfo& destination, bool priority)
{
    if (!messagesQueue_) {
        DCHECK(false) << "Uninitialized queue";
        return;
    }
    DCHECK(!meta.text.isEmpty()) << "Message with empty text";
    // Only the newest edit is worth posting: its row replaces that of one
    // waiting behind a post. Taken first, so that the post's giving way
    // below does not move it into the queue ahead of this one. Neither has
    // blocks yet; the directory they name is the post's.
    const std::shared_ptr<PendingUpload> replaced =
        meta.editMessageId != 0 ? editsBehindPost_.take(meta.senderMessageId) : nullptr;
    // A preview edit carries the same text with its preview added, so it does not push out other
    // waiting edits the way an edit by the sender does.
    if (meta.editMessageId != 0 && meta.mimeType != kTextMessageWithPreviewType)
        supersedeWaitingEdits(meta.senderMessageId);
    std::shared_ptr<PendingUpload> upload = makeSendRequest(meta, destination, uploadsDirectory_, 0);
    if (replaced)
        upload->cacheId = replaced->cacheId;
    // Service messages begin in state 1, the state of an upload whose blocks are made, so
    // startUpload does not send them through prepareAndEncrypt.
    if (meta.mimeType.contains("service")) {
        writeServiceAttributes(*upload);
        upload->uploadState = 1;
    }
    // No processUploads here: the post in front has to end first, and the edit joins the queue
    // through dropUpload at that moment. The priority is kept on the upload for then.
    if (meta.editMessageId != 0 && messagesQueue_->hasUpload(meta.senderMessageId)) {
        upload->priority = priority;
        messagesQueue_->persistUpload(upload);
        editsBehindPost_.insert(meta.senderMessageId, upload);
        return;
    }
    queueUpload(messagesQueue_, upload, priority);
    processUploads();
}

// Clears the way for a newer edit: it forgets previews asked for this message and drops its edits
// that have not been posted. The original post, whose editMessageIdCopy is 0, is left alone.
void MessageSendReceiveHttpApi::supersedeWaitingEdits(qint64 senderMessageId)
{
    // A preview still to come was asked for the text as it was; its edit
    // would bring that text back.
    for (auto it = previewRequests_.begin(); it != previewRequests_.end();) {
        if (it.value()->meta.senderMessageId == senderMessageId)
            it = previewRequests_.erase(it);
        else
            ++it;
    }
    if (!messagesQueue_)
        return;
    // An edit of the message that waits in the queue (the preview's, or an
    // earlier one) would hold this one out of it, as the queue keeps one
    // text per message. One already posted stays, also when a pause handed
    // it back: its answer names it.
    const std::shared_ptr<PendingUpload> posting = messagesQueue_->currentUpload();
    for (const std::shared_ptr<PendingUpload>& waiting : messagesQueue_->uploadsOf(senderMessageId)) {
        // Three tests must hold before an edit is dropped: it is an edit, it is not the queue's
        // current upload, and no request of it is under way.
        if (waiting->editMessageIdCopy != 0 && waiting != posting && !uploadsUnderWay_.contains(waiting)) {
            qCDebug(lcMessageApiSending) << objectName() << "an edit not yet posted gives way to a newer one,"
                                         << "message id:" << senderMessageId;
            dropUpload(waiting);
        }
    }
}

// A file is a message with the single part number 0. Entries left by a stopped transfer of the
// same id must go first, or they would stand in the way of the new one.
void MessageSendReceiveHttpApi::requestSendFileMessage(const MessageMetaInfo& meta,
                                                       const MessageDestinationInfo& destination,
                                                       const QString& sourcePath, bool priority)
{
    if (!filesQueue_) {
        DCHECK(false) << "Uninitialized queue";
        return;
    }
    endStoppedTransfer(meta.senderMessageId);
    std::shared_ptr<PendingUpload> upload = makeSendRequest(meta, destination, uploadsDirectory_, 0);
    upload->sourcePath = sourcePath;
    queueUpload(filesQueue_, upload, priority);
    processUploads();
}

// Queues one upload per path under the same message id, numbered by position: three paths give
// parts 0, 1 and 2. They share the file name and the total size, and an empty list queues nothing.
void MessageSendReceiveHttpApi::requestSendImageMessage(const MessageMetaInfo& meta,
                                                        const MessageDestinationInfo& destination,
                                                        const QStringList& sourcePaths, const QString& fileName,
                                                        qint64 totalSize)
{
    if (!filesQueue_) {
        DCHECK(false) << "Uninitialized queue";
        return;
    }
    endStoppedTransfer(meta.senderMessageId);
    MessageMetaInfo named = meta;
    named.contentFileName = fileName.toUtf8();
    for (int part = 0; part < sourcePaths.size(); ++part) {
        std::shared_ptr<PendingUpload> upload = makeSendRequest(named, destination, uploadsDirectory_, part);
        upload->sourcePath = sourcePaths.at(part);
        upload->totalSize = totalSize;
        // Image parts are queued without priority, so their id is not put on priorityIds_.
        queueUpload(filesQueue_, upload, false);
    }
    processUploads();
}

void MessageSendReceiveHttpApi::endStoppedTransfer(qint64 senderMessageId)
{
    // Sent again before the Cancelled answer of its stopped transfer: the
    // stopped entries would keep the new ones of the same files out of the
    // queue, and that answer would end the message. They go now, unreported:
    // the person sees the message on its way again. The answer is theirs.
    const QList<std::shared_ptr<PendingUpload>> parts = filesQueue_->uploadsOf(senderMessageId);
    // A single part in another state than 2 means the message is not stopped, and its entries stay
    // as they are.
    if (parts.isEmpty()
        || std::any_of(parts.cbegin(), parts.cend(),
                       [](const std::shared_ptr<PendingUpload>& part) { return part->uploadState != 2; }))
        return;
    // Done before the removal below, since the answers still to come are recognised by these part
    // pointers. A part without a request under way has no answer to expect.
    for (const std::shared_ptr<PendingUpload>& part : parts) {
        if (uploadsUnderWay_.contains(part))
            stoppedAnswersDue_.append({part, DueAnswer::Body});
    }
    removeMessageEntries(senderMessageId);
}

// Stops a file or image message and makes sure the stop is reported once: by the Cancelled answer
// if a body is being transferred, otherwise from here. State 2 marks a stopped upload.
void MessageSendReceiveHttpApi::requestStopUploadOperation(qint64 senderMessageId)
{
    qCDebug(lcMessageApiSending) << objectName() << "requestStopUploadOperation" << senderMessageId;
    // With no queue there is nothing to stop, but the caller still gets its Stopped answer.
    if (!filesQueue_) {
        processUploads();
        emit callbackErrorOccurred(OperationType::Upload, qulonglong(senderMessageId), Result::Stopped, QByteArray());
        return;
    }
    std::shared_ptr<PendingUpload> upload = filesQueue_->currentUpload();
    if (!upload || upload->meta.senderMessageId != senderMessageId)
        upload = filesQueue_->findUpload(senderMessageId);
    // A second stop finds state 2 and skips the block, so it neither cancels nor reports again.
    if (upload && upload->uploadState != 2) {
        // A file's body is up and the upload stays in state 3 until the
        // message is posted: with its post out, or an image's next part still
        // to go, no transfer runs whose Cancelled answer could report the stop.
        const QList<std::shared_ptr<PendingUpload>> parts = filesQueue_->uploadsOf(senderMessageId);
        const bool transferring =
            uploadBodies_.contains(senderMessageId)
            && std::any_of(parts.cbegin(), parts.cend(), [this](const std::shared_ptr<PendingUpload>& part) {
                   return part->uploadState == 3 && uploadsUnderWay_.contains(part);
               });
        if (!transferring) {
            // Sent again under the same id, the message is another upload:
            // the answer of a request of this one that left must not end it.
            for (const std::shared_ptr<PendingUpload>& part : parts) {
                if (!uploadsUnderWay_.contains(part))
                    continue;
                // Reads which answer is outstanding from the state, and so must run before the
                // loop below overwrites it with 2. State 1 with a body on record awaits the
                // preparation's answer; state 3, or an unencrypted upload, awaits that of the
                // post.
                if (part->uploadState == 1 && uploadBodies_.contains(senderMessageId))
                    stoppedAnswersDue_.append({part, DueAnswer::Prepare});
                else if (part->uploadState == 3 || !part->meta.encrypted)
                    stoppedAnswersDue_.append({part, DueAnswer::Post});
            }
        }
        // Every part: the one whose answer comes need not be the one found.
        for (const std::shared_ptr<PendingUpload>& part : parts)
            part->uploadState = 2;
        if (transferring) {
            // The transfer's Cancelled answer reports the stop.
            invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::cancelUpload, senderMessageId);
        } else {
            // The flag concerns the encryptor as a whole, not this message. prepareAndEncrypt and
            // processCerts lower it again before they start the next encryption.
            encryptorTask_->setStopped(true);
            emit callbackErrorOccurred(OperationType::Upload, qulonglong(senderMessageId), Result::Stopped,
                                       QByteArray());
            // A post already out finds nothing when answered.
            removeMessageEntries(senderMessageId);
        }
    }
    processUploads();
}

// A download is found by file key and resize number together, so stopping one size of an image
// leaves its other sizes running. Unknown or already stopped ones are ignored.
void MessageSendReceiveHttpApi::requestStopDownloadOperation(qint64 fileKey, qint8 resizeNumber)
{
    if (!filesQueue_)
        return;
    const std::shared_ptr<FileForDeviceExInternal2> download = filesQueue_->findDownload(fileKey, resizeNumber);
    if (!download || download->stopped != 0)
        return;
    download->stopped = 1;
    // The current download ends with the answer it waits for (the abort may
    // give it at once); a waiting one has none to come.
    if (filesQueue_->currentDownload() != download) {
        endStoppedDownload(download);
        fetchDownloads();
    }
    // Also for a waiting download: a pause may have handed back one whose
    // transfer still runs.
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::cancelDownload, quint64(fileKey),
                     resizeNumber);
}

// Message id and resize number identify a download, and a repeated request for a queued one adds
// no second entry. A new one is stored first, then queued, then fetched.
void MessageSendReceiveHttpApi::requestDownload(const DownloadedMessage& file)
{
    if (!filesQueue_)
        return;
    if (const std::shared_ptr<FileForDeviceExInternal2> queued =
            filesQueue_->findDownload(file.messageId, file.resizeNumber)) {
        // Asked for again before its stop was answered: it goes on as a new
        // request would.
        if (queued->stopped != 0) {
            // Taking back the stop is enough, because the entry is still queued. The count of
            // failed fetches starts again from 0, as it would for a fresh entry.
            queued->stopped = 0;
            queued->failedFetches = 0;
        }
        return;
    }
    auto download = std::make_shared<FileForDeviceExInternal2>();
    download->serverMessageId = file.fileServerMessageId;
    download->chatId = file.chatId;
    download->messageId = file.messageId;
    download->contentSize = file.contentSize;
    download->senderId = file.senderId;
    download->fileValue5 = file.fileValue5;
    download->senderMessageId = file.senderMessageId;
    download->fileAddress = file.fileAddress;
    download->fileValue7 = file.fileValue7;
    // The decrypted file goes into the directory of the local chat the request names.
    download->targetId = file.fileValue5;
    download->contentUrl = file.contentUrl;
    download->files = file.files;
    // File name and sub-directory; the joiner admits only safe ones.
    download->extraText1 = file.extraText1;
    download->extraText2 = file.extraText2;
    download->resizeNumber = file.resizeNumber;
    // The message's own block directory: its header "1" is there, and the
    // joiner reads the fetched body "2" from it.
    download->directory = downloadsDirectory_ + QLatin1Char('/') + QString::number(file.messageId);
    if (!makePrivateDirectory(download->directory))
        qCCritical(lcMessageApiSending) << objectName() << "requestDownload" << "unable to create"
                                        << download->directory;
    download->isFileTransfer = true;
    download->blocksCount = 1;
    filesQueue_->persistDownload(download);
    filesQueue_->addDownload(download);
    fetchDownloads();
}

// Starts what can be started and returns quietly when something is not ready, so it may be called
// after any change. In one pass it starts either a single priority upload or up to one text and
// one file.
void MessageSendReceiveHttpApi::processUploads()
{
    if (!frontendReady_ || !online_ || !messageServiceReady_ || !messagesQueue_ || !filesQueue_)
        return;
    // Inside a batch the uploads start at its end, their writes still joining
    // it; what they tell the server waits for its commit.
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
        requests && requests->inBatch() && !uploadsStarting_) {
        // One hook per batch is enough: ten messages queued in a batch call this ten times, and
        // the uploads start once, just before the commit.
        if (!uploadsDeferred_) {
            uploadsDeferred_ = true;
            requests->beforeCommit([this] {
                uploadsDeferred_ = false;
                // Lets the nested call pass the batch check above, which would otherwise put it
                // off once more. It is lowered right after, so later batches are deferred as
                // usual.
                uploadsStarting_ = true;
                processUploads();
                uploadsStarting_ = false;
            });
        }
        return;
    }
    if (!ownCertificatesCurrentForUpload())
        return;
    if (stateDispatcher_) {
        // Both values are captured now, before uploads are taken below, and told after the commit.
        // They describe the queues as this pass found them.
        tellAfterCommit([this, files = filesQueue_->hasUploads(), messages = messagesQueue_->hasUploads()] {
            stateDispatcher_->setSendingFilesState(files);
            stateDispatcher_->setSendingMessagesState(messages);
        });
    }
    // Priority messages go one at a time and need both queues free. While the first id is still in
    // a queue the function returns from this loop, so no ordinary upload is started beside it.
    while (!priorityIds_.isEmpty()) {
        if (!messagesQueue_->canStartUpload() || !filesQueue_->canStartUpload())
            return;
        const qint64 id = priorityIds_.first();
        for (QueueManager* queue : {messagesQueue_, filesQueue_}) {
            if (queue->hasUpload(id)) {
                if (std::shared_ptr<PendingUpload> upload = queue->takeUploadById(id))
                    startUpload(upload);
                return;
            }
        }
        // Reached when neither queue has the id any more. Dropping it lets the loop look at the
        // next one, or go on to the ordinary uploads once the list is empty.
        priorityIds_.removeFirst();
    }
    if (messagesQueue_ && messagesQueue_->canStartUpload()) {
        if (std::shared_ptr<PendingUpload> upload = messagesQueue_->takeNextUpload())
            startUpload(upload);
    }
    // Independent of the text queue above: a long file does not hold up the texts, and the other
    // way round.
    if (filesQueue_ && filesQueue_->canStartUpload()) {
        if (std::shared_ptr<PendingUpload> upload = filesQueue_->takeNextUpload())
            startUpload(upload);
    }
    encryptWaitingTexts();
}

// Encrypts texts while they wait their turn, so that startUpload finds them in state 1 and can
// send at once. It works from cached certificates alone and asks the server for nothing.
void MessageSendReceiveHttpApi::encryptWaitingTexts()
{
    if (!messagesQueue_ || !cryptoContainer_)
        return;
    QList<std::shared_ptr<PendingUpload>> waiting;
    for (const std::shared_ptr<PendingUpload>& upload : messagesQueue_->uploadOrder()) {
        // Leaves out what needs no encryption or takes another route: uploads past state 0,
        // unencrypted and service messages, files, and messages to oneself, which
        // prepareAndEncrypt handles with the own certificates.
        if (upload->uploadState == 0 && !upload->encryptedAhead && upload->meta.encrypted
            && upload->serviceAttributes.isEmpty() && !isFileMessageType(upload->meta.mimeType)
            && !isMessageToSelf(*upload))
            waiting.append(upload);
    }
    if (waiting.isEmpty())
        return;
    const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
    // Joins the writes of the loop into one commit. Only if beginBatch succeeded here is the batch
    // ended below; one opened by somebody else is left to its owner.
    const bool batched = requests && requests->beginBatch();
    // A chat without fresh cached keys is asked once per call, not per text.
    QSet<qint64> withoutKeys;
    for (const std::shared_ptr<PendingUpload>& upload : qAsConst(waiting)) {
        // One that needs the receivers' certificates, or fails here, takes
        // the ordinary way when its turn comes.
        if (withoutKeys.contains(upload->meta.chatId))
            continue;
        if (!takeCachedCertificates(*upload)) {
            withoutKeys.insert(upload->meta.chatId);
            continue;
        }
        if (MessageEncryptorTask::splitIntoBlocks(cryptoContainer_, upload) != Result::Success) {
            // Back to the starting state whatever the attempt left behind, so that startUpload
            // sends it through prepareAndEncrypt and a lasting error is reported there.
            upload->uploadState = 0;
            continue;
        }
        persistPost(upload);
        // The flag tells startUpload that the encrypted state is already stored, so it may be
        // raised only after the commit. The state is looked at again then, as the upload may have
        // been stopped or sent in the meantime.
        tellAfterCommit([upload] { upload->encryptedAhead = upload->uploadState == 1; });
    }
    if (batched)
        requests->endBatch();
}

// The own certificates are cached under chat id 0. The list is empty when the storage is already
// gone.
QByteArrayList MessageSendReceiveHttpApi::cachedOwnCertificateTexts() const
{
    const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock();
    return cache ? cache->getCachedCertificatesInfoByChatId(0).knownCertificates : QByteArrayList();
}

// Takes one step according to uploadState and is entered more than once per message: with 0 it
// leads to encryption, and onSplitResult comes back here once the blocks exist, to send them.
// Calling it for an upload with a request under way does nothing.
void MessageSendReceiveHttpApi::startUpload(const std::shared_ptr<PendingUpload>& upload)
{
    if (uploadsUnderWay_.contains(upload)) {
        // Current again after a pause: the answer of the request under way ends it.
        qCDebug(lcMessageApiSending) << objectName() << "startUpload" << "still under way:"
                                     << upload->meta.senderMessageId;
        return;
    }
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock()) {
        // If the batch this start belongs to is rolled back, the requests put off to its commit do
        // not go out. The upload would stay current with no answer to end it, so it is handed back
        // and started again.
        requests->ifNotStored([api = QPointer<MessageSendReceiveHttpApi>(this), upload] {
            if (api)
                api->restartUnsentUpload(upload);
        });
    }
    // The second entry after encryption must not ask for the same preview again while the first
    // request is open.
    const bool waitsForPreview = std::any_of(previewRequests_.cbegin(), previewRequests_.cend(),
                                             [&upload](const std::shared_ptr<PendingUpload>& held) {
                                                 return held == upload;
                                             });
    if (!upload->meta.previewUrl.isEmpty() && !waitsForPreview && frontendConnection_) {
        const qint64 opaque = qint64(frontendConnection_->nextOpaque());
        // Entered before the request goes out, as the number is what links the answer to this
        // upload.
        previewRequests_.insert(opaque, upload);
        tellAfterCommit([this, opaque, url = upload->meta.previewUrl] {
            requestPreviewForUrl(opaque, url, kSendingPreviewTimeout);
        });
    }
    // Unencrypted messages need neither receiver certificates nor blocks and leave by this branch,
    // whatever their uploadState.
    if (!upload->meta.encrypted) {
        writeServiceAttributes(*upload);
        QByteArrayList own = cachedOwnCertificateTexts();
        if (account_)
            own.append(account_->getLoginCertificate());
        // The capture list builds the file info and copies the attributes now, so the request sent
        // after the commit does not depend on later changes to the upload.
        sendRequestAfterCommit(upload, [this, id = upload->meta.senderMessageId, info = upload->getFileInfo(own),
                                        attributes = upload->serviceAttributes] {
            invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::sendNonSecretMessage, id, info,
                             attributes);
        });
        return;
    }
    // True when encryptWaitingTexts has already made and committed the blocks. The row need not be
    // written again, and send is told so.
    const bool durable = upload->encryptedAhead && upload->uploadState == 1;
    if (!durable)
        persistPost(upload);
    switch (upload->uploadState) {
    case 0:
        prepareAndEncrypt(upload);
        break;
    // State 1 has its blocks made, and state 3 already has its body on the server; send takes both
    // further.
    case 1:
    case 3:
        send(upload, durable);
        break;
    // A stopped upload, state 2, has nothing to start.
    default:
        break;
    }
}

// Applies only while the upload is still the queue's current one with no request under way.
// Otherwise it has ended or moved on, and handing back the current upload would hit another one.
void MessageSendReceiveHttpApi::restartUnsentUpload(const std::shared_ptr<PendingUpload>& upload)
{
    QueueManager* queue = queueOf(*upload);
    if (!queue || queue->currentUpload() != upload || uploadsUnderWay_.contains(upload))
        return;
    qCWarning(lcMessageApiSending) << objectName() << "upload started in a batch not stored, started again,"
                                   << "message id:" << upload->meta.senderMessageId;
    queue->handBackCurrentUpload();
    afterUnstoredUploads();
}

// Fills in the own certificates and, where the upload has none yet, the receivers' from the cache.
// Returns whether usable receiver certificates are there; for a message to oneself the cache is
// not asked.
bool MessageSendReceiveHttpApi::takeCachedCertificates(PendingUpload& upload)
{
    QByteArrayList own;
    for (const std::shared_ptr<X509>& certificate : qAsConst(ownCertificates_))
        own.append(sendingCertificatePem(certificate.get()));
    if (upload.destination.ownCertificates != own)
        upload.destination.ownCertificates = own;

    CertificatesInfo& info = upload.certificatesInfo;
    // Certificates already valid are kept, such as those onSplitResult copied from another part of
    // the same message. This keeps the parts of an image on one set.
    if (!isMessageToSelf(upload) && !info.isValid()) {
        const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock();
        if (cache)
            info = cache->getCachedCertificatesInfoByChatId(upload.meta.chatId);
        info.setCertificates(info.knownCertificates);
        const bool fresh = info.timeStamp + kSendingCachedKeysLifetimeMs >= QDateTime::currentMSecsSinceEpoch();
        // The cached set is dropped as a whole if it is invalid, older than a day or gives a
        // certificate hash of 0. The function then returns false, and the caller fetches the
        // certificates instead.
        if (!info.isValid() || !fresh || upload.getFileInfo(cachedOwnCertificateTexts()).certsHash == 0)
            info.clear();
        // The cached header is on the server already.
        info.needsNewHeader = false;
    }
    return info.isValid();
}

// Chooses among three routes: encrypt at once with cached receiver certificates, ask for them and
// go on in processCerts, or, for a message to oneself, encrypt with the own certificates alone.
void MessageSendReceiveHttpApi::prepareAndEncrypt(const std::shared_ptr<PendingUpload>& upload)
{
    const bool toSelf = isMessageToSelf(*upload);
    const bool cached = takeCachedCertificates(*upload);
    CertificatesInfo& info = upload->certificatesInfo;
    // A stop of an earlier message may have left the flag raised, which would hit this one.
    encryptorTask_->setStopped(false);

    if (!toSelf && cached) {
        splitIntoBlocks(upload);
        return;
    }
    if (!toSelf) {
        requestCertificates(upload);
        return;
    }
    info.clear();
    const qint64 senderMessageId = upload->meta.senderMessageId;
    // A number other than 0 addresses one of the own certificates by its serial. The list is cut
    // down to that one, and if no certificate matches, the upload fails with ReceiverDeviceError.
    if (upload->destination.ownCertificateNumber != 0) {
        const quint64 wanted = quint64(upload->destination.ownCertificateNumber);
        QByteArray chosen;
        for (const QByteArray& pem : qAsConst(upload->destination.ownCertificates)) {
            const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(pem);
            if (certificate && CertificateUtils::certificateSerialNumber(certificate.get()) == wanted) {
                chosen = pem;
                break;
            }
        }
        if (chosen.isEmpty()) {
            failUpload(senderMessageId, int(Result::ReceiverDeviceError));
            return;
        }
        upload->destination.ownCertificates = QByteArrayList{chosen};
    }
    if (ownCertificates_.isEmpty()) {
        failUpload(senderMessageId, int(Result::EmptyOwnCertificatesInPrivateChat));
        return;
    }
    splitIntoBlocks(upload);
}

// Files go to the encryptor task after the commit, while a text is finished before this returns.
// By then the text may have been passed to send or have failed and left its queue, so callers must
// not rely on its state afterwards.
void MessageSendReceiveHttpApi::splitIntoBlocks(const std::shared_ptr<PendingUpload>& upload)
{
    if (isFileMessageType(upload->meta.mimeType)) {
        sendRequestAfterCommit(upload, [this, upload] {
            invokeTargetCall(encryptorTask_, &MessageEncryptorTask::splitFileIntoBlocks, upload);
        });
        return;
    }
    // A text is two small blocks: made here, its states are written in the
    // same commit as the message, where a hop to the crypto thread and back
    // would need a commit of their own.
    onSplitResult(MessageEncryptorTask::splitIntoBlocks(cryptoContainer_, upload), upload);
}

// Holds back what the server or other parts are told until the writes it rests on are stored.
// Without a storage there is no commit to wait for, and it runs at once.
void MessageSendReceiveHttpApi::tellAfterCommit(std::function<void()> tell)
{
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock())
        requests->afterCommit(std::move(tell));
    else
        tell();
}

void MessageSendReceiveHttpApi::requestCertificates(const std::shared_ptr<PendingUpload>& upload)
{
    // Offline the upload is not even put on a waiting list. A later start must find that list
    // empty, so that it sends the request.
    if (!online_)
        return;
    const qint64 id = upload->meta.senderMessageId;
    const quint64 known = upload->certificatesInfo.knownCertsHash;
    if (upload->meta.isGroupChat) {
        QVector<qint64>& waiting = uploadsWaitingForGroupCerts_[upload->meta.groupId];
        // Read before the id is appended: only the first waiter asks. With three texts for one
        // group, the first sends the request, the other two just join the list, and the one answer
        // hands all three ids to processCerts.
        const bool first = waiting.isEmpty();
        if (!waiting.contains(id))
            waiting.append(id);
        if (first)
            askForGroupCertificates(id, upload->meta.groupId, known);
        return;
    }
    // Without a receiver there is no login to ask certificates for and no key to wait under.
    if (upload->destination.receivers.isEmpty()) {
        failUpload(id, int(Result::LogicError));
        return;
    }
    const QByteArray receiver = upload->destination.receivers.first();
    QVector<qint64>& waiting = uploadsWaitingForUserCerts_[receiver];
    const bool first = waiting.isEmpty();
    if (!waiting.contains(id))
        waiting.append(id);
    if (first)
        askForUserCertificates(id, receiver, known);
}

// The answer brings back just the id, so the receiver is noted under it before the request goes
// out. The group variant needs no such note, because its answer names the group.
void MessageSendReceiveHttpApi::askForUserCertificates(qint64 id, const QByteArray& receiver, quint64 known)
{
    userCertRequests_.insert(id, receiver);
    tellAfterCommit([this, id, receiver, known] {
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendGetEncryptionCertsV4, quint64(id),
                         receiver, qint64(known));
    });
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock()) {
        requests->ifNotStored([api = QPointer<MessageSendReceiveHttpApi>(this), id, receiver] {
            // forgetUnstoredUpload may have taken the entry in the same rollback and noted the
            // receiver already. This check keeps the two undos independent of their order.
            if (!api || api->userCertRequests_.value(id) != receiver)
                return;
            api->userCertRequests_.remove(id);
            api->receiversToAskAgain_.insert(receiver);
            api->afterUnstoredUploads();
        });
    }
}

void MessageSendReceiveHttpApi::askForGroupCertificates(qint64 id, qint64 groupId, quint64 known)
{
    // Asked for now: an earlier request dropped with a rollback is not asked
    // again, or the second answer would find nobody waiting.
    groupsToAskAgain_.remove(groupId);
    tellAfterCommit([this, id, groupId, known] {
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendGetGroupEncryptionCertsV4,
                         quint64(id), groupId, known);
    });
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock()) {
        requests->ifNotStored([api = QPointer<MessageSendReceiveHttpApi>(this), groupId] {
            if (!api)
                return;
            api->groupsToAskAgain_.insert(groupId);
            api->afterUnstoredUploads();
        });
    }
}

void MessageSendReceiveHttpApi::onEncryptionCertsV4Result(quint64 opaqueData, quint64 result,
                                                          const QByteArrayList& certificates, quint8 findResult)
{
    // An answer with an unknown number, for instance of a request forgotten since, is ignored.
    const auto receiver = userCertRequests_.constFind(qint64(opaqueData));
    if (receiver == userCertRequests_.cend())
        return;
    // The list is taken out before it is processed, so an upload that has to ask again meanwhile
    // finds it empty and sends a new request. The entry is erased only after this line, which
    // still reads the receiver through the iterator.
    const QVector<qint64> ids = uploadsWaitingForUserCerts_.take(receiver.value());
    userCertRequests_.erase(receiver);
    if (!ids.isEmpty())
        processCerts(ids, result, findResult, certificates);
}

void MessageSendReceiveHttpApi::onGroupEncryptionCertsV4Result(quint64 opaqueData, quint64 result, qint64 groupId,
                                                               const QByteArrayList& certificates, uchar findResult)
{
    // The waiters are found by group, whichever of them asked. The opaque number serves only as a
    // second way to an upload when nobody is on the group's list.
    const QVector<qint64> ids = uploadsWaitingForGroupCerts_.take(groupId);
    if (!ids.isEmpty()) {
        processCerts(ids, result, findResult, certificates);
        return;
    }
    if (!messagesQueue_)
        return;
    const std::shared_ptr<PendingUpload> upload = messagesQueue_->findUpload(qint64(opaqueData));
    if (!upload)
        return;
    uploadsWaitingForGroupCerts_.remove(upload->meta.groupId);
    failUpload(upload->meta.senderMessageId, sendingCertificateFailure(result));
}

// Returns, in their given order, the certificates that can be read, are issued under the pinned
// CA, allow key wrapping and belong to a receiver of this upload. The others are logged and left
// out; an empty result makes processCerts fail the upload.
QByteArrayList MessageSendReceiveHttpApi::acceptedReceiverCertificates(const PendingUpload& upload,
                                                                       const QByteArrayList& certificates)
{
    const CertificateUtils::X509Ptr root = CertificateUtils::x509FromPem(pinnedCaCertificate());
    QByteArrayList accepted;
    for (const QByteArray& pem : certificates) {
        const CertificateUtils::X509Ptr certificate =
            pem.startsWith(kSendingPemBoundary) ? CertificateUtils::x509FromPem(pem) : nullptr;
        if (!certificate) {
            qCWarning(lcMessageApiSending) << objectName() << "refused unreadable receiver certificate";
            continue;
        }
        // A root that cannot be read makes this false for all certificates, so none is accepted
        // without the check. validateCertificate answers 0 for success.
        const bool verified = root && validateCertificate(certificate.get(), {root.get()}, {}) == 0
                              && sendingKeyUsageAllowsWrapping(certificate.get());
        // The common name holds the login in hex: "6162" stands for the login "ab". Receivers are
        // kept as raw bytes, so it is decoded before comparing.
        const QByteArray login = QByteArray::fromHex(CertificateUtils::subjectCommonName(certificate.get()));
        const QByteArrayList& receivers = upload.destination.receivers;
        // In a direct chat the login must equal the first receiver, and an empty login, as a name
        // without hex digits gives, does not match. In a group it must be on the receiver list, if
        // the upload has one.
        const bool named = upload.meta.isGroupChat ? (receivers.isEmpty() || receivers.contains(login))
                                                   : (!receivers.isEmpty() && !login.isEmpty() && login == receivers.first());
        if (verified && named) {
            accepted.append(pem);
            continue;
        }
        qCWarning(lcMessageApiSending) << objectName() << "refused receiver certificate, serial:"
                                       << CertificateUtils::certificateSerialNumber(certificate.get())
                                       << (verified ? "of another login" : "not issued through the pinned CA");
    }
    return accepted;
}

// Gives one answer to the uploads that waited for it. Each is checked and failed or encrypted by
// itself, so one failure does not hold up the rest.
void MessageSendReceiveHttpApi::processCerts(const QVector<qint64>& ids, quint64 result, quint8 status,
                                             const QByteArrayList& certificates)
{
    for (const qint64 id : ids) {
        const std::shared_ptr<PendingUpload> upload = findQueuedUpload(id);
        // The answer may come late: an upload that is gone, stopped or already encrypted is passed
        // over.
        if (!upload || upload->uploadState != 0)
            continue;
        if (result != 0) {
            failUpload(id, sendingCertificateFailure(result));
            continue;
        }
        // Status 1 brings no new set, and the upload goes on with the certificates it has.
        // Otherwise the answer's certificates replace them, after filtering.
        if (status != 1) {
            const QByteArrayList accepted = acceptedReceiverCertificates(*upload, certificates);
            if (accepted.isEmpty()) {
                failUpload(id, int(Result::EncryptionError));
                continue;
            }
            upload->certificatesInfo.clear();
            upload->certificatesInfo.setCertificates(accepted);
            // A new set needs a header made for it, unlike a set from the cache, whose header
            // takeCachedCertificates marks as not needed.
            upload->certificatesInfo.needsNewHeader = true;
            for (const QByteArray& pem : accepted) {
                const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(pem);
                qCDebug(lcMessageApiSending)
                    << objectName() << " Cert Number:"
                    << (certificate ? CertificateUtils::certificateSerialNumber(certificate.get()) : 0)
                    << "Cert subjectKeyId:"
                    << (certificate ? CertificateUtils::subjectKeyId(certificate.get()).toHex(':') : QByteArray())
                    << cityHash64(pem.constData(), size_t(pem.size()));
            }
            qCDebug(lcMessageApiSending) << objectName() << " Certs XORED Hash:"
                                         << upload->certificatesInfo.knownCertsHash;
        }
        encryptorTask_->setStopped(false);
        splitIntoBlocks(upload);
    }
}

// Both encryption routes end here: directly for a text, through the encryptor task for a file. On
// success it passes certificates on to the message's other parts and enters startUpload again to
// send.
void MessageSendReceiveHttpApi::onSplitResult(MessageSendReceiverApiInterface::Result result,
                                              std::shared_ptr<PendingUpload> upload)
{
    if (!upload)
        return;
    // Must come before startUpload below, which returns at once for an upload that is still listed
    // as under way.
    uploadsUnderWay_.removeAll(upload);
    forgetDueAnswer(upload);
    const qint64 id = upload->meta.senderMessageId;
    if (!isStillQueued(upload)) {
        forgetEndedEncryption(upload);
        return;
    }
    if (result != Result::Success) {
        failUpload(id, int(result));
        return;
    }
    // Stopped while it was being encrypted: the blocks are of no use, so the message's entries go
    // and the queues move on.
    if (upload->uploadState == 2) {
        removeMessageEntries(id);
        processUploads();
        return;
    }
    if (isMessageToSelf(*upload))
        upload->certificatesInfo.headerOnly = true;
    if (filesQueue_) {
        // The other parts of an image take over this part's certificates, so they neither ask
        // again nor end up with a different set. Parts that already have valid ones keep them, and
        // those changed work out their header flag anew.
        for (const std::shared_ptr<PendingUpload>& other : filesQueue_->uploadsOf(id)) {
            if (other != upload && !other->certificatesInfo.isValid()) {
                other->certificatesInfo = upload->certificatesInfo;
                other->updateNeedsHeaderFlag();
            }
        }
    }
    startUpload(upload);
}

// Takes up an upload whose blocks were encrypted again and sends it on through startUpload. As in
// onSplitResult, the entry under way has to go first, or startUpload would do nothing.
void MessageSendReceiveHttpApi::onReencryptFinished(MessageSendReceiverApiInterface::Result result,
                                                    std::shared_ptr<PendingUpload> upload)
{
    if (!upload)
        return;
    uploadsUnderWay_.removeAll(upload);
    forgetDueAnswer(upload);
    if (!isStillQueued(upload)) {
        forgetEndedEncryption(upload);
        return;
    }
    if (result != Result::Success) {
        failUpload(upload->meta.senderMessageId, int(result));
        return;
    }
    startUpload(upload);
}

// Looks for this very object, not just its id: a message sent again under the same id is a
// different upload, and an answer for the old one must not move it.
bool MessageSendReceiveHttpApi::isStillQueued(const std::shared_ptr<PendingUpload>& upload) const
{
    QueueManager* queue = queueOf(*upload);
    return queue && queue->uploadsOf(upload->meta.senderMessageId).contains(upload);
}

void MessageSendReceiveHttpApi::forgetEndedEncryption(const std::shared_ptr<PendingUpload>& upload)
{
    // Stopped or failed meanwhile: what the encryptor wrote goes too, unless
    // the message was sent again, whose upload writes the same directory.
    if (!isQueued(upload->meta.senderMessageId))
        dropUpload(upload);
    processUploads();
}

// Removes one upload with its directory, and lets an edit held behind a text post take the post's
// place. It neither reports nor starts anything, which is left to the caller.
void MessageSendReceiveHttpApi::dropUpload(const std::shared_ptr<PendingUpload>& upload)
{
    QueueManager* queue = queueOf(*upload);
    if (!queue)
        return;
    queue->removeUpload(upload);
    queue->removeUploadDirectory(upload);
    // The message's directory goes with its last part.
    if (!upload->blocksDirectory.isEmpty())
        DirectoryRemover::removeEmptyLater(QFileInfo(upload->blocksDirectory).path(), queue->uploadsTrash());
    const qint64 id = upload->meta.senderMessageId;
    if (queue == messagesQueue_ && !queue->hasUpload(id)) {
        if (const std::shared_ptr<PendingUpload> edit = editsBehindPost_.take(id)) {
            // The edit's row was stored when it was put aside, so it only needs queueing. Its
            // priority was kept on the upload and is entered now.
            queue->addUpload(edit);
            if (edit->priority)
                priorityIds_.append(id);
        }
    }
}

// Ends a file or image message as a whole, with all its parts and the record of its uploaded body.
// Texts are not touched, even under the same id.
void MessageSendReceiveHttpApi::removeMessageEntries(qint64 senderMessageId)
{
    uploadBodies_.remove(senderMessageId);
    if (!filesQueue_)
        return;
    for (const std::shared_ptr<PendingUpload>& upload : filesQueue_->uploadsOf(senderMessageId))
        dropUpload(upload);
}

// Drops first and reports second. The order matters because reportUploadFailure keeps quiet when
// the drop has just moved an edit of the message into the queue.
void MessageSendReceiveHttpApi::failUpload(qint64 senderMessageId, int code)
{
    // A message no longer queued has been dealt with, so a late second failure is not reported
    // again.
    const std::shared_ptr<PendingUpload> upload = findQueuedUpload(senderMessageId);
    if (!upload)
        return;
    qCWarning(lcMessageApiSending) << objectName() << "upload failed, message id:" << senderMessageId
                                   << "code:" << code;
    // One failed part ends the whole image, with a single report; a text goes alone.
    if (isFileMessageType(upload->meta.mimeType))
        removeMessageEntries(senderMessageId);
    else
        dropUpload(upload);
    reportUploadFailure(senderMessageId, Result(code));
    processUploads();
}

// The caller must have removed the failed upload already. If it were still in the text queue, the
// check below would take it for the edit and swallow the report.
void MessageSendReceiveHttpApi::reportUploadFailure(qint64 senderMessageId, Result code)
{
    // An edit of the message took the failed post's place; its own answer
    // tells the desktop how the message stands. Told of this failure, it
    // would mark the message failed, or delete a removed one's row, while
    // the edit goes out.
    if (messagesQueue_ && messagesQueue_->hasUpload(senderMessageId)) {
        qCInfo(lcMessageApiSending) << objectName() << "a failed post gives way to its message's edit, message id:"
                                    << senderMessageId << "code:" << int(code);
        return;
    }
    emit callbackErrorOccurred(OperationType::Upload, qulonglong(senderMessageId), code, QByteArray());
}

// Puts hashes of four sets side by side: the cached own certificates, the session's, those the
// upload used and those just received. They are taken over the PEM text, so equal numbers show
// which sets agree without writing out a certificate.
QString MessageSendReceiveHttpApi::mismatchReport(const PendingUpload& upload,
                                                  const QByteArrayList& newCertificates) const
{
    const QByteArray session = account_ ? account_->getLoginCertificate() : QByteArray();
    return QStringLiteral("Repeated certificate mismatch. Server bug. Further sending attempts do not make sense. ")
           + QStringLiteral("Certs hashes. Own: ") + sendingCertificateNumbers(cachedOwnCertificateTexts())
           + QStringLiteral("Session: ") + QString::number(cityHash64(session.constData(), size_t(session.size())))
           + QStringLiteral("; ") + QStringLiteral("Upload: ")
           + sendingCertificateNumbers(upload.certificatesInfo.knownCertificates) + QStringLiteral("New: ")
           + sendingCertificateNumbers(newCertificates);
}

}  // namespace ApiV2
}  // namespace CoreApi
