/*
 * Turns a password login into stored certificates. start() or restartWith2FAValidationCode()
 * attaches to the connection and gets a login sent; a PasswordSession state then triggers the
 * certificate request, its answer the making, and the made certificates are checked and stored. A
 * login error ends the attempt, and the owner may resume it with a code. finish() closes an
 * attached attempt and report() follows it, so the owner is called with the task already detached.
 */
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/accounttaskslog.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/secretbytes.h"

namespace {

// Only these four refusals get a result of their own; other codes that are not network conditions
// are reported as UnknownError.
constexpr quint64 kPasswordSignInWrongLogin = 0x400000050000001Bull;
constexpr quint64 kPasswordSignInWrongPassword = 0x4000000500000020ull;
constexpr quint64 kPasswordSignInCodeNeeded = 0x400000050000003Cull;
constexpr quint64 kPasswordSignInCodeWrong = 0x400000050000003Dull;

}  // namespace

SignInByPasswordAndMakeCertsTask::SignInByPasswordAndMakeCertsTask(
    std::shared_ptr<FrontendConnectionInterface> connection,
    std::shared_ptr<LocalAccountStorageInterface> accountStorage)
    : connection_(std::move(connection))
    , accountStorage_(std::move(accountStorage))
{
}

SignInByPasswordAndMakeCertsTask::~SignInByPasswordAndMakeCertsTask()
{
    CoreApi::releaseSecret(passwordDigest_);
    CoreApi::releaseSecret(twoFACode_);
}

void SignInByPasswordAndMakeCertsTask::start(QString login, QString password, qint64 deviceHash, QString deviceName,
                                             QByteArray deviceUniqueHash, QString osDescription,
                                             std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
                                             TaskResultFunc taskResultFunc)
{
    login_ = login.toLower();
    passwordDigest_ = AccountTasks::passwordDigest(password);
    deviceHash_ = deviceHash;
    deviceName_ = deviceName;
    deviceUniqueHash_ = deviceUniqueHash;
    osDescription_ = osDescription;
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    taskResultFunc_ = std::move(taskResultFunc);
    // A new attempt logs in even after an earlier refusal.
    stopRetry_ = false;
    // Without this, a late answer to an earlier attempt could still match and be taken for one of
    // this attempt.
    certificates_.forgetRequests();

    if (!connection_ || !connection_->isInitialized()) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "SignInByPasswordAndMakeCertsTask FrontendConnection is not initialized.";
        // This call has not attached to the connection yet, so there is nothing to finish before
        // reporting.
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    attach();
    const int state = connection_->connectionState();
    // The range decides only whether the line is logged; drive() is called either way.
    if (state >= 2 && state <= 5)
        qCDebug(lcAccountTasks).noquote()
            << objectName() << "SignInByPasswordAndMakeCertsTask::start sending disconnectAndStopTrying";
    AccountTasks::drive(connection_.get(), [this] { loginWithPassword(); }, nullptr);
}

// Reuses the login, digest, device data and result callback kept by start(), so start() must have
// come first. Only the code and its two callbacks are new.
void SignInByPasswordAndMakeCertsTask::restartWith2FAValidationCode(QString code, std::function<void()> on2FACodeValid,
                                                                    std::function<void()> on2FACodeWrong)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInByPasswordAndMakeCertsTask::restartWith2FAValidationCode";
    twoFACode_ = code;
    on2FACodeValid_ = std::move(on2FACodeValid);
    on2FACodeWrong_ = std::move(on2FACodeWrong);
    // The refusal that asked for the code set this flag. Left true, it would keep the NotConnected
    // branch from logging in after the disconnect below.
    stopRetry_ = false;
    certificates_.forgetRequests();
    if (!connection_)
        return;
    // Attaching comes before the disconnect, since the state change it causes is what starts the
    // new login.
    attach();
    if (connection_->connectionState() != 0) {
        qCDebug(lcAccountTasks).noquote()
            << objectName() << "SignInByPasswordAndMakeCertsTask::restartWith2FAValidationCode sending disconnectAndStopTrying";
        // No login is sent here: it follows from onConnectionStateChanged() once the state is
        // NotConnected.
        AccountTasks::postDisconnect(connection_.get());
    } else {
        loginWithPassword();
    }
}

void SignInByPasswordAndMakeCertsTask::attach()
{
    // Undoes what finish() did. Both entry points call this, possibly on a task that is still
    // attached, and Qt::UniqueConnection then keeps each slot from running twice per signal.
    engaged_ = true;
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &SignInByPasswordAndMakeCertsTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackLoginError, this,
            &SignInByPasswordAndMakeCertsTask::onCallbackLoginError, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCertReq, this, &SignInByPasswordAndMakeCertsTask::onCallbackCertReq,
            Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, this,
            &SignInByPasswordAndMakeCertsTask::onCallbackCertMakeResult, Qt::UniqueConnection);
}

void SignInByPasswordAndMakeCertsTask::loginWithPassword(AccountTasks::ConnectMode mode)
{
    // twoFACode_ is empty until a restart supplies it, so a first login carries no code. The
    // values in braces go by position.
    AccountTasks::postPasswordLogin(connection_.get(),
                                    {deviceHash_, osDescription_.toUtf8(), deviceUniqueHash_, deviceName_.toUtf8(),
                                     login_.toUtf8()},
                                    passwordDigest_, twoFACode_.toUtf8(), mode);
}

