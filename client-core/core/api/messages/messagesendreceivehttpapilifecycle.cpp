/*
 * Starts and stops the messaging object, follows the online state, and keeps the account's own
 * certificates in step with the server. Starting connects the handlers, restores both queues from
 * the cache, creates the timers and, if already online, sets the waiting work going; stopping
 * takes this down again but keeps the pending history pages. Uploads are held back while newer own
 * certificates are awaited, and the answer or a time-out lets them go. ready() needs both the
 * front end's certificates and the message service, and a failed transfer pauses both queues until
 * a shared retry timer fires.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/targetcall.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/network/serverendpoint.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/certificateutils.h"
#include "core/utils/coreconstants.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/secretbytes.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMessageApiLifecycle, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kHistoryRetryIntervalMs = 500;
// Both the fixed part of the retry delay and the width of the random part added to it in
// scheduleRetry.
constexpr quint64 kRetryBaseMs = 2500;
const QByteArray kPemCertificateBoundary = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");

// Gives null for an empty text and for one with anything, even a blank, before the boundary, so
// callers have to test the result.
std::shared_ptr<X509> lifecycleParseCertificate(const QByteArray& pem)
{
    if (!pem.startsWith(kPemCertificateBoundary))
        return nullptr;
    return CertificateUtils::x509FromPem(pem);
}

}  // namespace

// Fails before anything is connected or created if the front end connection is missing or not
// initialized. The state dispatcher, the message service client and the crypto container may be
// missing; their parts are then skipped.
bool MessageSendReceiveHttpApi::doInitialize()
{
    if (!frontendConnection_) {
        DCHECK(false) << "an instance of a dependent core component has not been created";
        return false;
    }
    if (!frontendConnection_->isInitialized()) {
        DCHECK(false) << "an instance of a dependent core component has not been initialized";
        return false;
    }

    FrontendConnectionInterface* front = frontendConnection_.get();
    using Api = MessageSendReceiveHttpApi;
    using Front = FrontendConnectionInterface;
    connections_ << connect(front, &Front::callbackEncryptionCertsV4Result, this, &Api::onEncryptionCertsV4Result);
    if (stateDispatcher_)
        connections_ << connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                                &Api::onStateChanged);
    connections_ << connect(front, &Front::callbackOwnEncryptionCertsV4Result, this,
                            &Api::onOwnEncryptionCertsV4Result);
    connections_ << connect(front, &Front::callbackGetGroupEncryptionCertsV4Result, this,
                            &Api::onGroupEncryptionCertsV4Result);
    connections_ << connect(front, &Front::callbackClientSettingsResult, this, &Api::onClientSettingsResult);
    connections_ << connect(front, &Front::callbackGetPreviewForUrlResult, this,
                            &Api::onCallbackRequestPreviewForUrlResult);
    connections_ << connect(front, &Front::callbackWhichUrlResult, this, &Api::onCallbackRequestIVResult);
    connections_ << connect(front, &Front::callbackGetChatInfoByChatUrlResult, this,
                            &Api::onCallbackGetChatInfoByChatUrlResult);
    connections_ << connect(front, &Front::callbackGetChatUnreadMessageCountResult, this,
                            &Api::onGetChatUnreadMessageCountResult);
    connections_ << connect(front, &Front::callbackUpdateChatLastReadPtrResult, this,
                            &Api::onUpdateChatLastReadPtrResult);
    connections_ << connect(front, &Front::callbackGetModifiedChatsInfoV4Result, this,
                            &Api::onGetModifiedChatsInfoV4Result);
    connections_ << connect(front, &Front::callbackGetModifiedChatsInfoV6Result, this,
                            &Api::onGetModifiedChatsInfoV6Result);
    connections_ << connect(front, &Front::callbackGetChatsWithUnreadServiceMessageForDeviceResult, this,
                            &Api::onCallbackGetChatsWithUnreadServiceMessageForDeviceResult);
    connections_ << connect(front, &Front::callbackChatMessageNotification, this, &Api::onChatMessageNotification);
    connections_ << connect(front, &Front::callbackSmapiAccessTokenRecieved, this, &Api::onSmapiAccessTokenRecieved);
    // Goes straight on to the interface's own callback, with no handler of this class in between.
    connections_ << connect(front, &Front::callbackChatReadPtrNotification, this,
                            &MessageSendReceiverApiInterface::callbackChatReadPtrNotification);
    connections_ << connect(front, &Front::callbackSMAPIRenewTokenResult, this, &Api::onSMAPIRenewTokenResult);
    connections_ << connect(front, &Front::callbackDeleteMessagesResult, this, &Api::onDeleteMessagesResult);
    connections_ << connect(front, &Front::callbacketSetChatsLastReadServiceMessageForDevice, this,
                            &Api::onSetChatsLastReadServiceMessageForDeviceResult);
    connections_ << connect(front, &Front::callbackGetContentCertResult, this, &Api::onGetContentCertResult);

    // Certificates already held take precedence over the cached ones. doDeinitialize empties the
    // list, so a later start reads the cache again until the server answers.
    if (ownCertificates_.isEmpty())
        loadOwnCertificatesFromCache();

    if (MessageServiceClientInterface* client = messageServiceClient_.get()) {
        using Client = MessageServiceClientInterface;
        connections_ << connect(client, &Client::callbackSendMessageResult, this, &Api::onSendMessageResult);
        connections_ << connect(client, &Client::callbackUploadProgress, this, &Api::onUploadProgress);
        connections_ << connect(client, &Client::callbackDownloadProgress, this, &Api::onDownloadProgress);
        connections_ << connect(client, &Client::callbackSendFileResult, this, &Api::onSendFileResult);
        connections_ << connect(client, &Client::callbackGetChatMessagesResult, this, &Api::onGetChatMessagesResult);
        connections_ << connect(client, &Client::callbackHeaderDownloadResult, this, &Api::onHeaderDownloadResult);
        connections_ << connect(client, &Client::callbackGetServiceMessagesResult, this,
                                &Api::onGetServiceMessagesResult);
        connections_ << connect(client, &Client::callbackPrepareFileUploadDataResult, this,
                                &Api::onPrepareFileUploadDataResult);
        connections_ << connect(client, &Client::callbackFileDownloadResult, this, &Api::onFileDownloadResult);
        connections_ << connect(client, &Client::callbackReady, this, &Api::onMessageServiceReady);
        connections_ << connect(client, &Client::newSessionTicket, this, &Api::onNewSessionTicket);
    }

    // A directory that cannot be created is only logged; the start goes on.
    if (cryptoContainer_ && !cryptoContainer_->pathExist(workDirectory_) && !cryptoContainer_->createDirectory(workDirectory_))
        qCCritical(lcMessageApiLifecycle) << objectName() << "initialize" << "unable to create" << workDirectory_;

    const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
    const std::shared_ptr<LocalCachedCertificatesStorageInterface> certificates = cachedCertificatesStorage_.lock();
    // The queues are plain pointers owned by this object and deleted in doDeinitialize. A second
    // start without a stop in between would leak them, and the timers without a parent as well.
    messagesQueue_ = new QueueManager(requests, certificates, QueueManager::MessageQueue);
    QList<std::shared_ptr<PendingUpload>> editsBehindPosts;
    const bool restored = messagesQueue_->restoreFromCache(&priorityIds_, &editsBehindPosts);
    // Edits that wait behind their post are filed under the sender's message id, to be found by
    // it.
    for (const std::shared_ptr<PendingUpload>& edit : qAsConst(editsBehindPosts))
        editsBehindPost_.insert(edit->meta.senderMessageId, edit);
    filesQueue_ = new QueueManager(requests, certificates, QueueManager::FileQueue);
    filesQueue_->restoreFromCache(nullptr);
    const QString uploadsTrash = QueueManager::trashOf(uploadsDirectory_);
    const QString downloadsTrash = QueueManager::trashOf(downloadsDirectory_);
    for (QueueManager* queue : {messagesQueue_, filesQueue_})
        queue->setTrashDirectories(uploadsTrash, downloadsTrash);
    // Needs both queues restored, as a row may belong to either. If the message queue could not be
    // restored, its rows would seem to belong to nobody, so they are left alone.
    if (restored)
        QueueManager::removeUnrestoredDownloadRows(*requests, {messagesQueue_, filesQueue_});

    // Read directly, because onStateChanged reacts only to a change: when the client is online
    // already, no change need come, and the block below has to start the work itself.
    online_ = stateDispatcher_ && stateDispatcher_->currentState()->isOnlineState();

    // Created before the first processUploads, since scheduleRetry does nothing without it. The
    // timer has no parent, so doDeinitialize must delete it; it is also the context of the
    // connection, so the lambda cannot run after that.
    retryTimer_ = new QTimer();
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, retryTimer_, [this] { resumePausedTransfers(); }, Qt::DirectConnection);

    if (online_) {
        processUploads();
        fetchDownloads();
        resendPendingHistoryRequests();
        replayReadPointers();
    }

    ownCertificatesTimer_ = new QTimer(this);
    ownCertificatesTimer_->setSingleShot(true);
    ownCertificatesTimer_->setInterval(ownCertificatesWaitMs_);
    // Bounds the wait for own certificates. With all three flags cleared,
    // ownCertificatesCurrentForUpload lets the uploads pass, so a server that stays silent cannot
    // hold them for good. An answer that comes later is still taken in by
    // onOwnEncryptionCertsV4Result.
    connect(ownCertificatesTimer_, &QTimer::timeout, this, [this] {
        qCWarning(lcMessageApiLifecycle).noquote() << objectName() << "requestOwnEncryptionCertificates"
                                                   << "no answer, the uploads go with the certificates held";
        // Asked enough: until the next notice, no upload waits again.
        ownCertificatesAsked_ = false;
        ownCertificatesRechecked_ = false;
        ownCertificatesStale_ = false;
        processUploads();
    });
    // Started by onGetChatMessagesResult after a network problem; one firing sends the waiting
    // pages again.
    historyRetryTimer_ = new QTimer(this);
    historyRetryTimer_->setSingleShot(true);
    historyRetryTimer_->setInterval(kHistoryRetryIntervalMs);
    connect(historyRetryTimer_, &QTimer::timeout, this, &MessageSendReceiveHttpApi::resendPendingHistoryRequests);
    requestTimer_ = new QTimer(this);
    // Set for the page due first, so its interval varies.
    requestTimer_->setObjectName(QStringLiteral("historyPageTimeout"));
    requestTimer_->setSingleShot(true);
    connect(requestTimer_, &QTimer::timeout, this, &MessageSendReceiveHttpApi::onHistoryTimeout);
    // Pages kept from before a restart count on from their own asking.
    armHistoryTimeout();

    return MessageSendReceiverApiInterface::doInitialize();
}

// Stops the crypto tasks first, then drops the state of the session. Pointers are set to null
// after their delete because handlers such as scheduleRetry and armHistoryTimeout test them.
// Pending history pages and their deadlines are kept on purpose: the next doInitialize arms the
// timer for them again.
void MessageSendReceiveHttpApi::doDeinitialize()
{
    encryptorTask_->setStopped(true);
    decryptorTask_->setStopped(true);
    // Queued behind any message it still reads.
    invokeTargetCall(decryptorTask_, &MessageDecryptorTask::forgetOwnECKeys);
    online_ = false;
    // Keeps the pages but sets their counts back, as going offline does, so that the next session
    // counts its own copies only.
    forgetHistoryCopiesInFlight();
    // Must be emptied for the next start to load the cached certificates, which it does only into
    // an empty list.
    ownCertificates_.clear();
    storedSessionTicket_.clear();
    frontendReady_ = false;
    messageServiceReady_ = false;
    delete messagesQueue_;
    messagesQueue_ = nullptr;
    delete filesQueue_;
    filesQueue_ = nullptr;
    // Their rows stay: restored at the next start, a stored text is known then.
    retiringDownloads_.clear();
    downloadsUnderWay_.clear();
    uploadsUnderWay_.clear();
    stoppedAnswersDue_.clear();
    liveBatchOpen_ = false;
    // They name entries of the queues just destroyed; the restore lists them anew.
    priorityIds_.clear();
    editsBehindPost_.clear();
    // The front end drops its requests unanswered at the end of a session: a
    // wait kept here would hold the next session's uploads to that contact or
    // group behind an answer that never comes.
    userCertRequests_.clear();
    uploadsWaitingForUserCerts_.clear();
    uploadsWaitingForGroupCerts_.clear();
    receiversToAskAgain_.clear();
    groupsToAskAgain_.clear();
    previewRequests_.clear();
    // A transfer still running keeps its body open until the client drops it.
    uploadBodies_.clear();
    messageServiceEndpoint_.clear();
    delete retryTimer_;
    retryTimer_ = nullptr;
    delete ownCertificatesTimer_;
    ownCertificatesTimer_ = nullptr;
    ownCertificatesStale_ = false;
    ownCertificatesAsked_ = false;
    ownCertificatesRechecked_ = false;
    delete historyRetryTimer_;
    historyRetryTimer_ = nullptr;
    delete requestTimer_;
    requestTimer_ = nullptr;
    MessageSendReceiverApiInterface::doDeinitialize();
}

// The account's own certificates are looked up under chat id 0. Without a cache the list stays as
// it is, and entries that do not parse are skipped.
void MessageSendReceiveHttpApi::loadOwnCertificatesFromCache()
{
    const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock();
    if (!cache)
        return;
    const CertificatesInfo own = cache->getCachedCertificatesInfoByChatId(0);
    for (const QByteArray& pem : own.knownCertificates) {
        if (std::shared_ptr<X509> certificate = lifecycleParseCertificate(pem))
            ownCertificates_.append(std::move(certificate));
    }
}

// Acts only on a real change between online and offline; a null state or a repeated one is
// ignored, so work under way is not started twice.
void MessageSendReceiveHttpApi::onStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state)
{
    if (!state || state->isOnlineState() == online_)
        return;
    online_ = state->isOnlineState();
    if (!online_) {
        // The unanswered copies are written off now, so that the pages are counted afresh when
        // they are sent again. ownCertificatesStale_ is left as it is: if it was set, the first
        // upload after the sign-in still asks.
        forgetHistoryCopiesInFlight();
        // Unanswered now; the next sign-in asks anyway.
        ownCertificatesAsked_ = false;
        ownCertificatesRechecked_ = false;
        if (ownCertificatesTimer_)
            ownCertificatesTimer_->stop();
        return;
    }
    // Everything that gathered offline is taken up here: queued transfers first, then history
    // pages, deletions and read pointers.
    processUploads();
    fetchDownloads();
    resendPendingHistoryRequests();
    replayDeleteMessages();
    replayReadPointers();
    replayLastReadServiceMessages();
}

// A received certificate must pass two tests: it validates against the pinned CA, and its common
// name equals that of the login certificate. If there is no login certificate to read the name
// from, or the pinned one does not parse, every certificate is refused.
bool MessageSendReceiveHttpApi::isAcceptableOwnCertificate(const QByteArray& pem, const QByteArray& ownCommonName)
{
    const std::shared_ptr<X509> certificate = lifecycleParseCertificate(pem);
    if (!certificate)
        return false;
    const CertificateUtils::X509Ptr root = CertificateUtils::x509FromPem(pinnedCaCertificate());
    const bool verified = root && validateCertificate(certificate.get(), {root.get()}, {}) == 0;
    const bool sameAccount = !ownCommonName.isEmpty() && CertificateUtils::subjectCommonName(certificate.get()) == ownCommonName;
    if (verified && sameAccount)
        return true;
    // When both tests fail, the log names only the CA.
    qCWarning(lcMessageApiLifecycle) << objectName() << "onOwnEncryptionCertsV4Result"
                                     << "refused own certificate, serial:"
                                     << CertificateUtils::certificateSerialNumber(certificate.get())
                                     << (verified ? "of another account" : "not issued through the pinned CA");
    return false;
}

// Handles the answer to a login as well as to sendOwnCertificatesRequest; the opaque is not looked
// at. With append the received certificates join the list, otherwise they replace it. A success
// also renews the decryptor's keys and counts as the front end being ready.
void MessageSendReceiveHttpApi::onOwnEncryptionCertsV4Result(quint64, quint64 result,
                                                             const QByteArrayList& ownEncryptionCerts, bool append)
{
    ownCertificatesAsked_ = false;
    // The recheck's answer, whatever it brings, ends the notice's asking.
    const bool recheck = ownCertificatesRechecked_;
    ownCertificatesRechecked_ = false;
    if (ownCertificatesTimer_)
        ownCertificatesTimer_->stop();
    // After a first failure the certificates are marked stale, so the next check by
    // ownCertificatesCurrentForUpload with uploads queued asks once more. A failed recheck does
    // not set the mark again; otherwise failure and question would follow each other endlessly and
    // the uploads would never go.
    if (result != 0) {
        if (recheck) {
            qCWarning(lcMessageApiLifecycle).noquote() << objectName() << "onOwnEncryptionCertsV4Result"
                                                       << "failed, result:" << QString::number(result, 16)
                                                       << "the uploads go with the certificates held";
        } else {
            ownCertificatesStale_ = true;
            qCWarning(lcMessageApiLifecycle).noquote() << objectName() << "onOwnEncryptionCertsV4Result"
                                                       << "failed, result:" << QString::number(result, 16)
                                                       << "asked again before the next upload";
        }
        processUploads();
        return;
    }
    // Kept to find out below whether the answer brought anything new, as the list may be cleared
    // next.
    const QList<std::shared_ptr<X509>> held = ownCertificates_;
    if (!append)
        ownCertificates_.clear();

    // The login certificate is the yardstick for the received ones and is added to the list
    // without that check. If it is missing, the common name stays empty and none of the received
    // ones is accepted.
    const QByteArray ownCertificate = account_ ? account_->getLoginCertificate() : QByteArray();
    const std::shared_ptr<X509> own = lifecycleParseCertificate(ownCertificate);
    const QByteArray ownCommonName = own ? CertificateUtils::subjectCommonName(own.get()) : QByteArray();
    QByteArrayList received;
    for (const QByteArray& pem : ownEncryptionCerts) {
        if (isAcceptableOwnCertificate(pem, ownCommonName))
            received.append(pem);
    }
    QByteArrayList texts = received;
    if (!ownCertificate.isEmpty())
        texts.append(ownCertificate);
    // Covers the accepted certificates and the login certificate, so a change in either changes
    // the hash and leads to a rewrite of the cache.
    const quint64 hash = certsHash(texts);
    for (const QByteArray& pem : qAsConst(texts)) {
        std::shared_ptr<X509> certificate = lifecycleParseCertificate(pem);
        // An appended answer repeats the account's own certificate (and may
        // repeat others): once in the list is enough.
        const bool known = certificate && std::any_of(ownCertificates_.cbegin(), ownCertificates_.cend(),
                                                      [&certificate](const std::shared_ptr<X509>& held) {
                                                          return X509_cmp(held.get(), certificate.get()) == 0;
                                                      });
        if (certificate && !known)
            ownCertificates_.append(std::move(certificate));
    }

    // Only a certificate not held before clears the stale mark. With A and B held, an answer of A,
    // B and C clears it; an answer of A and B does not, since the certificates of the new device
    // may not be out yet, and the next upload asks again.
    const bool brought = std::any_of(ownCertificates_.cbegin(), ownCertificates_.cend(),
                                     [&held](const std::shared_ptr<X509>& certificate) {
                                         return std::none_of(held.cbegin(), held.cend(),
                                                             [&certificate](const std::shared_ptr<X509>& old) {
                                                                 return X509_cmp(old.get(), certificate.get()) == 0;
                                                             });
                                     });
    if (brought)
        ownCertificatesStale_ = false;

    const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cachedCertificatesStorage_.lock();
    // An answer without a single accepted certificate leaves the cache alone, and so does an
    // unchanged hash. Clearing has to come before writing, or the new entry could go with the old
    // ones.
    if (cache && !received.isEmpty() && cache->getOwnCertificatesKnownHash() != hash) {
        cache->clearAllOutCache();
        cache->updateOwnCertificatesInfo(hash, texts);
    }

    // Sent before markReady, which may start uploads and tell others that the object is ready.
    invokeTargetCall(decryptorTask_, &MessageDecryptorTask::setOwnECKeys, buildDecryptionKeyTable());
    markReady(frontendReady_);
}

// Marks the certificates stale even while a request is out, because its answer may have been put
// together before this notice. If that answer brings nothing new, the mark survives and
// ownCertificatesCurrentForUpload asks again.
void MessageSendReceiveHttpApi::requestOwnEncryptionCertificates()
{
    ownCertificatesStale_ = true;
    // Notices fetched together after a sign-in: one request serves them all.
    if (!ownCertificatesAsked_)
        sendOwnCertificatesRequest();
}

// Returns false, with no flag set and no timer started, if there is no connection to ask through.
// The caller then must not wait for an answer.
bool MessageSendReceiveHttpApi::sendOwnCertificatesRequest()
{
    if (!frontendConnection_)
        return false;
    // The answer comes as the login's does, to onOwnEncryptionCertsV4Result;
    // a request the connection cannot write is answered there as failed.
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendGetOwnEncryptionCerts,
                     frontendConnection_->nextOpaque());
    ownCertificatesAsked_ = true;
    if (ownCertificatesTimer_)
        ownCertificatesTimer_->start();
    return true;
}

// Kept for the timer that the next start creates. If the timer exists it is changed at once, and a
// wait already running begins anew with the new length.
void MessageSendReceiveHttpApi::setOwnCertificatesWaitMs(int milliseconds)
{
    ownCertificatesWaitMs_ = milliseconds;
    if (ownCertificatesTimer_)
        ownCertificatesTimer_->setInterval(milliseconds);
}

// Tells whether uploads may go now, and may send a request while doing so. After a notice the mark
// and the request hold them back. If the answer brings nothing new, the next check clears the
// mark, sends the recheck and still says no; its answer or the time-out clears
// ownCertificatesRechecked_, and the check then says yes. Both queues must exist.
bool MessageSendReceiveHttpApi::ownCertificatesCurrentForUpload()
{
    // With nothing to upload no request is spent; the stale mark stays for the first upload that
    // comes.
    if (!messagesQueue_->hasUploads() && !filesQueue_->hasUploads())
        return true;
    if (ownCertificatesAsked_)
        return !ownCertificatesStale_ && !ownCertificatesRechecked_;
    if (!ownCertificatesStale_)
        return true;
    // The new device may have got its certificates since the notice. Asked
    // once per notice: the answer, or its time-out, lets every upload go.
    ownCertificatesStale_ = false;
    // If the recheck could not be sent, the flag stays false and the uploads go with the
    // certificates held. A notice that arrives during the recheck sets the stale mark again and so
    // earns a recheck of its own.
    ownCertificatesRechecked_ = sendOwnCertificatesRequest();
    return !ownCertificatesRechecked_;
}

void MessageSendReceiveHttpApi::onMessageServiceReady() { markReady(messageServiceReady_); }

// Takes the flag by reference, so one function serves both halves, in whichever order they come.
// Once both are set, each further call emits ready() again, for instance after every later
// certificate answer, so receivers have to cope with repeats.
void MessageSendReceiveHttpApi::markReady(bool& flag)
{
    flag = true;
    if (!frontendReady_ || !messageServiceReady_)
        return;
    emit ready();
    processUploads();
}

// One failure pauses both queues, and one timer resumes them. A call while the timer runs starts
// the wait over with a new random length. Without the timer nothing is paused, as nothing would
// lift the pause.
void MessageSendReceiveHttpApi::scheduleRetry()
{
    if (!retryTimer_)
        return;
    if (messagesQueue_) {
        messagesQueue_->setPaused(true);
        // What waits behind the last announcement comes only after the retry.
        endLiveBatchUnlessMoreFollow();
    }
    if (filesQueue_)
        filesQueue_->setPaused(true);
    // Held in 64 bits because the product below exceeds 32. The shift scales a 32-bit random
    // number to 0 to 2499: 2147483648 gives 1250 and thus a delay of 3750 ms. The delay as a whole
    // lies between 2500 and 4999 ms.
    const quint64 random = QRandomGenerator::global()->generate();
    retryTimer_->setInterval(int(kRetryBaseMs + ((random * kRetryBaseMs) >> 32)));
    retryTimer_->start();
}

void MessageSendReceiveHttpApi::resumePausedTransfers()
{
    if (!retryTimer_)
        return;
    // Offline, the queues stay paused and the timer runs again with the same interval, until a
    // firing finds the client online.
    if (!online_) {
        retryTimer_->start();
        return;
    }
    if (messagesQueue_)
        messagesQueue_->setPaused(false);
    if (filesQueue_)
        filesQueue_->setPaused(false);
    // Called only after both pauses are lifted, so the queues can hand out their entries again.
    processUploads();
    fetchDownloads();
}

// Joins three sources of private keys by key id. An entry inserted later replaces one with the
// same id, so constructionKeys_ wins over the account's login keys, and those win over
// cachedHashTable_. Without an account the other two still make up the table.
OwnEcKeys MessageSendReceiveHttpApi::buildDecryptionKeyTable() const
{
    // The decryptor's copies are its own, so that it can overwrite them.
    OwnEcKeys keys;
    for (auto it = cachedHashTable_.cbegin(); it != cachedHashTable_.cend(); ++it)
        keys.insert(it.key(), separateSecret(it.value()));
    if (account_) {
        const QList<_KeyPair> pairs = account_->getLoginKeyPairs();
        for (const _KeyPair& pair : pairs)
            keys.insert(pair.subjectKeyId, separateSecret(pair.privateKey));
    }
    for (auto it = constructionKeys_.cbegin(); it != constructionKeys_.cend(); ++it)
        keys.insert(it.key(), separateSecret(it.value()));
    return keys;
}

}  // namespace ApiV2
}  // namespace CoreApi
