#pragma once

#include "core/models/accounttasks/accountcertificatesexchange.h"
#include "core/models/renewkeypairsresult.h"
#include "core/network/frontendconnectioninterface.h"

#include <QObject>

#include <functional>
#include <memory>

class LocalAccountStorageInterface;

// Replaces the device's key pairs and certificates over a connection that is
// already logged in; it never connects, logs in or disconnects.
class RenewCertificatesTask : public QObject
{
    Q_OBJECT

public:
    RenewCertificatesTask(std::shared_ptr<FrontendConnectionInterface> connection,
                          std::shared_ptr<LocalAccountStorageInterface> accountStorage);

    virtual void start(QString login, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
               QString osDescription, std::function<void(CoreApi::RenewKeyPairsResult)> callback);

public slots:
    void onCallbackCertReq(quint64 opaqueData, quint64 result, quint64 reqId);
    void onCallbackCertMakeResult(quint64 opaqueData, quint64 result, const CertMakeResultParams& params);

public:
    bool storeAccountIntoLocalDataBase();

private:
    // Ends the exchange: no further answer reaches the task.
    void finish(CoreApi::RenewKeyPairsResult result);

    std::shared_ptr<FrontendConnectionInterface> connection_;
    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    QString login_;
    qint64 deviceHash_ = 0;
    QString deviceName_;
    QByteArray deviceUniqueHash_;
    QString osDescription_;
    AccountCertificatesExchange certificates_;
    std::function<void(CoreApi::RenewKeyPairsResult)> callback_;
};
