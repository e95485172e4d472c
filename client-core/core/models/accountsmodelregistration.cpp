// The accounts model's registrations, code verification and login checks.

#include "core/models/accountsmodel.h"

#include "core/models/accountsmodellog.h"
#include "core/models/accounttasks/accounttaskfactory.h"
#include "core/models/accounttasks/checkloginavailabletask.h"
#include "core/models/accounttasks/registeruserwithlogintask.h"
#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "core/network/frontendconnection.h"
#include "core/storages/localaccountstorageinterface.h"

#include <QPointer>

namespace {

// The credential type is stored with the account and passed to the registration task. Phone is 1,
// e-mail is passed as 2, and registration by login stores 0.
constexpr int kAccountsModelPhone = 1;

// The log texts of a phone or an e-mail registration.
struct AccountsModelRegistrationTexts
{
    QString request;
    QString passwordStep;
    QString certificateStep;
};

// Only the phone value is compared, so any other type gets the e-mail texts. For type 1 the
// request text is "AccountsModel::requestNewAccountWithPhone", while the two step texts start with
// the bare method name.
AccountsModelRegistrationTexts accountsModelRegistrationTexts(int credentialType)
{
    const QString name = credentialType == kAccountsModelPhone ? QStringLiteral("requestNewAccountWithPhone")
                                                               : QStringLiteral("requestNewAccountWithEmail");
    return {QStringLiteral("AccountsModel::") + name, name + QStringLiteral(" signInByPasswordTask_ start lambda result:"),
            name + QStringLiteral(" signInByPasswordTask_ signInByCertificateTask_ start lambda result:")};
}

}  // namespace

void AccountsModel::requestNewAccountWithPhone(qint64 contactId, QString phoneNumber, DeviceIdentity device)
{
    registerWithPhoneOrEmail(contactId, phoneNumber, kAccountsModelPhone, device);
}

void AccountsModel::requestNewAccountWithEmail(qint64 contactId, QString emailAddress, DeviceIdentity device)
{
    registerWithPhoneOrEmail(contactId, emailAddress, 2, device);
}

