/*
 * Registers an account by phone or email, confirmed with a code. start sends the credential with
 * the digest of a random temporary password; an accepted answer brings the session id and the
 * times kept with it. verifyCode and requestNewCode are later steps of their own, remembered in
 * pendingAction_. After a drop the task reconnects and continues a session that has not run out,
 * then repeats the pending step; otherwise it registers anew. A verified code ends the task and
 * hands the temporary password to taskResultFunc_.
 */
#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/accounttaskslog.h"
#include "core/storages/localaccountstorageinterface.h"

namespace {

// Refusal codes that the verify and resend answers are sorted by; the wrong-code value is looked
// at only for verify.
constexpr quint64 kRegistrationWrongCode = 0x4000000600000025ull;
constexpr quint64 kRegistrationSessionExpired = 0x400000060000002Bull;
constexpr quint64 kRegistrationCodeExpired = 0x400000060000002Cull;

}  // namespace

// An empty clock is replaced by the current UTC time. Passing another one lets a caller move
// through the session and code times without waiting.
RegisterUserWithPhoneOrEmailTask::RegisterUserWithPhoneOrEmailTask(
    std::shared_ptr<FrontendConnectionInterface> connection,
    std::shared_ptr<LocalAccountStorageInterface> accountStorage, Clock clock)
    : connection_(std::move(connection))
    , accountStorage_(std::move(accountStorage))
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QDateTime RegisterUserWithPhoneOrEmailTask::now() const
{
    return clock_();
}

void RegisterUserWithPhoneOrEmailTask::start(QString credential, int newCredentialType, qint64 deviceHash,
                                             QString deviceName, QByteArray deviceUniqueHash, QString osDescription,
                                             std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
                                             std::function<void(int)> onWaitForCodeNotify,
                                             TaskResultFunc taskResultFunc)
{
    // Both checks return before a member is changed or a signal attached, and no callback is run.
    if (!connection_ || !connection_->isInitialized()) {
        qCCritical(lcAccountTasks).noquote() << objectName() << "FrontendConnection is not initialized.";
        return;
    }
    // sendNewUser turns 1 into login type 4 and anything else into 5, so without this check a
    // stray 7 would go out as 5.
    if (newCredentialType != 1 && newCredentialType != 2) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "RegisterUserWithPhoneOrEmailTask::start Invalid newCredentialType.";
        return;
    }
    credential_ = credential.toLower();
    newCredentialType_ = newCredentialType;
    // 16 random bytes give 24 Base64 characters. The user never chose this password, so it must be
    // passed on after verification for the sign-in.
    tmpPassword_ = QString::fromLatin1(AccountTasks::randomBytes(16).toBase64());
    // The server gets this digest, while the plain text stays in tmpPassword_ for the callback.
    tmpPasswordDigest_ = AccountTasks::passwordDigest(tmpPassword_);
    device_ = DeviceIdentity{deviceHash, deviceName, deviceUniqueHash};
    osDescription_ = osDescription;
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    onWaitForCodeNotify_ = std::move(onWaitForCodeNotify);
    taskResultFunc_ = std::move(taskResultFunc);
    if (accountStorage_)
        accountStorage_->setCurrentCredential(newCredentialType_, credential_);
    // Attached before the first step, so the state changes that step causes are not missed.
    attach();
    drive([this] { sendNewUser(); });
}

void RegisterUserWithPhoneOrEmailTask::verifyCode(QString code, VerificationResultFunc onVerificationCodeResult)
{
    // Kept in a member because the code may have to be sent again after a reconnect.
    code_ = code;
    onVerificationCodeResult_ = std::move(onVerificationCodeResult);
    // Tells onContinueSessionResult which request to repeat if the session has to be picked up
    // again.
    pendingAction_ = VerifyCode;
    if (!connection_)
        return;
    attach();
    // In state 2 or 3 the code goes out at once. From state 0 the task connects first, and the
    // code follows only when the stored session has been continued.
    drive([this] { sendVerify(); });
}

