// The accounts model's sign-in and certificate renewal.

#include "core/models/accountsmodel.h"

#include "core/components/blockingcall.h"
#include "core/models/accountsmodellog.h"
#include "core/models/accounttasks/accounttaskfactory.h"
#include "core/models/accounttasks/renewcertificatestask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "core/network/frontendconnection.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/certificateutils.h"

#include <QPointer>

#include <algorithm>

namespace {

// The time limit, 30 seconds, that disconnectFromServer gives its blocking call.
constexpr int kAccountsModelDisconnectTimeoutMs = 30000;
// One day, the longest time checkForNeedRenewKeyPairs holds off a repeated automatic renewal; half
// the certificate's lifetime can make the wait shorter.
constexpr qint64 kAccountsModelRenewalRepeatSeconds = 24 * 3600;

}  // namespace

// Signs in by password first and by certificate second. The password task hands its result to
// onPasswordStep, which on Ok reloads the stored account and passes the callbacks it was given on
// to startCertificateStep. Results go out through callbackSignInResult, so a caller can hear one
// result for the password step and others for the certificate step.
void AccountsModel::requestSignIn(qint64 contactId, QString login, QString password, DeviceIdentity device)
{
    using State = CoreApi::AccountStateResult;
    // An account that is Ready or already being authorized again is not saved anew: only the flag
    // and the state change. From any other state the account is saved first, and the model takes
    // over what the storage returns.
    if (accountState_ == State::Ready || accountState_ == State::AccountRepeatAuthorizationInProcess) {
        setRegRepeatAuthorization(true);
        setAccountState(State::AccountRepeatAuthorizationInProcess);
    } else {
        setAccount(accountStorage_->saveAccount(contactId, login, device, 0));
        setAccountState(State::AccountRegistrationInProcess);
    }
    if (!signInByPasswordTask_)
        signInByPasswordTask_ = taskFactory_->makeSignInByPasswordAndMakeCertsTask(frontendConnection_, accountStorage_);

    // The callbacks can run after the model is gone. The QPointer is null by then, so each of them
    // tests it before it touches a member.
    QPointer<AccountsModel> self(this);
    auto onFinalSuccess = [self]() {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << "AccountsModel::requestSignIn onFinalSuccess";
        // The state is set before the signal is emitted, so a slot that runs directly from the
        // emit does not find the sign-in still in process.
        self->setAccountState(State::Ready);
        self->onAccountNamePublished();
        emit self->callbackSignInResult(CoreApi::SignInResult::Ok);
        self->releaseTask(self->signInByPasswordTask_);
        self->releaseTask(self->signInByCertificateTask_);
    };
    auto onFinalFail = [self]() {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << "AccountsModel::requestSignIn onFinalFail";
        self->setAccountState(State::NoAccountPresent);
        self->releaseTask(self->signInByPasswordTask_);
    };
    auto onPasswordStep = [self](CoreApi::SignInResult result, const std::function<void()>&& onSuccess,
                                 const std::function<void()>&& onFail) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName()
                                           << "AccountsModel::requestSignIn signInByPasswordTask taskResultFunc result:"
                                           << AccountsModelNames::name(result);
        if (result != CoreApi::SignInResult::Ok) {
            emit self->callbackSignInResult(result);
            // A needed or wrong two-factor code does not end the attempt. The state stays as it is
            // and the password task is kept, because submit2FAValidationCode restarts that same
            // task. Any other failure is final and runs onFail.
            if (result != CoreApi::SignInResult::TwoFAValidationCodeNeed
                && result != CoreApi::SignInResult::TwoFAValidationCodeWrong && onFail)
                onFail();
            return;
        }
        // The password task works on the same storage, so the account is read again here, before
        // startCertificateStep uses its credential and device fields.
        self->replaceAccount(self->accountStorage_->loadAccount());
        self->startCertificateStep(QStringLiteral("AccountsModel::requestSignIn signInByCertificateResultTask taskResultFunc result:"),
                                   onSuccess, onFail);
    };
    signInByPasswordTask_->start(login, password, device.deviceHash, device.deviceName, device.deviceUniqueHash,
                                 osDescription(), onFinalSuccess, onFinalFail, onPasswordStep);
}

