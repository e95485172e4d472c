/*
 * Reads received messages on the crypto thread, one queued call at a time. A joiner built for that
 * call alone goes through the headers and, for a file transfer, the body; the outcome then leaves
 * in a signal together with the message. The own-key table is shared by successive messages and
 * has to be set before the first one that needs it. The container and the cache are held weakly
 * and locked for each call, so a waiting task does not keep them alive.
 */
#include "core/api/messages/crypto/messagedecryptortask.h"

#include "core/api/messages/crypto/filesjoiner.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/coreconstants.h"
#include "core/utils/secretbytes.h"
#include "core/utils/threadsanitizer.h"

#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcDecryptorTask, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

MessageDecryptorTask::MessageDecryptorTask(const std::shared_ptr<QThread>& thread,
                                           const std::shared_ptr<CryptoContainer>& container, QString spareDirectory,
                                           QString blocksBaseDirectory, QString containerBaseDirectory,
                                           const std::shared_ptr<LocalCachedCertificatesStorageInterface>& cache,
                                           QObject* parent)
    : QObject(parent)
    , spareDirectory_(std::move(spareDirectory))
    , blocksBaseDirectory_(std::move(blocksBaseDirectory))
    , containerBaseDirectory_(std::move(containerBaseDirectory))
    , container_(container)
    , cache_(cache)
{
    // Qt stores the arguments of a queued call by their meta-type, so these types have to be
    // registered before the first signal or slot call crosses threads.
    registerParseResultMetaType();
    qRegisterMetaType<MessageDownloadAttributes>("MessageDownloadAttributes");
    qRegisterMetaType<std::shared_ptr<FileForDeviceExInternal2>>("std::shared_ptr<FileForDeviceExInternal2>");
    qRegisterMetaType<OwnEcKeys>("QHash<QByteArray,QByteArray>");
    qCDebug(lcDecryptorTask) << "MessageDecryptorTask" << static_cast<const void*>(this);
    // Qt does not move an object that has a parent, so a task given a thread must be built with a
    // null parent.
    if (thread)
        moveToThread(thread.get());
}

MessageDecryptorTask::~MessageDecryptorTask()
{
    // Released by whoever handed the task over for deferred deletion.
    tsanAcquire(this);
    qCDebug(lcDecryptorTask) << "~MessageDecryptorTask";
    releaseSecrets(ownECKeys_);
}

void MessageDecryptorTask::setOwnECKeys(OwnEcKeys keys)
{
    // The move below would merely drop the old table, so its private keys go through
    // releaseSecrets first.
    releaseSecrets(ownECKeys_);
    ownECKeys_ = std::move(keys);
}

void MessageDecryptorTask::forgetOwnECKeys() { releaseSecrets(ownECKeys_); }

void MessageDecryptorTask::onProcessAllMessage(std::shared_ptr<FileForDeviceExInternal2> msg)
{
    qCDebug(lcDecryptorTask) << objectName() << "onProcessAllMessage";
    // Cleared for every message, so after a success the accessors do not return the previous
    // message's error.
    lastErrorDetails_.clear();
    lastErrorText_.clear();
    // The strong references last until the method returns, so neither object can be destroyed
    // while the joiner works with it.
    const std::shared_ptr<CryptoContainer> container = container_.lock();
    const std::shared_ptr<LocalCachedCertificatesStorageInterface> cache = cache_.lock();
    if (!container || !cache) {
        qCCritical(lcDecryptorTask) << objectName() << "MessageDecryptorTask: Container was destroyed";
        return;
    }
    ParseResult result = ResultSuccess;
    MessageDownloadAttributes attributes;
    QString filePath;
    {
        // The enclosing block destroys the joiner before the signal is emitted; whatever the
        // receiver needs is copied out of it first.
        FilesJoiner joiner(container, msg, ownECKeys_, spareDirectory_, blocksBaseDirectory_, containerBaseDirectory_,
                           cache);
        joiner.setObjectName(objectName() + QStringLiteral("FilesJoiner"));
        result = joiner.parseHeaders();
        if (result != ResultSuccess) {
            qCCritical(lcDecryptorTask) << objectName() << "onProcessAllMessage"
                                        << "Parse headers failed with result:" << parseResultName(result);
            // The stored text carries the number where the log has the name: ResultHashFailed ends
            // this text with "1".
            lastErrorText_ = QStringLiteral("Parse headers failed with result: ") + QString::number(result);
            lastErrorDetails_ = joiner.errorDetails();
        } else if (msg->isFileTransfer && (result = joiner.parseBody(stopped_)) != ResultSuccess) {
            qCCritical(lcDecryptorTask) << objectName() << "onProcessAllMessage"
                                        << "Parse file body failed result:" << parseResultName(result);
            lastErrorText_ = QStringLiteral("Parse file body failed result: ") + QString::number(result);
            lastErrorDetails_ = joiner.errorDetails();
        } else {
            qCDebug(lcDecryptorTask) << objectName() << "onProcessAllMessage"
                                     << "result: " << "ResultSuccess";
            // Also reached by a message that is no file transfer: the && skips parseBody, and the
            // result stays the ResultSuccess of the headers.
            attributes = joiner.attributes();
            filePath = joiner.resultPath();
        }
    }
    // After a failure the attributes are default-constructed and the path is empty, so the
    // receiver has to look at the result first.
    emit callbackProcessAllMessageResult(msg, result, attributes, filePath);
}

}  // namespace ApiV2
}  // namespace CoreApi
