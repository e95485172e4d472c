#pragma once

#include "core/models/accounttasks/accountcertificatesexchange.h"
#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/signinresult.h"
#include "core/network/frontendconnectioninterface.h"

#include <QObject>

#include <functional>
#include <memory>

class LocalAccountStorageInterface;

// Signs in with login and password (and a two-factor code when the server asks
// for one), has the server certify two new key pairs and stores them with
// their certificates; the password session is dropped afterwards. Only the
// password's digest is kept.
class SignInByPasswordAndMakeCertsTask : public QObject
{
    Q_OBJECT

public:
    using TaskResultFunc = std::function<void(CoreApi::SignInResult, const std::function<void()>&&,
                                              const std::function<void()>&&)>;

    SignInByPasswordAndMakeCertsTask(std::shared_ptr<FrontendConnectionInterface> connection,
                                     std::shared_ptr<LocalAccountStorageInterface> accountStorage);
    // Overwrites the secrets it holds.
    ~SignInByPasswordAndMakeCertsTask() override;

    virtual void start(QString login, QString password, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
               QString osDescription, std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
               TaskResultFunc taskResultFunc);
    // Repeats the password login with the code the server asked for.
    virtual void restartWith2FAValidationCode(QString code, std::function<void()> on2FACodeValid,
                                      std::function<void()> on2FACodeWrong);

    // Set by a login error that must not be retried on a reconnect.
    bool stopRetry() const { return stopRetry_; }

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCallbackLoginError(quint64 result, const QByteArray& extraData);
    void onCallbackCertReq(quint64 opaqueData, quint64 result, quint64 reqId);
    void onCallbackCertMakeResult(quint64 opaqueData, quint64 result, const CertMakeResultParams& params);

public:
    bool storeAccountIntoLocalDataBase();

private:
    void attach();
    void loginWithPassword(AccountTasks::ConnectMode mode = AccountTasks::ConnectMode::Now);
    // Ends the attempt: no further signal of the connection reaches the task.
    void finish(bool dropSession);
    void report(CoreApi::SignInResult result);

    std::shared_ptr<FrontendConnectionInterface> connection_;
    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    QString login_;
    QByteArray passwordDigest_;
    QString twoFACode_;
    qint64 deviceHash_ = 0;
    QString deviceName_;
    QByteArray deviceUniqueHash_;
    QString osDescription_;
    AccountCertificatesExchange certificates_;
    bool stopRetry_ = false;
    bool engaged_ = false;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    TaskResultFunc taskResultFunc_;
    std::function<void()> on2FACodeValid_;
    std::function<void()> on2FACodeWrong_;
};