void RegisterUserWithPhoneOrEmailTask::requestNewCode(NewCodeResultFunc onNewCodeResult)
{
    onNewCodeResult_ = std::move(onNewCodeResult);
    // Replaces a pending VerifyCode, so after a reconnect only the latest step is repeated.
    pendingAction_ = ResendCode;
    if (!connection_)
        return;
    attach();
    drive([this] { sendRepeatCode(); });
}

// Runs at the start of each step. UniqueConnection makes the repeat harmless, and engaged_ opens
// the slots again.
void RegisterUserWithPhoneOrEmailTask::attach()
{
    engaged_ = true;
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &RegisterUserWithPhoneOrEmailTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserResult, this,
            &RegisterUserWithPhoneOrEmailTask::onNewUserResult, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserVerifyResult, this,
            &RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCodeResent, this, &RegisterUserWithPhoneOrEmailTask::onCodeResent,
            Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackContinueSessionResult, this,
            &RegisterUserWithPhoneOrEmailTask::onContinueSessionResult, Qt::UniqueConnection);
}

void RegisterUserWithPhoneOrEmailTask::drive(const std::function<void()>& send)
{
    // Each caller passes a send function, so an encrypted session is used as it is and not
    // dropped.
    AccountTasks::drive(connection_.get(), [this] { connectAnonymously(); }, send);
}

void RegisterUserWithPhoneOrEmailTask::connectAnonymously(AccountTasks::ConnectMode mode)
{
    AccountTasks::connectAnonymously(connection_.get(), device_, &osDescription_, mode);
}

void RegisterUserWithPhoneOrEmailTask::sendNewUser()
{
    const quint64 opaque = connection_->nextOpaque();
    newUserOpaque_ = opaque;
    const QByteArray credential = credential_.toUtf8();
    const QByteArray digest = tmpPasswordDigest_;
    // Type 1 is sent as 4 and type 2 as 5; start has let no other value through.
    const int loginType = newCredentialType_ == 1 ? 4 : 5;
    AccountTasks::post(connection_.get(),
                       [opaque, credential, digest, loginType](FrontendConnectionInterface* c) {
                           c->sendNewUserV2(opaque, credential, digest, loginType);
                       },
                       "sendNewUserV2");
}

void RegisterUserWithPhoneOrEmailTask::sendVerify()
{
    const quint64 opaque = connection_->nextOpaque();
    // Separate opaques for register, verify and continue let each slot recognise its own answer
    // even when several requests are out.
    verifyOpaque_ = opaque;
    const QByteArray code = code_.toUtf8();
    AccountTasks::post(connection_.get(),
                       [opaque, code](FrontendConnectionInterface* c) { c->sendNewUserVerify(opaque, code); },
                       "sendNewUserVerify");
}

void RegisterUserWithPhoneOrEmailTask::sendRepeatCode()
{
    // Opaque 0: the connection draws one the task never sees, so any resend
    // answer is taken.
    AccountTasks::post(connection_.get(), [](FrontendConnectionInterface* c) { c->sendRepeatCode(0); },
                       "sendRepeatCode");
}

void RegisterUserWithPhoneOrEmailTask::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithPhoneOrEmailTask::onConnectionStateChanged"
                                      << int(state);
    if (!engaged_)
        return;
    // Taken after each drop, also while the user is still looking for the code, so the session can
    // be continued in time.
    if (state == 0) {
        connectAnonymously(AccountTasks::ConnectMode::UnlessRetryDue);
    } else if (state == 2) {
        // With a session that ends at 12:10:00, a reconnect at 12:09:59 or exactly at 12:10:00
        // continues it, and one at 12:10:01 registers anew. A missing id or an unset date also
        // registers anew.
        if (sessionId_.isEmpty() || !sessionEndDate_.isValid() || sessionEndDate_ < now()) {
            sendNewUser();
        } else {
            // A new connection does not carry the registration by itself; the session id is sent
            // first and the pending step waits for onContinueSessionResult.
            const quint64 opaque = connection_->nextOpaque();
            continueOpaque_ = opaque;
            const QByteArray sessionId = sessionId_;
            AccountTasks::post(connection_.get(),
                               [opaque, sessionId](FrontendConnectionInterface* c) {
                                   c->sendContinueSessionV2(opaque, sessionId);
                               },
                               "sendContinueSessionV2");
        }
    }
}