// Two states matter: NotConnected sends the login, PasswordSession starts the certificate
// exchange. The others just pass by.
void SignInByPasswordAndMakeCertsTask::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInByPasswordAndMakeCertsTask::onConnectionStateChanged"
                                      << int(state);
    if (!engaged_)
        return;
    if (state == FrontendConnectionInterface::NotConnected) {
        if (!stopRetry_)
            loginWithPassword(AccountTasks::ConnectMode::UnlessRetryDue);
        return;
    }
    if (state != FrontendConnectionInterface::PasswordSession)
        return;
    if (!certificates_.requestCertificates(connection_.get(), deviceHash_, login_)) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "SignInByPasswordAndMakeCertsTask::onConnectionStateChanged key pairs not made.";
        finish(true);
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    // Reaching a password session with a code set means the server took it. This tells only about
    // the code; the result of the sign-in comes later through report(), when the certificates are
    // stored or have failed.
    if (!twoFACode_.isEmpty() && on2FACodeValid_)
        on2FACodeValid_();
}

void SignInByPasswordAndMakeCertsTask::onCallbackLoginError(quint64 result, const QByteArray& extraData)
{
    Q_UNUSED(extraData);
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInByPasswordAndMakeCertsTask::onCallbackLoginError"
                                      << AccountTasks::hexCode(result);
    if (!engaged_)
        return;
    // Must come before the callbacks: an owner that answers by calling
    // restartWith2FAValidationCode() at once attaches anew, and a later finish() would undo that.
    finish(true);
    CoreApi::SignInResult signInResult = CoreApi::SignInResult::UnknownError;
    if (AccountTasks::isLoginNetworkCondition(result)) {
        signInResult = CoreApi::SignInResult::NetworkError;
    } else {
        // Repeating the same data would be refused again. For example, 0x400000050000003C sets the
        // flag and reports TwoFAValidationCodeNeed; the restart with a code then clears it.
        stopRetry_ = true;
        if (result == kPasswordSignInWrongLogin) {
            signInResult = CoreApi::SignInResult::WrongLogin;
        } else if (result == kPasswordSignInWrongPassword) {
            signInResult = CoreApi::SignInResult::WrongPassword;
        } else if (result == kPasswordSignInCodeNeeded) {
            signInResult = CoreApi::SignInResult::TwoFAValidationCodeNeed;
        } else if (result == kPasswordSignInCodeWrong) {
            signInResult = CoreApi::SignInResult::TwoFAValidationCodeWrong;
            // A wrong code is told twice, first through this callback and then through report().
            // If no code was given, only report() speaks.
            if (!twoFACode_.isEmpty() && on2FACodeWrong_)
                on2FACodeWrong_();
        }
    }
    report(signInResult);
}

void SignInByPasswordAndMakeCertsTask::onCallbackCertReq(quint64 opaqueData, quint64 result, quint64 reqId)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInByPasswordTask::onCallbackCertReq result:"
                                      << AccountTasks::hexCode(result) << "reqId:" << reqId;
    // Other tasks on the same connection get this signal too, so an answer counts only while an
    // attempt runs and its number matches.
    if (!engaged_ || !certificates_.isCertReqAnswer(opaqueData))
        return;
    if (result != 0) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "SignInByPasswordTask::onCallbackCertReq reqId = 0. Something wrong.";
        // The password session is left open here, as it is when the making is refused; the login
        // itself had succeeded.
        finish(false);
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    certificates_.requestMaking(connection_.get(), reqId);
}

void SignInByPasswordAndMakeCertsTask::onCallbackCertMakeResult(quint64 opaqueData, quint64 result,
                                                                const CertMakeResultParams& params)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInByPasswordTask::onCallbackCertMakeResult result:"
                                      << AccountTasks::hexCode(result);
    if (!engaged_ || !certificates_.isCertMakeAnswer(opaqueData))
        return;
    if (result != 0) {
        finish(false);
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    // Taken before finish(), and stored after it: this relies on forgetRequests() dropping the
    // request numbers only, not the keys and certificates.
    const bool certificatesFit = certificates_.takeCertificates(params);
    // The password session is not kept: the owner goes on with the certificate sign-in.
    finish(true);
    if (!certificatesFit) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "SignInByPasswordTask::onCallbackCertMakeResult certificates missing or not of our keys.";
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    // Ok is reported only after the storage has accepted the keys, as the certificate sign-in that
    // follows needs them.
    report(storeAccountIntoLocalDataBase() ? CoreApi::SignInResult::Ok : CoreApi::SignInResult::UnknownError);
}

bool SignInByPasswordAndMakeCertsTask::storeAccountIntoLocalDataBase()
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInByPasswordAndMakeCertsTask::storeAccountIntoLocalDataBase";
    // The credential below is set only when this succeeds, so a failed store does not change it.
    if (!certificates_.store(accountStorage_.get())) {
        qCCritical(lcAccountTasks).noquote() << objectName() << "Failed to updateAccountKeysAndCertificates.";
        return false;
    }
    // The account's own login, as a registration keeps it: a group call
    // tells this account from the other members by its hash.
    accountStorage_->setCurrentCredential(0, login_);
    return true;
}

void SignInByPasswordAndMakeCertsTask::finish(bool dropSession)
{
    // The order matters: the disconnect brings a NotConnected state, and a task still engaged and
    // attached would answer it with a new login whenever stopRetry_ is false.
    engaged_ = false;
    certificates_.forgetRequests();
    AccountTasks::detach(connection_.get(), this);
    if (dropSession)
        AccountTasks::postDisconnect(connection_.get());
}

void SignInByPasswordAndMakeCertsTask::report(CoreApi::SignInResult result)
{
    // The final callbacks are not called here but handed to the owner, who finishes the sign-in.
    // They go out as copies because a report of TwoFAValidationCodeNeed may be followed by a
    // second one after the restart, which needs them again.
    if (taskResultFunc_)
        taskResultFunc_(result, std::function<void()>(onFinalSuccess_), std::function<void()>(onFinalFail_));
}