// Runs three tasks as one chain: registration, sign-in by password, then sign-in by certificate.
// The two final callbacks are built first and handed down through each step, so whichever step
// ends the chain can settle the account state and release the tasks. The method returns once the
// first task is started; the remaining work happens in the callbacks.
void AccountsModel::registerWithPhoneOrEmail(qint64 contactId, const QString& credential, int credentialType,
                                             const DeviceIdentity& device)
{
    using State = CoreApi::AccountStateResult;
    const AccountsModelRegistrationTexts texts = accountsModelRegistrationTexts(credentialType);
    const bool phone = credentialType == kAccountsModelPhone;
    qCDebug(lcAccountsModel).noquote() << objectName() << texts.request << credential;
    setAccountState(State::AccountRegistrationInProcess);
    // The account is saved and set before the task starts because startPasswordStep later takes
    // the device's hash, name and unique hash from the model's account and not from the device
    // argument.
    setAccount(accountStorage_->saveAccount(contactId, credential, device, uint(credentialType)));
    ensurePhoneOrEmailTask();

    // The callbacks are held by tasks and may run after the model is gone. A QPointer becomes null
    // when its object is destroyed, which is why each callback tests it before doing anything.
    QPointer<AccountsModel> self(this);
    // Does not test self, so it may be called only after the caller has done so. It names all
    // three tasks even when the chain stopped at the first one, so releaseTask has to accept a
    // task that was never made.
    auto releaseAll = [self]() {
        self->releaseTask(self->registerUserWithPhoneOrEmailTask_);
        self->releaseTask(self->signInByPasswordTask_);
        self->releaseTask(self->signInByCertificateTask_);
    };
    auto onFinalSuccess = [self, texts, releaseAll]() {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << texts.request + QStringLiteral(" onFinalSuccess");
        // A credential that already had a profile needs no name.
        self->setAccountState(self->existentVCardData_.isEmpty() ? State::NeedSetUserName : State::Ready);
        releaseAll();
    };
    // Drops the account state back to NoAccountPresent, undoing the in-process state set when the
    // request began, and only then releases the tasks.
    auto onFinalFail = [self, texts, releaseAll]() {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << texts.request + QStringLiteral(" onFinalFail");
        self->setAccountState(State::NoAccountPresent);
        releaseAll();
    };
    // Ok here means only that a confirmation code is awaited, not that the account exists. The
    // state stays AccountRegistrationInProcess, and the interval goes to the listener as the task
    // gave it.
    auto onWaitForCode = [self, texts, phone](int interval) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName()
                                           << texts.request + QStringLiteral(" onWaitForCodeNotify timeout:") << interval;
        if (phone)
            emit self->callbackNewAccountWithPhoneResult(CoreApi::NewAccountResult::Ok, interval);
        else
            emit self->callbackNewAccountWithEmailResult(CoreApi::NewAccountResult::Ok, interval);
    };
    // Receives the login and password the registration task obtained, which the next step signs in
    // with. onSuccess and onFail are not called on success here but passed on, since the chain is
    // finished only after the certificate step.
    auto onResult = [self, texts, phone](CoreApi::NewAccountResult result, const QString& login,
                                         const QString& password, bool isTemp, const QByteArray& existentVCardData,
                                         const std::function<void()>&& onSuccess,
                                         const std::function<void()>&& onFail) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << texts.request + QStringLiteral(" taskResultFunc result:")
                                           << AccountsModelNames::name(result) << login << isTemp;
        if (result != CoreApi::NewAccountResult::Ok) {
            // The request waits for its answer: without one the page that sent
            // the credential would wait for ever (a repeat within the code's
            // wait is refused this way).
            if (phone)
                emit self->callbackNewAccountWithPhoneResult(result, 0);
            else
                emit self->callbackNewAccountWithEmailResult(result, 0);
            // Calling an empty std::function throws std::bad_function_call, hence the test.
            if (onFail)
                onFail();
            return;
        }
        // Kept in the model because onFinalSuccess runs two steps later and reads it to choose the
        // end state: empty data leads to NeedSetUserName, anything else to Ready.
        self->existentVCardData_ = existentVCardData;
        auto onPasswordStep = [self, texts, phone, existentVCardData](CoreApi::SignInResult signInResult,
                                                                      const std::function<void()>&& onStepSuccess,
                                                                      const std::function<void()>&& onStepFail) {
            if (!self)
                return;
            qCDebug(lcAccountsModel).noquote() << self->objectName() << texts.passwordStep
                                               << AccountsModelNames::name(signInResult);
            using Code = CoreApi::CodeVerificationResult;
            // The confirmation code was accepted but a two-factor code is still needed. Neither
            // step callback is called, so the state remains AccountRegistrationInProcess and the
            // tasks are not released while that code is outstanding.
            if (signInResult == CoreApi::SignInResult::TwoFAValidationCodeNeed) {
                self->emitCodeVerification(phone, Code::CodeOkTwoFAValidationCodeNeed, existentVCardData);
                return;
            }
            if (signInResult != CoreApi::SignInResult::Ok) {
                // The registration stays in process.
                emit self->callbackSignInResult(signInResult);
                return;
            }
            self->emitCodeVerification(phone, Code::Ok, existentVCardData);
            // The password task was made with the account storage and not with the model's copy,
            // so the account is loaded afresh before the certificate step uses it.
            self->replaceAccount(self->accountStorage_->loadAccount());
            self->startCertificateStep(texts.certificateStep, onStepSuccess, onStepFail);
        };
        self->startPasswordStep(login, password, onSuccess, onFail, onPasswordStep);
    };
    // Started last, when all four callbacks exist, because everything after this point is driven
    // by them.
    registerUserWithPhoneOrEmailTask_->start(credential, credentialType, device.deviceHash, device.deviceName,
                                             device.deviceUniqueHash, osDescription(), onFinalSuccess, onFinalFail,
                                             onWaitForCode, onResult);
}

// Makes the task on first use and then keeps it, so that verifyCode and requestNewCode reach the
// same task that started the registration. If they are called with no registration under way, they
// get a new task on which start has not been called.
void AccountsModel::ensurePhoneOrEmailTask()
{
    if (!registerUserWithPhoneOrEmailTask_)
        registerUserWithPhoneOrEmailTask_ =
            taskFactory_->makeRegisterUserWithPhoneOrEmailTask(frontendConnection_, accountStorage_);
}

