#pragma once

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/parseresult.h"
#include "core/api/messages/records/filefordeviceexinternal2.h"
#include "core/api/messages/records/messagedownloadattributes.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace CoreApi {

class CryptoContainer;
class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

// Checks and decrypts downloaded messages, one at a time, on the crypto
// service thread; each invocation reports one signal (none when the container
// or the certificate cache has gone).
class MessageDecryptorTask : public QObject
{
    Q_OBJECT

public:
    MessageDecryptorTask(const std::shared_ptr<QThread>& thread, const std::shared_ptr<CryptoContainer>& container,
                         QString spareDirectory, QString blocksBaseDirectory, QString containerBaseDirectory,
                         const std::shared_ptr<LocalCachedCertificatesStorageInterface>& cache,
                         QObject* parent = nullptr);
    ~MessageDecryptorTask() override;

    void setStopped(bool stopped) { stopped_.store(stopped, std::memory_order_relaxed); }

    const QByteArray& lastErrorDetails() const { return lastErrorDetails_; }
    const QString& lastErrorText() const { return lastErrorText_; }

public slots:
    // Queued on the crypto thread by the message API, so the table never
    // changes while a message is read.
    void setOwnECKeys(CoreApi::ApiV2::OwnEcKeys keys);
    // The end of the session: its private keys are not kept until the next use.
    void forgetOwnECKeys();
    void onProcessAllMessage(std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> msg);

signals:
    void callbackProcessAllMessageResult(std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> msg,
                                         CoreApi::ApiV2::ParseResult result,
                                         CoreApi::ApiV2::MessageDownloadAttributes messageAttributes,
                                         QString filePath);

private:
    OwnEcKeys ownECKeys_;
    QString spareDirectory_;
    QString blocksBaseDirectory_;
    QString containerBaseDirectory_;
    std::weak_ptr<CryptoContainer> container_;
    std::weak_ptr<LocalCachedCertificatesStorageInterface> cache_;
    QByteArray lastErrorDetails_;
    QString lastErrorText_;
    std::atomic_bool stopped_{true};
};

}  // namespace ApiV2
}  // namespace CoreApi
