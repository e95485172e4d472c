#pragma once

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/signinresult.h"
#include "core/network/frontendconnectioninterface.h"

#include <QObject>

#include <functional>
#include <memory>

// Signs in with the stored login key and certificate and leaves the connection
// online.
class SignInByCertificateTask : public QObject
{
    Q_OBJECT

public:
    explicit SignInByCertificateTask(std::shared_ptr<FrontendConnectionInterface> connection);
    // Overwrites the secrets it holds.
    ~SignInByCertificateTask() override;

    virtual void start(QString login, QByteArray loginPrivKey, QByteArray loginCert, qint64 deviceHash, QString deviceName,
               QByteArray deviceUniqueHash, QString osDescription, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, std::function<void(CoreApi::SignInResult)> taskResultFunc);

    // Set by a login error that must not be retried on a reconnect.
    bool stopRetry() const { return stopRetry_; }

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onLoginError(quint64 resultCode, const QByteArray& extraData);

private:
    void loginWithCertificate(AccountTasks::ConnectMode mode = AccountTasks::ConnectMode::Now);
    void finish();

    std::shared_ptr<FrontendConnectionInterface> connection_;
    QString login_;
    qint64 deviceHash_ = 0;
    QString deviceName_;
    QByteArray deviceUniqueHash_;
    QString osDescription_;
    QByteArray loginPrivKey_;
    QByteArray loginCert_;
    bool stopRetry_ = false;
    bool engaged_ = false;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    std::function<void(CoreApi::SignInResult)> taskResultFunc_;
};