// The certificate step shared by requestSignIn and certLogin; logText tells the two apart in the
// log. It reports results itself but leaves the account state and the release of tasks to the
// final callbacks, since the two callers treat these differently.
void AccountsModel::startCertificateStep(const QString& logText, std::function<void()> onFinalSuccess,
                                         std::function<void()> onFinalFail)
{
    _KeyPair pair;
    if (!firstLoginKeyPair(pair)) {
        // The password step stored no key pair: nothing to sign in with.
        qCWarning(lcAccountsModel).noquote() << objectName() << logText
                                             << AccountsModelNames::name(CoreApi::SignInResult::CertNotFound);
        emit callbackSignInResult(CoreApi::SignInResult::CertNotFound);
        // Calling an empty std::function throws, so the callback is tested first.
        if (onFinalFail)
            onFinalFail();
        return;
    }
    if (!signInByCertificateTask_)
        signInByCertificateTask_ = taskFactory_->makeSignInByCertificateTask(frontendConnection_);
    QPointer<AccountsModel> self(this);
    auto onResult = [self, logText](CoreApi::SignInResult result) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << logText << AccountsModelNames::name(result);
        // Key states change only after the server has accepted a sign-in. They are brought up to
        // date before the renewal check, and both come before the signal, so a renewal may already
        // be started when a receiver hears of Ok.
        if (result == CoreApi::SignInResult::Ok) {
            self->checkAndUpdateCertificatesStatuses();
            self->checkForNeedRenewKeyPairs();
        }
        emit self->callbackSignInResult(result);
    };
    signInByCertificateTask_->start(account_.credential, pair.privateKey, pair.certificate, qint64(account_.deviceHash),
                                    account_.deviceName, account_.deviceUniqueHash, osDescription(),
                                    std::move(onFinalSuccess), std::move(onFinalFail), onResult);
}

// Continues a sign-in that stopped for a two-factor code. It needs the password task requestSignIn
// made; without one the code is ignored and no signal follows. Whether the code was right goes out
// on a signal of its own, apart from callbackSignInResult.
void AccountsModel::submit2FAValidationCode(QString validationCode)
{
    if (!signInByPasswordTask_)
        return;
    QPointer<AccountsModel> self(this);
    signInByPasswordTask_->restartWith2FAValidationCode(
        validationCode,
        [self]() {
            if (!self)
                return;
            qCDebug(lcAccountsModel).noquote() << self->objectName()
                                               << "AccountsModel::submit2FAValidationCode on2FACodeValid";
            emit self->callbackSubmit2FAValidationCodeResultReceived(CoreApi::TwoFAValidationCodeCheckResult::Valid);
        },
        [self]() {
            if (!self)
                return;
            qCDebug(lcAccountsModel).noquote() << self->objectName()
                                               << "AccountsModel::submit2FAValidationCode on2FACodeWrong";
            emit self->callbackSubmit2FAValidationCodeResultReceived(CoreApi::TwoFAValidationCodeCheckResult::Wrong);
        });
}

// Acts only on an account whose sign-in is complete or lacks just the user name. In other states,
// such as AccountRegistrationInProcess, it does nothing and so does not cut into a running
// sign-in.
void AccountsModel::signInAgainWithCertificate()
{
    if (accountState_ == CoreApi::AccountStateResult::Ready
        || accountState_ == CoreApi::AccountStateResult::NeedSetUserName)
        certLogin();
}

// Both final callbacks only log and release the task. A failure here therefore leaves
// accountState_ alone, unlike requestSignIn, whose final failure sets NoAccountPresent.
void AccountsModel::certLogin()
{
    QPointer<AccountsModel> self(this);
    auto release = [self](const char* text) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << text;
        self->releaseTask(self->signInByCertificateTask_);
    };
    startCertificateStep(QStringLiteral("AccountsModel::certLogin signInByCertificateTask_ lambda result:"),
                         [release]() { release("AccountsModel::certLogin onFinalSuccess"); },
                         [release]() { release("AccountsModel::certLogin onFinalFail"); });
}