// Shared by the phone, e-mail and login registrations. An existing password task is reused, and
// the caller's onPasswordStep decides what follows the sign-in.
void AccountsModel::startPasswordStep(const QString& login, const QString& password,
                                      std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
                                      PasswordStepFunc onPasswordStep)
{
    if (!signInByPasswordTask_)
        signInByPasswordTask_ = taskFactory_->makeSignInByPasswordAndMakeCertsTask(frontendConnection_, accountStorage_);
    // The device fields come from account_, so the caller must have set the account first. Both
    // registration methods do this before starting their own task.
    signInByPasswordTask_->start(login, password, qint64(account_.deviceHash), account_.deviceName,
                                 account_.deviceUniqueHash, osDescription(), std::move(onFinalSuccess),
                                 std::move(onFinalFail), std::move(onPasswordStep));
}

// The single place that picks the phone or the e-mail signal, used both for the task's direct
// answer to a code and for the outcome of the password step that follows a registration.
void AccountsModel::emitCodeVerification(bool phone, CoreApi::CodeVerificationResult result,
                                         const QByteArray& existentVCardData)
{
    if (phone)
        emit callbackPhoneCodeVerificationResultV2(result, existentVCardData);
    else
        emit callbackEmailCodeVerificationResultV2(result, existentVCardData);
}

void AccountsModel::verifyConfirmationPhoneCode(QString confirmationCode)
{
    verifyCode(true, confirmationCode);
}

void AccountsModel::verifyConfirmationEmailCode(QString confirmationCode)
{
    verifyCode(false, confirmationCode);
}

// Passes the code to the task that holds the registration and forwards its answer unchanged, wrong
// or expired codes included. The account state is not touched here; it moves only through the
// callbacks given when the registration was started. The log line carries the size of the profile
// data, not its content.
void AccountsModel::verifyCode(bool phone, const QString& code)
{
    const QString text = phone ? QStringLiteral("AccountsModel::verifyConfirmationPhoneCode")
                               : QStringLiteral("AccountsModel::verifyConfirmationEmailCode");
    qCDebug(lcAccountsModel).noquote() << objectName() << text;
    ensurePhoneOrEmailTask();
    QPointer<AccountsModel> self(this);
    registerUserWithPhoneOrEmailTask_->verifyCode(
        code, [self, text, phone](CoreApi::CodeVerificationResult result, const QByteArray& existentVCardData) {
            if (!self)
                return;
            qCDebug(lcAccountsModel).noquote() << self->objectName() << text + QStringLiteral(" onVerificationCodeResult")
                                               << AccountsModelNames::name(result) << existentVCardData.size();
            self->emitCodeVerification(phone, result, existentVCardData);
        });
}

void AccountsModel::requestNewPhoneVerificationCode()
{
    requestNewCode(true);
}

void AccountsModel::requestNewEmailVerificationCode()
{
    requestNewCode(false);
}

// Asks the running registration's task for another code without restarting the registration or
// changing the account state. A refusal reaches the listener through the same signal as a success,
// with the result telling them apart and the interval passed along.
void AccountsModel::requestNewCode(bool phone)
{
    ensurePhoneOrEmailTask();
    const QString text = phone ? QStringLiteral("AccountsModel::requestNewPhoneVerificationCode onNewCodeResult:")
                               : QStringLiteral("AccountsModel::requestNewEmailVerificationCode onNewCodeResult:");
    QPointer<AccountsModel> self(this);
    registerUserWithPhoneOrEmailTask_->requestNewCode([self, text, phone](CoreApi::OpResult result, int interval) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << text << AccountsModelNames::name(result)
                                           << "interval" << interval;
        if (phone)
            emit self->callbackNewSMSCode(result, interval);
        else
            emit self->callbackNewEmailCode(result, interval);
    });
}

