/*
 * Declares a registration driven from two sides: its owner calls start(), verifyCode() and
 * requestNewCode(), and the answers of a shared connection come in through the public slots. Each
 * of those three calls takes its own result callback, with a matching member to hold it. The
 * private senders and the slots work on one set of fields for the credential, the temporary
 * password, the session and the code's time limits.
 */
#pragma once

#include "core/datamodels/deviceidentity.h"
#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/codeverificationresult.h"
#include "core/models/newaccountresult.h"
#include "core/models/opresult.h"
#include "core/network/frontendconnectioninterface.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

// A forward declaration is enough here, because std::shared_ptr can hold an incomplete type; code
// that calls the storage needs its header.
class LocalAccountStorageInterface;

// Creates an account from a phone number or an e-mail address with a
// temporary password of its own, a confirmation code the server sends to the
// user, code resends, and a registration session that outlives reconnects.
class RegisterUserWithPhoneOrEmailTask : public QObject
{
    Q_OBJECT

public:
    static constexpr int kNewCodeIntervalSeconds = 37;
    static constexpr int kResentCodeValiditySeconds = 180;

    using TaskResultFunc =
        std::function<void(CoreApi::NewAccountResult, const QString&, const QString&, bool, const QByteArray&,
                           const std::function<void()>&&, const std::function<void()>&&)>;
    using VerificationResultFunc = std::function<void(CoreApi::CodeVerificationResult, const QByteArray&)>;
    using NewCodeResultFunc = std::function<void(CoreApi::OpResult, int)>;
    using Clock = std::function<QDateTime()>;

    // Without a clock the system's is used.
    RegisterUserWithPhoneOrEmailTask(std::shared_ptr<FrontendConnectionInterface> connection,
                                     std::shared_ptr<LocalAccountStorageInterface> accountStorage,
                                     Clock clock = Clock());

    // newCredentialType: 1 phone number, 2 e-mail address.
    virtual void start(QString credential, int newCredentialType, qint64 deviceHash, QString deviceName,
               QByteArray deviceUniqueHash, QString osDescription, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, std::function<void(int)> onWaitForCodeNotify,
               TaskResultFunc taskResultFunc);
    // There is one code_ and one onVerificationCodeResult_, so the task has room for a single
    // check at a time.
    virtual void verifyCode(QString code, VerificationResultFunc onVerificationCodeResult);
    virtual void requestNewCode(NewCodeResultFunc onNewCodeResult);

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onNewUserResult(quint64 opaqueData, quint64 result, const QByteArray& captcha, int ttl,
                         const QByteArray& sessionId, int sessionTtl);
    void onNewUserVerifyResult(quint64 opaqueData, quint64 result, const QByteArray& newCaptcha,
                               const QByteArray& existentVCardData);
    // The result is signed here while the other answers carry quint64, so a code from
    // 0x8000000000000000 upwards would read as negative.
    void onCodeResent(quint64 opaque, qint64 result);
    void onContinueSessionResult(quint64 opaqueData, quint64 result, int sessionState);

private:
    enum PendingAction { ResendCode = 0, VerifyCode = 1 };

    void attach();
    // By connection state: connect, send the request, or drop a logged-in session first.
    void drive(const std::function<void()>& send);
    void connectAnonymously(AccountTasks::ConnectMode mode = AccountTasks::ConnectMode::Now);
    void sendNewUser();
    void sendVerify();
    void sendRepeatCode();
    void reportNewUserFailure(CoreApi::NewAccountResult result);
    QDateTime now() const;

    // The enum has no value for nothing pending: a fresh task already holds ResendCode, which is
    // 0.
    int pendingAction_ = ResendCode;
    std::shared_ptr<FrontendConnectionInterface> connection_;
    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    // Time is to be read through now(): the constructor's default is an empty function, and
    // calling an empty std::function throws std::bad_function_call.
    Clock clock_;
    // 0 is neither of the two types listed at start(), so it stands for not set.
    int newCredentialType_ = 0;
    QString credential_;
    QString tmpPassword_;
    QByteArray tmpPasswordDigest_;
    DeviceIdentity device_;
    QString osDescription_;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    std::function<void(int)> onWaitForCodeNotify_;
    TaskResultFunc taskResultFunc_;
    VerificationResultFunc onVerificationCodeResult_;
    NewCodeResultFunc onNewCodeResult_;
    QByteArray sessionId_;
    // A default-constructed QDateTime is invalid, so this date and the two below name no moment
    // until they are set.
    QDateTime sessionEndDate_;
    QDateTime codeValidTill_;
    QDateTime codeChangePossibleFrom_;
    QString code_;
    bool engaged_ = false;
    quint64 newUserOpaque_ = 0;
    quint64 verifyOpaque_ = 0;
    quint64 continueOpaque_ = 0;
};