// Only NeedSetUserName moves on to Ready. In any other state the name is marked as published and
// the state is kept.
void AccountsModel::onAccountNamePublished()
{
    setAccountNamePublished();
    if (accountState_ == CoreApi::AccountStateResult::NeedSetUserName)
        setAccountState(CoreApi::AccountStateResult::Ready);
}

// Certificates.

void AccountsModel::checkAndUpdateCertificatesStatuses()
{
    const QList<_KeyPair> pairs = getLoginKeyPairs();
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::checkAndUpdateCertificatesStatuses of"
                                       << pairs.size() << "key pairs";
    // Set once a New pair has become Current; Current pairs that come later in the list then
    // expire. With New 12 followed by Current 9, pair 12 becomes Current and 9 Expired. With no
    // New pair before it, a Current pair stays as it is, so the result depends on the order
    // getLoginKeyPairs returns.
    bool promoted = false;
    for (const _KeyPair& pair : pairs) {
        if (pair.state == CoreApi::CertificateState::New) {
            qCDebug(lcAccountsModel).noquote() << objectName() << "checkAndUpdateCertificatesStatuses"
                                               << "Updating keys state with reqId" << pair.reqId
                                               << "to CertificateState::Current";
            // The transaction opens at the first change only, and the commit below tests the same
            // flag, so a pass that finds no New pair writes nothing.
            if (!promoted)
                accountStorage_->transaction();
            accountStorage_->setAccountKeysState(pair.reqId, int(CoreApi::CertificateState::Current));
            promoted = true;
            emit callbackCertificatesUpdated();
        } else if (pair.state == CoreApi::CertificateState::Current && promoted) {
            qCDebug(lcAccountsModel).noquote() << objectName() << "checkAndUpdateCertificatesStatuses"
                                               << "Updating keys state with reqId" << pair.reqId
                                               << "to CertificateState::Expired";
            accountStorage_->setAccountKeysState(pair.reqId, int(CoreApi::CertificateState::Expired));
        }
    }
    if (promoted)
        accountStorage_->commit();
}

void AccountsModel::checkForNeedRenewKeyPairs()
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::checkForNeedRenewKeyPairs";
    X509* certificate = nullptr;
    // Without a readable certificate there is no end date to judge by, so no renewal is started.
    if (!CertificateUtils::readPemCertificate(getLoginCertificate(), &certificate))
        return;
    const QDateTime notBefore = CertificateUtils::certificateNotBefore(certificate);
    const QDateTime notAfter = CertificateUtils::certificateNotAfter(certificate);
    // The dates are already held as QDateTime values, so the certificate can be freed here, ahead
    // of the returns below.
    X509_free(certificate);
    // Counts calendar days, not full spans of 24 hours, and turns negative once the end date has
    // passed.
    const qint64 days = now().daysTo(notAfter);
    if (days < certificateRenewalThresholdDays()) {
        // A renewal that left the certificate this near its end (a clock far
        // off, a server issuing short certificates) would be repeated at
        // every sign-in after it, each a new key pair kept for good. The
        // hold is at most half the certificate's own lifetime, which no
        // local clock changes, so a short one is renewed before it ends; an
        // unreadable lifetime holds nothing off. A clock set back since
        // then does not hold the next one off either.
        const qint64 lifetime = notBefore.secsTo(notAfter);
        // A certificate made for 12 hours lasts 43200 s, so the hold is 21600 s; one made for a
        // year reaches the limit of 86400 s. A lifetime of zero or less gives a hold of 0, which
        // the test below can never meet.
        const qint64 hold = std::min(kAccountsModelRenewalRepeatSeconds, std::max<qint64>(0, lifetime / 2));
        // The -1 stands for no automatic renewal so far and fails the sinceLast >= 0 test, as does
        // a last renewal that lies in the future.
        const qint64 sinceLast = lastAutomaticRenewal_.isValid() ? lastAutomaticRenewal_.secsTo(now()) : -1;
        if (sinceLast >= 0 && sinceLast < hold) {
            qCWarning(lcAccountsModel).noquote() << objectName() << "checkForNeedRenewKeyPairs"
                                                 << "renewed" << sinceLast << "s ago, still" << days
                                                 << "days left: not renewed again yet";
            return;
        }
        qCDebug(lcAccountsModel).noquote() << objectName() << ">>>>>>>. Cert Valid till:"
                                           << notAfter.toString(Qt::ISODate) << days
                                           << "Initiate new certificate request";
        startRenewal(RenewalTrigger::Automatic);
    }
}

