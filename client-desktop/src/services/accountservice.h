#pragma once

#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/utils/singleshottimer.h"
#include "iclientservice.h"

#include <QMetaObject>
#include <QString>

#include <memory>

class CoreService;

// The desktop's names for the core's delegate types that this service hands
// through.
using PhoneCodeVerificationResultDelegate = PhoneCodeVerificationResultDelegateV2;
using ChangePasswordDelegate = ChangeLoginPasswordResultDelegate;

// The GUI thread's face of the core's accounts manager: keeps the account
// state and whether the user is idle, relays renewed certificates and this
// device's removal, and forwards every account request. Most answers travel
// in the caller's own delegate; only the two-factor operations and the state
// refresh answer with signals of this service.
//
// A request sends nothing (and answers false) while the core is not started.
class AccountService : public IClientService
{
    Q_OBJECT

public:
    static constexpr int kUserIdleTimeoutMs = 3000;

    explicit AccountService(std::shared_ptr<CoreService> coreService, QObject* parent = nullptr);
    // Tests drive the idle timer through their own factory.
    AccountService(std::shared_ptr<CoreService> coreService, const SingleShotTimer::Factory& idleTimerFactory,
                   QObject* parent = nullptr);
    ~AccountService() override;

    CoreApi::AccountStateResult accountState() const { return accountState_; }
    bool userIdle() const { return userIdle_; }

signals:
    void accountStateChanged(CoreApi::AccountStateResult state);
    void userIdleChanged(bool idle);
    void certificatesUpdated();
    void newTwoFAKey(QString key);
    void enableTwoFAError(QString error);
    void twoFACodeAccepted();
    void twoFACodeError(QString error);
    void twoFAEnabled(bool enabled);
    void deviceDeletedByUser();

public slots:
    bool requestSignIn(QString username, QString password, SignInResultDelegate delegate);
    bool requestSignUp(QString username, QString password, NewAccountWithLoginWithoutCaptchaResultDelegate delegate);
    bool checkUsername(QString username, CheckLoginResultDelegate delegate);
    bool requestNewAccountWithPhone(QString phoneNumber, NewAccountWithPhoneResultDelegate delegate);
    bool verifyConfirmationPhoneCode(QString code, PhoneCodeVerificationResultDelegate delegate);
    bool requestNewPhoneCode(ResendCodeDelegate delegate);
    bool requestNewAccountWithLogin(QString login, QString password, NewAccountWithLoginResultDelegate delegate);
    bool changeAccountPassword(QString currentPassword, QString newPassword, ChangePasswordDelegate delegate);
    bool verifyCaptchaCode(QString captchaCode, CaptchaVerificationResultDelegate delegate);
    bool requestNewCaptcha(ResendCaptchaDelegate delegate);
    bool requestNewAccountWithEmail(QString emailAddress, NewAccountWithEmailResultDelegate delegate);
    bool verifyConfirmationEmailCode(QString confirmationCode, EmailCodeVerificationResultDelegateV2 delegate);
    bool requestNewEmailCode(ResendCodeDelegate delegate);
    bool disconnectFromServer(DisconnectFromServerResultDelegate delegate);
    void scheduleAccountStateUpdate();
    void onUserFocusLost();
    void onUserLastActionTimeChanged(qint64 time);
    bool simulateCertificateExpired();
    bool updateTwoFAEnabled();
    bool requestNewTwoFAKey();
    bool enableTwoFA(QString key, QString code);
    bool disableTwoFA(QString code);
    bool submitTwoFACode(QString code);
    void start() override;
    void stop() override;

protected slots:
    void updateAccountState();
    void setAccountState(CoreApi::AccountStateResult state);
    void setUserIdle(bool idle);
    void onUserIdleTimerFire();
    void onSetAccountTwoFAResult(CoreApi::Set2FAKeyResult result);
    bool switchTwoFA(QString key, QString code);

private:
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts() const;
    void disconnectCore();

    const std::shared_ptr<CoreService> coreService_;
    std::unique_ptr<SingleShotTimer> idleTimer_;
    CoreApi::AccountStateResult accountState_ = CoreApi::AccountStateResult::NoAccountPresent;
    bool userIdle_ = false;
    QList<QMetaObject::Connection> coreConnections_;
};
