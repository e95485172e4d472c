/*
 * Takes messages arriving by notification, history page, edit notice or push and turns them into
 * signals for the rest of the program. Encrypted messages become downloads with a key and a
 * directory of their own. fetchDownloads moves them out of the message and file queues,
 * processMessageDownloadResult judges each fetch and hands good ones to the decryptor task, and
 * onProcessDownloadedMessageResult announces the outcome and cleans up. Plain messages skip the
 * queues and are announced at once. downloadsUnderWay_ keeps one download from being fetched twice
 * at a time, retiringDownloads_ keeps a finished directory reserved until it is removed, and
 * liveBatchOpen_ remembers that a receiver was told more messages follow.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/cachedpublicheaderinfo.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/api/messages/targetcall.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/coreconstants.h"
#include "core/utils/privatefiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMessageApiReceiving, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

// Failures are counted before the comparison, so the fourth failed fetch still queues the download
// again and the fifth ends it.
constexpr qint32 kReceivingGiveUpAfter = 5;
// A millisecond holds at most this many keys (the key is milliseconds × 1000).
constexpr int kReceivingKeysPerMillisecond = 1000;

// Replaces whatever the path held before. A short write counts as failure just as a file that
// cannot be opened does, because the byte count must match exactly.
bool receivingWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// Narrows the decryptor's results to the codes listeners know. Everything not named here becomes
// EncryptionError, success included, so it may only be asked about a result that is not
// ResultSuccess.
MessageSendReceiverApiInterface::Result receivingErrorCode(ParseResult result)
{
    using Result = MessageSendReceiverApiInterface::Result;
    switch (result) {
    case ResultHashFailed:
        return Result::HashError;
    case ResultIOFailed:
    case ResultBodyNotExist:
        return Result::FileIoError;
    default:
        return Result::EncryptionError;
    }
}

}  // namespace

// Finds a key for a message by stepping up from its first candidate. With time 5 ms the candidate
// is 5000; if another message holds that, 5001 is tried, and so on up to 5999. The result is a
// free key, or the key under which this same message is already held with alreadyHeld set, or -1
// when the whole millisecond is taken. Callers must look at alreadyHeld before they use the key.
qint64 MessageSendReceiveHttpApi::settleDownloadKey(qint64 key, qint64 chatId, qint64 serverMessageId, bool edit,
                                                    bool* alreadyHeld) const
{
    *alreadyHeld = false;
    // The bound keeps the search inside its own millisecond; one step further would be the first
    // key of the next one.
    for (int step = 0; step < kReceivingKeysPerMillisecond; ++step, ++key) {
        std::shared_ptr<FileForDeviceExInternal2> held = messagesQueue_ ? messagesQueue_->findDownload(key) : nullptr;
        if (!held && filesQueue_)
            held = filesQueue_->findDownload(key);
        // A finished download has left both queues, but its directory is named after the key and
        // waits for a queued removal. Handing the key out now would let that removal delete the
        // new message's files.
        if (!held) {
            // Its directory is still in use.
            const auto retiring = std::find_if(retiringDownloads_.cbegin(), retiringDownloads_.cend(),
                                               [key](const auto& download) { return download->messageId == key; });
            if (retiring != retiringDownloads_.cend())
                held = *retiring;
        }
        if (!held)
            return key;
        // A page's copy of an edited message bears the edit's time, but it
        // stores a message only where none is held, and an edit changes
        // only one that is: neither stands in for the other.
        if (held->chatId == chatId && held->serverMessageId == serverMessageId
            && (held->originKind == DownloadOfEditedMessage) == edit) {
            *alreadyHeld = true;
            // The key returned here belongs to the existing download, not to a new one.
            return key;
        }
    }
    // Real keys start from a time that is not negative, so -1 cannot be mistaken for one.
    return -1;
}

// Creates the download and its directory but does not queue it; the caller fills in sender,
// content and origin and then adds it. Null means the time was out of range, the message is
// already held, or no key was free, and callers then drop the message without another word.
std::shared_ptr<FileForDeviceExInternal2> MessageSendReceiveHttpApi::makeReceivedDownload(
    qint64 milliseconds, qint64 chatId, qint64 serverMessageId, const QByteArray& serializedData, bool edit)
{
    qint64 key = 0;
    // The key is the time multiplied by 1000, so that messages of one millisecond can be told
    // apart. Negative times are refused because negative keys signal failure, and the builtin
    // catches a product that does not fit 64 bits instead of letting it wrap.
    if (milliseconds < 0 || __builtin_mul_overflow(milliseconds, qint64(1000), &key)) {
        qCCritical(lcMessageApiReceiving) << objectName() << "makeReceivedDownload" << "time out of range, chat id:"
                                          << chatId << "server message id:" << serverMessageId;
        return nullptr;
    }
    bool alreadyHeld = false;
    key = settleDownloadKey(key, chatId, serverMessageId, edit, &alreadyHeld);
    // Has to be tested before the free-key check, since in this case the key is valid but taken.
    if (alreadyHeld) {
        qCDebug(lcMessageApiReceiving) << objectName() << "makeReceivedDownload" << "already queued, server message id:"
                                       << serverMessageId;
        return nullptr;
    }
    if (key < 0) {
        qCCritical(lcMessageApiReceiving) << objectName() << "makeReceivedDownload"
                                          << "no free key in that millisecond, server message id:" << serverMessageId;
        return nullptr;
    }

    auto download = std::make_shared<FileForDeviceExInternal2>();
    download->messageId = key;
    // An edit is marked at once because settleDownloadKey tells edits from other copies by this
    // field. Other origins are set by the caller.
    if (edit)
        download->originKind = DownloadOfEditedMessage;
    download->chatId = chatId;
    download->serverMessageId = serverMessageId;
    // The leading 32 bytes name the public header this message needs. They are the lookup key for
    // the certificate cache and are sent along when the header has to be requested.
    download->headerHash = serializedData.left(32);
    // The directory name is the key itself, which is why keys must be unique across both queues.
    // Inside, "0" is the fetched public header, "1" the message as received and "2" the body of
    // attached content.
    download->directory = downloadsDirectory_ + QStringLiteral("/") + QString::number(key);
    if (!makePrivateDirectory(download->directory))
        qCCritical(lcMessageApiReceiving) << objectName() << "makeReceivedDownload" << "unable to create"
                                          << download->directory;
    if (!receivingWriteFile(download->directory + QStringLiteral("/1"), serializedData))
        qCCritical(lcMessageApiReceiving) << objectName() << "makeReceivedDownload" << "unable to write"
                                          << download->directory + QStringLiteral("/1");
    return download;
}

// Secret chat messages are queued for decryption and announced later. Others are decoded here and
// announced before this returns.
void MessageSendReceiveHttpApi::onChatMessageNotification(qint64 chatId,
                                                          const GetChatMessagesRawResult::MessageData& message)
{
    // Without data there is neither a header hash nor anything to decode, so the message is
    // reported with its identifiers and dropped.
    if (message.serializedMessageData.isEmpty()) {
        qCCritical(lcMessageApiReceiving) << objectName() << "onChatMessageNotification"
                                          << "messageData.serializedMessageData.isEmpty";
        if (errorsReportsApi_)
            errorsReportsApi_->reportDownloadError(
                QStringLiteral("onChatMessageNotification messageData.serializedMessageData.isEmpty, secret chat "
                               "message: ")
                    + QString::number(int(message.secretChat)) + QStringLiteral(" sent timestamp: ")
                    + message.created.toUTC().toString(Qt::TextDate) + QStringLiteral(" server message id: ")
                    + QString::number(message.messageId),
                message.senderLoginHash, qulonglong(message.senderDeviceHash), QByteArray(), chatId, 0, 0);
        return;
    }

    if (message.secretChat) {
        if (!messagesQueue_)
            return;
        std::shared_ptr<FileForDeviceExInternal2> download = makeReceivedDownload(
            message.created.toMSecsSinceEpoch(), chatId, message.messageId, message.serializedMessageData);
        if (!download)
            return;
        // This origin has no case of its own in onProcessDownloadedMessageResult and takes the
        // default branch, which announces it as a newly received message.
        download->originKind = DownloadOfNotification;
        download->senderId = message.senderLoginHash;
        download->senderMessageId = message.senderDeviceHash;
        // The last entry supplies the single address and size, while the full list travels along
        // too. The check is needed because last() must not be called on an empty list.
        if (!message.files.isEmpty()) {
            download->contentUrl = QString::fromUtf8(message.files.last().first);
            download->contentSize = message.files.last().second;
            download->files = message.files;
        }
        messagesQueue_->addDownload(download);
        // Adding to the queue starts nothing by itself; this call gets the download moving if the
        // queue is idle.
        fetchDownloads();
        return;
    }

    DownloadedMessage downloaded =
        makeServiceDownloadedMessage(message.messageId, message.serializedMessageData, message.created);
    // A sender that is not confirmed ends the matter here: no signal is sent, and the attributes
    // are not adopted.
    if (!confirmAnnouncedSender(downloaded, message.senderLoginHash, "onChatMessageNotification"))
        return;
    adoptAttributeSenderMessageId(downloaded);
    downloaded.attributes.chatId = chatId;
    downloaded.chatId = chatId;
    downloaded.serviceMessageId = QString::fromUtf8(message.serviceMessageId);
    qCDebug(lcMessageApiReceiving) << objectName() << "onChatMessageNotification" << downloaded.attributes.mimeType
                                   << "chatId:" << chatId;
    // The last argument says that no further message follows, so no batch is opened and
    // liveBatchOpen_ stays as it is.
    emit callbackMessageReceivedNotify(qulonglong(downloaded.attributes.senderMessageId), downloaded, false);
}

// The pump of both queues. It runs whenever something was added, answered or finished, and may be
// called at any time, since it takes a download only from a queue that says it can give one. It
// can re-enter itself: a message whose header is cached goes straight on to
// processMessageDownloadResult, which calls back here.
void MessageSendReceiveHttpApi::fetchDownloads()
{
    // Both queues must exist, because the steps below use them without checking again.
    if (!messagesQueue_ || !filesQueue_)
        return;
    // Published before anything new is taken, so the states tell what the queues hold at this
    // moment.
    if (stateDispatcher_) {
        stateDispatcher_->setReceivingMessagesState(messagesQueue_->hasDownloads());
        stateDispatcher_->setReceivingFilesState(filesQueue_->hasDownloads());
    }
    endLiveBatchUnlessMoreFollow();

    // The queues advance side by side: the file step below runs whether or not a message could be
    // started, so a long file transfer does not hold up messages.
    if (messagesQueue_->canFetchDownloads()) {
        const std::shared_ptr<FileForDeviceExInternal2> download = messagesQueue_->takeNextDownload();
        if (startFetching(download))
            fetchMessageDownload(download);
    }
    fetchFileDownload();
}

// The message body came with the notification or page and is already on disk as "1"; the only
// thing that may have to be fetched is the public header.
void MessageSendReceiveHttpApi::fetchMessageDownload(const std::shared_ptr<FileForDeviceExInternal2>& download)
{
    qCDebug(lcMessageApiReceiving) << objectName() << "MessageSendReceiveHttpApi::fetchDownloads()"
                                   << "fetching download";
    // The storage is held weakly and may be gone. That is treated like a cache miss, with a
    // default-constructed info in place of the answer.
    const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock();
    const CachedPublicHeaderInfo cached =
        cache ? cache->getPublicHeaderInfoByHeaderHash(download->headerHash) : CachedPublicHeaderInfo();
    // Kept on the download so that it travels with it to the decryptor task.
    download->takenHeaderInfo = cached;
    // Nothing needs to come from the network, so the download is treated as if a fetch had just
    // succeeded.
    if (cached.isComplete()) {
        qCDebug(lcMessageApiReceiving) << objectName() << "fetchDownloads" << "using cached header info";
        // Runs fetchDownloads itself.
        processMessageDownloadResult(download, Success);
        return;
    }
    qCDebug(lcMessageApiReceiving) << objectName() << "fetchDownloads" << "need to download header";
    // The download stays under way until onHeaderDownloadResult receives the answer.
    requestHeader(*download);
}

// Unlike a message, asked-for content has a body to fetch. It is written to "2" beside the
// message's "1", and the answer arrives in onFileDownloadResult under the same id and resize
// number.
void MessageSendReceiveHttpApi::fetchFileDownload()
{
    if (!filesQueue_->canFetchDownloads())
        return;
    const std::shared_ptr<FileForDeviceExInternal2> file = filesQueue_->takeNextDownload();
    if (!startFetching(file))
        return;
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::downloadFile, quint64(file->messageId),
                     file->resizeNumber, file->contentUrl, file->directory + QStringLiteral("/2"));
}

// Guards against a second request for a download that is already being fetched or decrypted. False
// means the caller must send nothing.
bool MessageSendReceiveHttpApi::startFetching(const std::shared_ptr<FileForDeviceExInternal2>& download)
{
    if (downloadsUnderWay_.contains(download)) {
        // Current again after a pause: the answer of the fetch under way ends it.
        qCDebug(lcMessageApiReceiving) << objectName() << "fetchDownloads" << "still under way:"
                                       << download->messageId << download->resizeNumber;
        return false;
    }
    // The entry stays through fetching and decryption. It is taken out on a failed fetch, on a
    // stop, or once the decryptor's result is dealt with; an entry left behind would block every
    // later attempt at that download.
    downloadsUnderWay_.append(download);
    return true;
}

// The answer carries only the message id back, so the download must still be in the message queue,
// or under way as a file transfer, when it arrives.
void MessageSendReceiveHttpApi::requestHeader(const FileForDeviceExInternal2& download)
{
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::downloadHeader, download.chatId,
                     quint64(download.messageId), download.headerHash);
}

// Stores the header as "0" and passes the result on. The id is looked up in the message queue
// first and then among the file transfers under way.
void MessageSendReceiveHttpApi::onHeaderDownloadResult(qulonglong messageId, MessageServiceRequestResult result,
                                                       QByteArray headerData)
{
    qCDebug(lcMessageApiReceiving) << objectName() << "onHeaderDownloadResult" << result << headerData.size();
    std::shared_ptr<FileForDeviceExInternal2> download =
        messagesQueue_ ? messagesQueue_->findDownload(qint64(messageId)) : nullptr;
    // Asked-for content whose public header had to be fetched again is under
    // way, current or handed back by a pause; unanswered it would hold the
    // files queue.
    if (!download) {
        for (const std::shared_ptr<FileForDeviceExInternal2>& underWay : qAsConst(downloadsUnderWay_)) {
            // Only file transfers are of interest in this list; a message download would have been
            // found through its queue.
            if (underWay->isFileTransfer && underWay->messageId == qint64(messageId)) {
                download = underWay;
                break;
            }
        }
    }
    // There is no directory to write into and nothing to go on with, so the answer is dropped.
    if (!download) {
        qCCritical(lcMessageApiReceiving) << objectName() << "onHeaderDownloadResult" << "no download";
        return;
    }
    if (result == Success) {
        if (!receivingWriteFile(download->directory + QStringLiteral("/0"), headerData))
            qCCritical(lcMessageApiReceiving) << objectName() << "onHeaderDownloadResult" << "unable to write"
                                              << download->directory + QStringLiteral("/0");
    } else if (result == AuthorizationFailed) {
        // Asks for a new token but does not wait for it. The result still goes on as a failure, so
        // the download is queued again and this attempt counts towards the limit.
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendSMAPIRenewToken,
                         quint64(generateOpaque()));
    } else {
        qCCritical(lcMessageApiReceiving) << objectName() << "onHeaderDownloadResult" << "FAILED!";
    }
    processMessageDownloadResult(download, result);
}

// One file can be fetched in several sizes under the same id, so the files queue is searched by id
// and resize number together.
void MessageSendReceiveHttpApi::onFileDownloadResult(qulonglong fileId, qint8 resizeNumber,
                                                     MessageServiceRequestResult result)
{
    std::shared_ptr<FileForDeviceExInternal2> download =
        messagesQueue_ ? messagesQueue_->findDownload(qint64(fileId)) : nullptr;
    if (!download && filesQueue_)
        download = filesQueue_->findDownload(qint64(fileId), resizeNumber);
    // The download may have left the queues while its answer was on the way, and then nobody waits
    // for it.
    if (!download)
        return;
    processMessageDownloadResult(download, result);
    fetchDownloads();
}

// Turns byte counts into a whole percentage for the listener, rounded down: 999 of 1000 bytes
// gives 99. The closing 100 is also sent by onProcessDownloadedMessageResult once decryption has
// succeeded.
void MessageSendReceiveHttpApi::onDownloadProgress(qulonglong fileId, qint8 resizeNumber, qlonglong bytesReceived,
                                                   qlonglong bytesTotal)
{
    const std::shared_ptr<FileForDeviceExInternal2> download =
        filesQueue_ ? filesQueue_->findDownload(qint64(fileId), resizeNumber) : nullptr;
    // A total of zero would divide by zero below.
    if (!download || bytesTotal == 0)
        return;
    qint64 scaled = 0;
    // The multiplication comes before the division to keep the precision, so it is the step that
    // can overflow; such a report is skipped.
    if (__builtin_mul_overflow(qint64(bytesReceived), qint64(100), &scaled))
        return;
    // Judged before narrowing: 300 % is no 44 %.
    const qint64 percent = scaled / bytesTotal;
    // A negative total, as Qt gives for an unknown size, also ends here: 500 bytes of -1 come out
    // as -50000.
    if (percent < 0 || percent > 100)
        return;
    qCDebug(lcMessageApiReceiving) << objectName() << "onDownloadProgress" << fileId << percent;
    // After a stop the listener gets no more progress, just the Stopped error that
    // endStoppedDownload sends.
    if (!download->stopped)
        emit callbackDownloaderProgressChanged(qulonglong(download->senderMessageId), uchar(percent),
                                               download->senderId, download->resizeNumber);
}

// Decides what follows a fetch, be it of a header, a body or a header found in the cache. A
// stopped transfer is closed, a failed fetch is queued again or given up, and a successful one
// goes to the decryptor. Each way ends in fetchDownloads, so callers need not restart the queues
// for its sake.
void MessageSendReceiveHttpApi::processMessageDownloadResult(const std::shared_ptr<FileForDeviceExInternal2>& download,
                                                             MessageServiceRequestResult result)
{
    // A stop ends the transfer whatever its answer: the abort's own, or one
    // that was done before the abort reached it.
    if (download->isFileTransfer && download->stopped != 0) {
        // Comes before the result is looked at, so even a transfer that finished successfully is
        // not decrypted after a stop.
        endStoppedDownload(download);
        fetchDownloads();
        return;
    }
    if (result != Success) {
        // Must go before the download is queued again, or startFetching would refuse the retry as
        // still under way.
        downloadsUnderWay_.removeAll(download);
        // Only a stop cancels a transfer, and content asked for again after
        // its stop has not failed: it is fetched anew.
        if (!(result == Cancelled && download->isFileTransfer))
            ++download->failedFetches;
        // The last allowed attempt has failed. The counter is kept on the download itself, so
        // failures of header and body requests add up.
        if (download->failedFetches >= kReceivingGiveUpAfter) {
            if (download->originKind == DownloadOfHistoryPage)
                processGetChatMessagesResultMessage(download, DownloadedMessage(), false);
            // Whoever asked for the content waits for it: tell them it will not come.
            if (download->isFileTransfer)
                emitDownloadError(*download, Result::NetworkError);
            // A message never decrypted leaves nothing anyone reads; a file
            // download keeps the header its message needs for a later try.
            const int cleanUp = download->isFileTransfer ? QueueManager::RowOnly : QueueManager::WholeDirectory;
            // The removal is run on both queues, whichever of them holds the download.
            for (QueueManager* queue : {messagesQueue_, filesQueue_}) {
                queue->removeDownload(download);
                queue->removeMessageDirectory(download, cleanUp);
            }
        } else {
            // The retry must go back to the queue it came from, because the two queues fetch
            // different things: headers for messages, bodies for content.
            QueueManager* queue = download->isFileTransfer ? filesQueue_ : messagesQueue_;
            queue->persistDownload(download);
            queue->removeDownload(download);
            queue->addDownload(download);
        }
    } else {
        qCDebug(lcMessageApiReceiving) << objectName() << "processMessageDownloadResult" << "preparing Decryptor";
        // An earlier stop may have left the flag set, so it is taken back before new work is
        // handed over.
        decryptorTask_->setStopped(false);
        qCDebug(lcMessageApiReceiving) << objectName() << "processMessageDownloadResult" << "invoke Decryptor";
        // A snapshot for makeDecryptedMessage, which reads the copy: the announced message then
        // tells what the download was when decryption began, even if isFileTransfer changes
        // meanwhile.
        download->isFileTransferCopy = download->isFileTransfer;
        // The keys have to reach the task ahead of the message they are meant to open. The answer
        // comes back through onProcessDownloadedMessageResult, and until then the download stays
        // under way.
        invokeTargetCall(decryptorTask_, &MessageDecryptorTask::setOwnECKeys, buildDecryptionKeyTable());
        invokeTargetCall(decryptorTask_, &MessageDecryptorTask::onProcessAllMessage, download);
    }
    fetchDownloads();
}

// Joins what the server told about the message, kept on the download, with what decryption
// revealed, in the attributes. It changes neither, and is also used for failed results, where the
// attributes may hold little.
DownloadedMessage MessageSendReceiveHttpApi::makeDecryptedMessage(const FileForDeviceExInternal2& download,
                                                                  const MessageDownloadAttributes& attributes,
                                                                  const QString& filePath)
{
    DownloadedMessage message;
    message.attributes = attributes;
    message.fileServerMessageId = download.serverMessageId;
    // This is the local key made from the message's time; the server's own number goes into
    // serverMessageId.
    message.messageId = download.messageId;
    message.contentSize = download.contentSize;
    message.fileValue7 = download.fileValue7;
    message.senderMessageId = download.senderMessageId;
    message.chatId = download.chatId;
    message.fileValue5 = download.fileValue5;
    message.blocksCount = download.blocksCount;
    message.senderId = download.senderId;
    message.fileAddress = download.fileAddress;
    message.contentUrl = download.contentUrl;
    message.files = download.files;
    message.extraText1 = download.extraText1;
    message.extraText2 = download.extraText2;
    message.resizeNumber = download.resizeNumber;
    message.filePath = filePath;
    message.isFileDownload = download.isFileTransferCopy;
    message.receivers = attributes.receivers;
    message.serverMessageId = download.serverMessageId;
    return message;
}

// Content is reported under its sender's message id together with the sender, any other download
// under its server message id with an empty sender. Listeners have to match errors accordingly.
void MessageSendReceiveHttpApi::emitDownloadError(const FileForDeviceExInternal2& download, Result code)
{
    // The content a chat model asked for is known there by its message's
    // sender identity, as its progress reports name it.
    if (download.isFileTransfer)
        emit callbackErrorOccurred(OperationType::Download, qulonglong(download.senderMessageId), code,
                                   download.senderId);
    else
        emit callbackErrorOccurred(OperationType::Download, qulonglong(download.serverMessageId), code, QByteArray());
}

// Closes a transfer the user side has stopped. It serves file transfers alone, hence the files
// queue, and leaves it to the caller to start the next download.
void MessageSendReceiveHttpApi::endStoppedDownload(const std::shared_ptr<FileForDeviceExInternal2>& download)
{
    qCDebug(lcMessageApiReceiving) << objectName() << "endStoppedDownload" << download->messageId
                                   << download->resizeNumber;
    downloadsUnderWay_.removeAll(download);
    filesQueue_->removeDownload(download);
    // The partial body goes; the message's header "1" stays for a later request.
    filesQueue_->removeMessageDirectory(download, QueueManager::BlockFiles);
    // Sent last, when the download has left the list and the queue, so a listener that asks for
    // the content again at once does not meet the old entry.
    emitDownloadError(*download, Result::Stopped);
}

// The last station of a download. It announces the message or the error according to the
// download's origin, settles what may be deleted, takes the download out of both queues and starts
// the next one. A failed decryption is final here: it is not tried again like a failed fetch.
void MessageSendReceiveHttpApi::onProcessDownloadedMessageResult(std::shared_ptr<FileForDeviceExInternal2> download,
                                                                 ParseResult result,
                                                                 MessageDownloadAttributes attributes,
                                                                 QString filePath)
{
    if (!download || !messagesQueue_ || !filesQueue_)
        return;
    DownloadedMessage message = makeDecryptedMessage(*download, attributes, filePath);
    const bool fileMessage = isFileMessageType(attributes.mimeType);
    // Asked-for content lies in its message's block directory: also when its
    // header could not be read, the message's header "1" stays for a later try.
    int cleanUp = QueueManager::WholeDirectory;
    // What may be deleted depends on what could still be asked for. An ordinary text message loses
    // its whole directory. A message announcing a file loses only its row, since its "1" is needed
    // when the content is requested later. The content itself loses just its block files.
    if (fileMessage)
        cleanUp = message.isFileDownload ? QueueManager::BlockFiles : QueueManager::RowOnly;
    else if (message.isFileDownload)
        cleanUp = QueueManager::BlockFiles;

    // The decryptor could not go on without the public header. The download must stay queued and
    // under way, because onHeaderDownloadResult finds it there and sends it to the decryptor
    // again; so this returns before any clean-up.
    if (result == ResultUnencryptedHeaderNeedLoaded) {
        requestHeader(*download);
        qCDebug(lcMessageApiReceiving) << objectName() << "onProcessDownloadedMessageResult"
                                       << "messagesQueue->canFetchDownloads:" << messagesQueue_->canFetchDownloads();
        fetchDownloads();
        return;
    }
    if (result != ResultSuccess) {
        // The page is told about a failed entry as well as a good one, in addition to the error
        // signal below.
        if (download->originKind == DownloadOfHistoryPage)
            processGetChatMessagesResultMessage(download, message, false);
        emitDownloadError(*download, receivingErrorCode(result));
    } else {
        // For messages from a history page or an edit, receivedAt holds the server's time of
        // change, set in makeDownloadFromRawMessage.
        message.changedAt = download->receivedAt;
        switch (download->originKind) {
        case DownloadOfChangedChatsLastMessage:
            emit callbackLastMessageReceivedNotify(qulonglong(download->serverMessageId), message);
            break;
        case DownloadOfEditedMessage:
            emit callbackMessageEdited(std::make_shared<DownloadedMessage>(message));
            break;
        case DownloadOfHistoryPage:
            processGetChatMessagesResultMessage(download, message, true);
            break;
        default:
            // Completes the progress display before the content itself is announced.
            if (fileMessage && message.isFileDownload)
                emit callbackDownloaderProgressChanged(qulonglong(download->senderMessageId), 100, download->senderId,
                                                       download->resizeNumber);
            // Remembered as well as sent: once a receiver has been told that more follows,
            // endLiveBatchUnlessMoreFollow owes it an end.
            liveBatchOpen_ = moreMessagesFollow(download);
            emit callbackMessageReceivedNotify(qulonglong(download->serverMessageId), message, liveBatchOpen_);
            break;
        }
    }
    downloadsUnderWay_.removeAll(download);
    // Has to run before the removals below, because finishDownload compares the download with the
    // queue's current one to decide whether deletion must wait.
    finishDownload(download, cleanUp, result == ResultSuccess);
    messagesQueue_->removeDownload(download);
    filesQueue_->removeDownload(download);
    qCDebug(lcMessageApiReceiving) << objectName() << "onProcessDownloadedMessageResult"
                                   << "messagesQueue->canFetchDownloads:" << messagesQueue_->canFetchDownloads();
    fetchDownloads();
}

// Tells whether the announcement about to be made will be followed by another, so the receiver can
// take several together. For the current message with cacheId 0 the answer is yes if another live
// download waits; with cacheId 17 it is no, however many wait.
bool MessageSendReceiveHttpApi::moreMessagesFollow(const std::shared_ptr<FileForDeviceExInternal2>& download) const
{
    // Asked-for content, of the files queue: more follow when the message
    // queue is idle with downloads waiting.
    if (messagesQueue_->currentDownload() != download)
        return messagesQueue_->canFetchDownloads();
    // A stored download ends the pack: its row goes after the pack's commit.
    return download->cacheId == 0 && messagesQueue_->liveDownloadWaits();
}

// Closes a batch whose expected next message never came, for instance because it failed to decrypt
// after its predecessor had promised it. Called on each pass of fetchDownloads, after the queues
// were checked.
void MessageSendReceiveHttpApi::endLiveBatchUnlessMoreFollow()
{
    if (!liveBatchOpen_)
        return;
    const std::shared_ptr<FileForDeviceExInternal2> current = messagesQueue_->currentDownload();
    // A live download that is current may still be announced and would then carry the batch on or
    // end it itself.
    if ((current && QueueManager::isLiveDownload(*current)) || messagesQueue_->liveDownloadWaits())
        return;
    // Cleared before the signal, so a further pass finds no open batch and the end is sent once.
    liveBatchOpen_ = false;
    // Queued behind the announcements, as the model takes them.
    emit callbackReceivedBatchEnded();
}

// Deletes a download's files at once, or later if they are the only thing a restart could recover
// the message from.
void MessageSendReceiveHttpApi::finishDownload(const std::shared_ptr<FileForDeviceExInternal2>& download, int cleanUp,
                                               bool announced)
{
    // Waiting is pointless when nothing was announced, when no stored row exists, or when the
    // download is not the message queue's current one, as with content from the files queue.
    if (!announced || download->cacheId == 0 || messagesQueue_->currentDownload() != download) {
        messagesQueue_->removeMessageDirectory(download, cleanUp);
        return;
    }
    // The announcement reaches the messages model through this thread's
    // queue, ahead of this: a kill before its commit restores the download.
    // So does the next start after a commit that failed meanwhile, which may
    // have been the one that held the message (a message stored already is
    // known then, and taken once).
    const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
    // Only a change of this count matters, not its value: if it is 3 now and 4 when the queued
    // call runs, a commit has failed in between and the files stay.
    const quint64 rolledBack = requests ? requests->rolledBackBatches() : 0;
    // Reserves the key while the directory still exists; settleDownloadKey searches this list.
    retiringDownloads_.append(download);
    // Queued on this object's own thread, so it runs after events already waiting there, and Qt
    // drops it if the object is destroyed first. The captured pointer keeps the download alive
    // after the queues have let go of it.
    QMetaObject::invokeMethod(
        this,
        [this, download, cleanUp, rolledBack] {
            // If the entry is gone from the list, the removal is no longer this call's business.
            // Taking it out also frees the key.
            if (!retiringDownloads_.removeOne(download) || !messagesQueue_)
                return;
            // Locked afresh instead of captured, so the waiting call does not prolong the
            // storage's life.
            const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
            if (requests && requests->rolledBackBatches() != rolledBack) {
                qCWarning(lcMessageApiReceiving) << objectName() << "finishDownload"
                                                 << "a commit failed after the announcement, kept for the next start,"
                                                 << "server message id:" << download->serverMessageId;
                return;
            }
            messagesQueue_->removeMessageDirectory(download, cleanUp);
        },
        Qt::QueuedConnection);
}

// Handles an edit that arrives as raw bytes. Encrypted edits take the same way through queue and
// decryptor as new messages and surface as callbackMessageEdited; plain ones are announced
// directly.
void MessageSendReceiveHttpApi::processMessageEditedRawData(qint64 chatId, const QByteArray& rawData)
{
    std::shared_ptr<GetMessagesResultData> decoded;
    // The tests run in order: no client, a failed parse, and a parse that left no data all end in
    // the same report.
    if (!messageServiceClient_ || !messageServiceClient_->parseRawChatMessage(chatId, rawData, decoded) || !decoded) {
        // The report names the data by its length: message bytes never leave in a report.
        if (errorsReportsApi_)
            errorsReportsApi_->reportDownloadError(QStringLiteral("processMessageEditedRawData serialize error, chatId: ")
                                                       + QString::number(chatId) + QStringLiteral(" messageData size: ")
                                                       + QString::number(rawData.size()),
                                                   QByteArray(), 0, QByteArray(), chatId, 0, 0);
        qCCritical(lcMessageApiReceiving) << objectName() << "processMessageEditedRawData"
                                          << "unable to getMessageDataFromRawData";
        return;
    }
    qCDebug(lcMessageApiReceiving) << objectName() << "processMessageEditedRawData" << decoded->encrypted << chatId
                                   << decoded->senderId.toHex() << decoded->senderMessageId << decoded->messageId;
    if (decoded->encrypted) {
        if (!messagesQueue_)
            return;
        const std::shared_ptr<FileForDeviceExInternal2> download = makeDownloadFromRawMessage(*decoded, true);
        // Null also covers an edit already queued under the same time and server message id, so a
        // repeated notice does no harm to the first.
        if (!download)
            return;
        // The notice's read position moves on with this call, and nothing
        // fetches the edit again: stored, a restart takes it up.
        messagesQueue_->persistDownload(download);
        messagesQueue_->addDownload(download);
        fetchDownloads();
        return;
    }
    // A null result means the sender was not confirmed, and the edit is then dropped.
    if (const std::shared_ptr<DownloadedMessage> plain = makePlainDownloadedMessage(*decoded))
        emit callbackMessageEdited(plain);
}

// Reads a push payload and decrypts it without touching the queues or the network. The layout is a
// one-byte length, the sender, an eight-byte value, two one-byte flags, a two-byte length and the
// data; with a three-byte sender the data starts at offset 16. False means malformed, unknown
// header or failed decryption, and output is then unchanged.
bool MessageSendReceiveHttpApi::processPushMessage(const QByteArray& payload, DecryptedPushMessage& output)
{
    QDataStream stream(payload);
    // Fixed so that reading does not depend on the default of the Qt version in use.
    stream.setVersion(kRecordStreamVersion);
    qint8 senderLength = 0;
    stream >> senderLength;
    // The length is a signed byte, so 0 to 127 is valid; a negative one must not reach the array
    // constructor below.
    if (stream.status() != QDataStream::Ok || senderLength < 0)
        return false;
    QByteArray sender(senderLength, Qt::Uninitialized);
    // readRawData returns fewer bytes than asked for when the payload ends early, which is how a
    // truncated one is noticed.
    if (stream.readRawData(sender.data(), senderLength) != senderLength)
        return false;
    qint64 value = 0;
    // Has to be read although nobody uses it, since the fields after it would otherwise be shifted
    // by one byte.
    bool unused = false;
    // The payload's own claim that it may be cut is not trusted: the tag is
    // always checked, and only what fails it is read as an unverified preview.
    bool mayBeCut = false;
    qint16 dataLength = 0;
    stream >> value >> unused >> mayBeCut >> dataLength;
    // The status covers the four reads before it at once, as QDataStream keeps the first error it
    // meets.
    if (stream.status() != QDataStream::Ok || dataLength < 0)
        return false;
    QByteArray data(dataLength, Qt::Uninitialized);
    if (stream.readRawData(data.data(), dataLength) != dataLength)
        return false;

    const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock();
    // Data shorter than 32 bytes cannot hold a full header hash, so it is not looked up and falls
    // under the header-not-found case below.
    const CachedPublicHeaderInfo cached =
        cache && data.size() >= 32 ? cache->getPublicHeaderInfoByHeaderHash(data.left(32)) : CachedPublicHeaderInfo();
    // The header is not requested from here, in contrast to a queued message.
    if (!cached.isComplete()) {
        qCWarning(lcMessageApiReceiving) << objectName() << "processPushMessage"
                                         << "public header not found, push message ignored";
        return false;
    }
    qCDebug(lcMessageApiReceiving) << objectName() << "processPushMessage"
                                   << "public header found, processing push message";
    MessageDownloadAttributes attributes;
    bool incomplete = false;
    // Fills attributes and incomplete, which is passed on so that the receiver can tell a cut
    // preview from a whole message.
    if (!HeaderProcessor::decryptWithCachedKey(data, true, cached, attributes, &incomplete))
        return false;
    output.sender = sender;
    output.value = value;
    output.mimeType = attributes.mimeType;
    output.inlineData = attributes.inlineData;
    output.text = attributes.text;
    output.attributeFlags = attributes.attributeFlags;
    output.incomplete = incomplete;
    return true;
}

// Builds a download from a decoded server record, for history pages and edits alike. It returns
// null whenever makeReceivedDownload does.
std::shared_ptr<FileForDeviceExInternal2> MessageSendReceiveHttpApi::makeDownloadFromRawMessage(
    const GetMessagesResultData& raw, bool edit)
{
    // The time of change is preferred, which gives an edited message a different key from its
    // original. A change time of zero milliseconds counts as not set, and the creation time is
    // used.
    const QDateTime time = raw.changed.isValid() && raw.changed.toMSecsSinceEpoch() != 0 ? raw.changed : raw.created;
    std::shared_ptr<FileForDeviceExInternal2> download =
        makeReceivedDownload(time.toMSecsSinceEpoch(), raw.chatId, raw.messageId, raw.message, edit);
    if (!download)
        return nullptr;
    download->originKind = edit ? DownloadOfEditedMessage : DownloadOfHistoryPage;
    download->senderId = raw.senderId;
    download->senderMessageId = raw.senderMessageId;
    download->contentUrl = QString::fromUtf8(raw.firstFileUrl);
    download->contentSize = raw.firstFileSize;
    download->files = raw.files;
    // Comes out again as changedAt of the announced message.
    download->receivedAt = raw.changed;
    return download;
}

// The counterpart for records that need no decryption: the message is complete on return, with no
// key, directory or queue involved. Null means the announced sender was not confirmed.
std::shared_ptr<DownloadedMessage> MessageSendReceiveHttpApi::makePlainDownloadedMessage(
    const GetMessagesResultData& raw)
{
    auto message =
        std::make_shared<DownloadedMessage>(makeServiceDownloadedMessage(raw.messageId, raw.message, raw.created));
    message->chatId = raw.chatId;
    // The chat is kept both on the message and in its attributes, and the two have to agree.
    message->attributes.chatId = raw.chatId;
    message->serviceMessageId = raw.serviceMessageId;
    message->serverMessageId = raw.messageId;
    message->changedAt = raw.changed;
    if (!confirmAnnouncedSender(*message, raw.senderId, "makePlainDownloadedMessage"))
        return nullptr;
    // Done only after the sender is confirmed, so an identity from a rejected message is never
    // taken over.
    adoptAttributeSenderMessageId(*message);
    return message;
}

}  // namespace ApiV2
}  // namespace CoreApi
