/*
 * Declares the login and password registration together with what it must remember between start
 * and the server's answer. The connection's signals call the two slots, and the outcome leaves
 * through taskResultFunc_ rather than a signal.
 */
#pragma once

#include "core/datamodels/deviceidentity.h"
#include "core/models/newaccountresult.h"
#include "core/network/frontendconnectioninterface.h"

#include <QObject>

#include <functional>
#include <memory>

class LocalAccountStorageInterface;

// Creates an account from a login and a password on an anonymous session. The
// password is kept only to hand it back for the sign-in that follows.
class RegisterUserWithLoginTask : public QObject
{
    Q_OBJECT

public:
    using TaskResultFunc = std::function<void(CoreApi::NewAccountResult, const QString&, const QString&, bool,
                                              const std::function<void()>&&, const std::function<void()>&&)>;

    RegisterUserWithLoginTask(std::shared_ptr<FrontendConnectionInterface> connection,
                              std::shared_ptr<LocalAccountStorageInterface> accountStorage);
    // Overwrites the secrets it holds.
    ~RegisterUserWithLoginTask() override;

    // The strings are taken by value and copied into members, since the request may go out long
    // after the call returns.
    virtual void start(QString login, QString password, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
               QString osDescription, std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
               TaskResultFunc taskResultFunc);

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onNewUserWithoutCaptchaResult(quint64 opaqueData, quint64 result);

private:
    void sendNewUser();

    std::shared_ptr<FrontendConnectionInterface> connection_;
    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    QString login_;
    QString password_;
    // Sent to the server in place of password_.
    QByteArray passwordDigest_;
    DeviceIdentity device_;
    QString osDescription_;
    // Handed on to taskResultFunc_ and not called by this task.
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    TaskResultFunc taskResultFunc_;
    // Set by result 0; keeps a later state 2 from registering again.
    bool succeeded_ = false;
    // While false, both slots return early.
    bool engaged_ = false;
    // Opaque of the latest request, 0 when no answer is awaited.
    quint64 pendingOpaque_ = 0;
};