// Renews whatever the days left and without regard to the hold. Of the three triggers, only this
// one reports its result through callbackRenewKeyPairsResult.
void AccountsModel::requestRenewKeyPairs()
{
    startRenewal(RenewalTrigger::Request);
}

// Runs a real renewal against the server, not a dry run. The certificate's dates are not touched,
// and the renewal's own result is only logged.
void AccountsModel::simulateCertificatesWillExpired()
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::simulateCertificatesWillExpired";
    startRenewal(RenewalTrigger::Simulation);
}

void AccountsModel::startRenewal(RenewalTrigger trigger)
{
    if (!renewCertificatesTask_)
        renewCertificatesTask_ = taskFactory_->makeRenewCertificatesTask(frontendConnection_, accountStorage_);
    const char* text = trigger == RenewalTrigger::Request
                           ? "AccountsModel::requestRenewKeyPairs renewCertificatesTask_ lambda result:"
                           : trigger == RenewalTrigger::Automatic
                                 ? "AccountsModel::checkForNeedRenewKeyPairs renewCertificatesTask_ lambda result:"
                                 : "AccountsModel::simulateCertificatesWillExpired renewCertificatesTask_ lambda result:";
    QPointer<AccountsModel> self(this);
    auto onResult = [self, trigger, text](CoreApi::RenewKeyPairsResult result) {
        if (!self)
            return;
        qCDebug(lcAccountsModel).noquote() << self->objectName() << text << AccountsModelNames::name(result);
        if (trigger == RenewalTrigger::Request)
            emit self->callbackRenewKeyPairsResult(result);
        self->releaseTask(self->renewCertificatesTask_);
        if (result == CoreApi::RenewKeyPairsResult::Ok) {
            // The time is noted before the new sign-in starts, because that sign-in runs
            // checkForNeedRenewKeyPairs again and must find the hold in place. Renewals by request
            // or simulation do not count towards it.
            if (trigger == RenewalTrigger::Automatic)
                self->lastAutomaticRenewal_ = self->now();
            self->onCertificateSuccessfulRenewed();
        }
    };
    renewCertificatesTask_->start(account_.credential, qint64(account_.deviceHash), account_.deviceName,
                                  account_.deviceUniqueHash, osDescription(), onResult);
}

// Moves the session over to the renewed certificate. The account is reloaded first, as certLogin
// works from account_, and the old connection is dropped before the new sign-in. The sign-in
// follows whether or not the disconnect could be run.
void AccountsModel::onCertificateSuccessfulRenewed()
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::onCertificateSuccessfulRenewed()";
    setAccount(accountStorage_->loadAccount());
    disconnectFromServer();
    certLogin();
}

void AccountsModel::disconnectFromServer()
{
    // Stays false when there is no connection, so that case is reported as Fail too.
    bool ran = false;
    if (frontendConnection_) {
        FrontendConnection* connection = frontendConnection_.get();
        ran = invokeBlockedQueuedConnectionWithoutDeadlock(
            connection, [connection]() { connection->disconnectAndStopTrying(); }, kAccountsModelDisconnectTimeoutMs);
    }
    // A disconnect that never ran is no success.
    emit callbackDisconnectFromServerResult(ran ? CoreApi::OpResult::Ok : CoreApi::OpResult::Fail);
}