// Registers with a chosen login and password, so no confirmation code is awaited and no interval
// is reported. Unlike the phone and e-mail path, the registration signal is emitted from the final
// callbacks, so Ok means that the certificate step has succeeded too.
void AccountsModel::requestNewAccountWithLoginWithoutCaptcha(qint64 contactId, QString login, QString password,
                                                             DeviceIdentity device)
{
    using State = CoreApi::AccountStateResult;
    // Checked before anything is written: an account that already holds a login certificate keeps
    // its state and its stored record, and the caller gets UnknownError at once.
    if (hasLoginCertificate()) {
        emit callbackNewAccountWithLoginWithoutCaptchaResult(CoreApi::NewAccountResult::UnknownError);
        return;
    }
    setAccountState(State::AccountRegistrationInProcess);
    setAccount(accountStorage_->saveAccount(contactId, login, device, 0));
    if (!registerUserWithLoginTask_)
        registerUserWithLoginTask_ = taskFactory_->makeRegisterUserWithLoginTask(frontendConnection_, accountStorage_);

    QPointer<AccountsModel> self(this);
    // As in the phone and e-mail path, self must have been tested by the caller.
    auto releaseAll = [self]() {
        self->releaseTask(self->registerUserWithLoginTask_);
        self->releaseTask(self->signInByPasswordTask_);
        self->releaseTask(self->signInByCertificateTask_);
    };
    auto onFinalSuccess = [self, releaseAll]() {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName()
                                           << "AccountsModel::requestNewAccountWithLoginWithoutCaptcha onFinalSuccess";
        // This path receives no data of an existing profile, so a new account is always sent on to
        // choose a name.
        self->setAccountState(State::NeedSetUserName);
        emit self->callbackNewAccountWithLoginWithoutCaptchaResult(CoreApi::NewAccountResult::Ok);
        releaseAll();
    };
    // Listeners get UnknownError whichever step failed; the registration task's own result is
    // found in the log line written by onResult.
    auto onFinalFail = [self, releaseAll]() {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName()
                                           << "AccountsModel::requestNewAccountWithLoginWithoutCaptcha onFinalFail";
        self->setAccountState(State::NoAccountPresent);
        emit self->callbackNewAccountWithLoginWithoutCaptchaResult(CoreApi::NewAccountResult::UnknownError);
        releaseAll();
    };
    auto onResult = [self](CoreApi::NewAccountResult result, const QString& registeredLogin,
                           const QString& registeredPassword, bool, const std::function<void()>&& onSuccess,
                           const std::function<void()>&& onFail) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << "registerUserWithLoginTask_ start lambda result:"
                                           << AccountsModelNames::name(result);
        if (result != CoreApi::NewAccountResult::Ok) {
            if (onFail)
                onFail();
            return;
        }
        // Every result other than Ok, a needed two-factor code included, is reported through
        // callbackSignInResult. Neither step callback is called then, so the state stays in
        // process and no task is released.
        auto onPasswordStep = [self](CoreApi::SignInResult signInResult, const std::function<void()>&& onStepSuccess,
                                     const std::function<void()>&& onStepFail) {
            if (!self)
                return;
            qCDebug(lcAccountsModel).noquote() << self->objectName()
                                               << "registerUserWithLoginTask_ signInByPasswordTask_ start lambda result:"
                                               << AccountsModelNames::name(signInResult);
            if (signInResult != CoreApi::SignInResult::Ok) {
                emit self->callbackSignInResult(signInResult);
                return;
            }
            // Loaded again so that the certificate step works with what the password step left in
            // storage.
            self->replaceAccount(self->accountStorage_->loadAccount());
            self->startCertificateStep(
                QStringLiteral("registerUserWithLoginTask_ signInByPasswordTask_ signInByCertificateTask_ start lambda result:"),
                onStepSuccess, onStepFail);
        };
        self->startPasswordStep(registeredLogin, registeredPassword, onSuccess, onFail, onPasswordStep);
    };
    registerUserWithLoginTask_->start(login, password, device.deviceHash, device.deviceName, device.deviceUniqueHash,
                                      osDescription(), onFinalSuccess, onFinalFail, onResult);
}

void AccountsModel::checkLogin(QString login, DeviceIdentity device)
{
    // The signal is connected only when the task is made. Connecting on each call would add a
    // connection every time, and the second check would then be answered twice. The task is kept,
    // so later checks start the same one again.
    if (!checkLoginTask_) {
        checkLoginTask_ = taskFactory_->makeCheckLoginAvailableTask(frontendConnection_);
        connect(checkLoginTask_.get(), &CheckLoginAvailableTask::finished, this,
                &AccountsModelInterface::callbackCheckLoginResult);
    }
    checkLoginTask_->start(login, device);
}

// Captcha registration is not offered: these answer nothing.
void AccountsModel::requestNewAccountWithLogin(qint64, QString, QString, DeviceIdentity) {}

void AccountsModel::verifyCaptchaCode(QString) {}

void AccountsModel::requestNewCaptcha() {}