void RegisterUserWithPhoneOrEmailTask::onNewUserResult(quint64 opaqueData, quint64 result, const QByteArray& captcha,
                                                       int ttl, const QByteArray& sessionId, int sessionTtl)
{
    Q_UNUSED(captcha);
    // The session id lets anyone continue the registration: only its length is logged.
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithPhoneOrEmailTask::onNewUserResult result:"
                                      << AccountTasks::hexCode(result) << "ttl:" << ttl
                                      << "sessionId length:" << sessionId.size() << "sessionTtl:" << sessionTtl;
    if (!engaged_ || newUserOpaque_ == 0 || opaqueData != newUserOpaque_)
        return;
    // Cleared on the first match, so a repeated answer cannot move the stored times.
    newUserOpaque_ = 0;
    if (result == 0) {
        // Read once, so all the times share one base: with ttl 300 and sessionTtl 900, a result at
        // 12:00:00 makes the code valid until 12:05:00 and the session until 12:15:00.
        const QDateTime current = now();
        sessionId_ = sessionId;
        sessionEndDate_ = current.addSecs(sessionTtl);
        codeValidTill_ = current.addSecs(ttl);
        codeChangePossibleFrom_ = current.addSecs(kNewCodeIntervalSeconds);
        if (accountStorage_)
            accountStorage_->setRegisterSessionWithCodeTimes(sessionId_, sessionEndDate_, codeValidTill_,
                                                             codeChangePossibleFrom_);
        // Told only after the times are stored, so a callback that looks at the storage finds the
        // new session.
        if (onWaitForCodeNotify_)
            onWaitForCodeNotify_(kNewCodeIntervalSeconds);
    } else if (AccountTasks::isNetworkError(result)) {
        reportNewUserFailure(CoreApi::NewAccountResult::NetworkError);
    } else {
        reportNewUserFailure(CoreApi::NewAccountResult::UnknownError);
    }
}

// Failures pass false and an empty array where a verified registration passes true and the
// received vCard data.
void RegisterUserWithPhoneOrEmailTask::reportNewUserFailure(CoreApi::NewAccountResult result)
{
    if (taskResultFunc_)
        taskResultFunc_(result, credential_, tmpPassword_, false, QByteArray(), std::function<void()>(onFinalSuccess_),
                        std::function<void()>(onFinalFail_));
}

void RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult(quint64 opaqueData, quint64 result,
                                                             const QByteArray& newCaptcha,
                                                             const QByteArray& existentVCardData)
{
    Q_UNUSED(newCaptcha);
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult"
                                      << AccountTasks::hexCode(result) << "existentVCard" << existentVCardData.size();
    if (!engaged_ || verifyOpaque_ == 0 || opaqueData != verifyOpaque_)
        return;
    verifyOpaque_ = 0;
    if (result == 0) {
        // Closed before the callback, so state changes during the sign-in that follows do not make
        // this task connect anonymously or register again.
        engaged_ = false;
        AccountTasks::detach(connection_.get(), this);
        if (accountStorage_)
            accountStorage_->clearRegisterSession(false);
        qCDebug(lcAccountTasks).noquote()
            << objectName()
            << "RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult OK. But we'll call onCodeVerificationResult_ "
               "later after successfull login by tmp password.";
        // Success leaves only through taskResultFunc_; onVerificationCodeResult_ is not run on
        // this path.
        if (taskResultFunc_)
            taskResultFunc_(CoreApi::NewAccountResult::Ok, credential_, tmpPassword_, true, existentVCardData,
                            std::function<void()>(onFinalSuccess_), std::function<void()>(onFinalFail_));
        return;
    }
    // From here on the code was not accepted. The task stays engaged and keeps its session, so
    // verifyCode or requestNewCode can follow.
    CoreApi::CodeVerificationResult verification = CoreApi::CodeVerificationResult::UnknownError;
    if (result == kRegistrationWrongCode) {
        verification = CoreApi::CodeVerificationResult::WrongCode;
    } else if (result == kRegistrationCodeExpired) {
        verification = CoreApi::CodeVerificationResult::TimeoutExpired;
    } else if (result == kRegistrationSessionExpired) {
        verification = CoreApi::CodeVerificationResult::TimeoutSessionExpired;
    } else if (AccountTasks::isNetworkError(result)) {
        verification = CoreApi::CodeVerificationResult::NetworkError;
    } else {
        // Only codes that fit none of the cases are logged as warnings; they are reported as
        // UnknownError.
        qCWarning(lcAccountTasks).noquote() << objectName() << "onNewUserVerifyResult" << AccountTasks::hexCode(result);
    }
    if (onVerificationCodeResult_)
        onVerificationCodeResult_(verification, QByteArray());
}

void RegisterUserWithPhoneOrEmailTask::onCodeResent(quint64 opaque, qint64 result)
{
    Q_UNUSED(opaque);
    // The signal delivers a signed value; it is converted to compare with the unsigned constants
    // above.
    const quint64 code = quint64(result);
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithPhoneOrEmailTask::onCodeResent"
                                      << AccountTasks::hexCode(code);
    // No opaque is compared, because sendRepeatCode sends 0 and so has no number to wait for.
    if (!engaged_)
        return;
    // A network error keeps this value without a warning; other unlisted codes keep it and are
    // logged.
    CoreApi::OpResult opResult = CoreApi::OpResult::Fail;
    if (code == 0) {
        const QDateTime current = now();
        // A resend renews only the code's times. The session id and end date are stored again
        // unchanged, so new codes do not lengthen the session.
        codeValidTill_ = current.addSecs(kResentCodeValiditySeconds);
        codeChangePossibleFrom_ = current.addSecs(kNewCodeIntervalSeconds);
        if (accountStorage_)
            accountStorage_->setRegisterSessionWithCodeTimes(sessionId_, sessionEndDate_, codeValidTill_,
                                                             codeChangePossibleFrom_);
        opResult = CoreApi::OpResult::Ok;
    } else if (code == kRegistrationSessionExpired || code == kRegistrationCodeExpired) {
        // An expired session and an expired code look the same to the caller.
        opResult = CoreApi::OpResult::Expired;
    } else if (!AccountTasks::isNetworkError(code)) {
        qCWarning(lcAccountTasks).noquote() << objectName() << "onCodeResent" << AccountTasks::hexCode(code);
    }
    // The interval goes with each result, so the caller must look at opResult before using it.
    if (onNewCodeResult_)
        onNewCodeResult_(opResult, kNewCodeIntervalSeconds);
}

void RegisterUserWithPhoneOrEmailTask::onContinueSessionResult(quint64 opaqueData, quint64 result, int sessionState)
{
    Q_UNUSED(sessionState);
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithPhoneOrEmailTask::onContinueSessionResult"
                                      << AccountTasks::hexCode(result);
    if (!engaged_ || continueOpaque_ == 0 || opaqueData != continueOpaque_)
        return;
    continueOpaque_ = 0;
    // The pending step goes out only on a session the server agreed to continue.
    if (result != 0)
        return;
    // VerifyCode sends the code kept in code_ again; any other value asks for a new code.
    if (pendingAction_ == VerifyCode)
        sendVerify();
    else
        sendRepeatCode();
}
