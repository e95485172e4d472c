/*
 * Passes sign-in, sign-up, verification and two-factor requests to the core's accounts manager and
 * turns the core's notifications into signals. A request fetches the manager anew and hands
 * CoreCalls either a slot name with its arguments or a lambda to run with the manager; the bool
 * returned is the one from CoreCalls, while the outcome itself comes through a delegate. The
 * two-factor delegates are bound to this service and end in its signals. start() subscribes to the
 * core and stop() unsubscribes, sharing the list of connections. User idleness is tracked apart
 * from the core, with a flag and a timer.
 */
#include "services/accountservice.h"

#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "core/utils/qtsingleshottimer.h"
#include "services/corecalls.h"
#include "services/coreservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccountService, "app.accountService")

namespace {

const char* accountStateName(CoreApi::AccountStateResult state)
{
    using S = CoreApi::AccountStateResult;
    switch (state) {
    case S::NoAccountPresent:
        return "NoAccountPresent";
    case S::AccountRegistrationInProcess:
        return "AccountRegistrationInProcess";
    case S::AccountRegistrationIncomplete:
        return "AccountRegistrationIncomplete";
    case S::Ready:
        return "Ready";
    case S::AccountRepeatAuthorizationInProcess:
        return "AccountRepeatAuthorizationInProcess";
    case S::NeedSetUserName:
        return "NeedSetUserName";
    case S::NeedRepeatAuthorization:
        return "NeedRepeatAuthorization";
    }
    // Reached only by a value outside the listed states. The switch has no default label, so a
    // compiler can warn when a new state is missing from it.
    return "::CoreApi::AccountStateResult(<Invalid>)";
}

}  // namespace

AccountService::AccountService(std::shared_ptr<CoreService> coreService, QObject* parent)
    : AccountService(std::move(coreService), QtSingleShotTimer::factory(), parent)
{
}

// The factory receives the timeout and the callback that marks the user idle, so another kind of
// timer can be put in. The countdown is not started here; onUserLastActionTimeChanged() does that.
AccountService::AccountService(std::shared_ptr<CoreService> coreService,
                               const SingleShotTimer::Factory& idleTimerFactory, QObject* parent)
    : IClientService(parent)
    , coreService_(std::move(coreService))
    , idleTimer_(idleTimerFactory(kUserIdleTimeoutMs, [this] { onUserIdleTimerFire(); }))
{
    setObjectName(QStringLiteral("AccountService"));
    // Calls by slot name need the delegate types under the names the slots
    // spell; the two "V2" types are also known by their plain names.
    qRegisterMetaType<NewAccountWithPhoneResultDelegate>("NewAccountWithPhoneResultDelegate");
    qRegisterMetaType<PhoneCodeVerificationResultDelegate>("PhoneCodeVerificationResultDelegate");
    qRegisterMetaType<CheckLoginResultDelegate>("CheckLoginResultDelegate");
    qRegisterMetaType<NewAccountWithLoginResultDelegate>("NewAccountWithLoginResultDelegate");
    qRegisterMetaType<NewAccountWithEmailResultDelegate>("NewAccountWithEmailResultDelegate");
    qRegisterMetaType<EmailCodeVerificationResultDelegateV2>("EmailCodeVerificationResultDelegate");
    qRegisterMetaType<SignInResultDelegate>("SignInResultDelegate");
    qRegisterMetaType<CaptchaVerificationResultDelegate>("CaptchaVerificationResultDelegate");
    qRegisterMetaType<ResendCodeDelegate>("ResendCodeDelegate");
    qRegisterMetaType<ResendCaptchaDelegate>("ResendCaptchaDelegate");
    qRegisterMetaType<DisconnectFromServerResultDelegate>("DisconnectFromServerResultDelegate");
    // The state crosses to this thread in a queued connection.
    qRegisterMetaType<CoreApi::AccountStateResult>("::CoreApi::AccountStateResult");
    // Type names are matched as text, so the spelling with leading colons and the one without are
    // two registrations of one type.
    qRegisterMetaType<CoreApi::AccountStateResult>("CoreApi::AccountStateResult");
}

AccountService::~AccountService()
{
    // The QObject base would drop the connections too, but only after the members of this class
    // are destroyed; here they end while the members still exist.
    disconnectCore();
}

// Asked for on each use and not cached, because a restarted core may hand out a different manager.
// The result is null without a core service or while the core has no manager; the requests pass it
// to CoreCalls unchecked.
std::shared_ptr<CoreApi::AccountsGeneratedInterface> AccountService::accounts() const
{
    return coreService_ ? coreService_->accountsManager() : nullptr;
}

using Accounts = CoreApi::AccountsGeneratedInterface;

bool AccountService::requestSignIn(QString username, QString password, SignInResultDelegate delegate)
{
    // The slot is looked up by name at run time: a misspelt name, or a Q_ARG type spelled
    // differently from the slot's signature, still compiles and fails only when called.
    return CoreCalls::invokeSlot(accounts(), "requestSignIn", Q_ARG(QString, username), Q_ARG(QString, password),
                                 Q_ARG(SignInResultDelegate, delegate));
}

bool AccountService::requestSignUp(QString username, QString password,
                                   NewAccountWithLoginWithoutCaptchaResultDelegate delegate)
{
    // The arguments travel as captured copies, since the lambda may run after this method has
    // returned. That is also why this delegate type needs no metatype registration, unlike those
    // passed through Q_ARG.
    return CoreCalls::queueToManager(accounts(), [username, password, delegate](Accounts& manager) {
        manager.requestNewAccountWithLoginWithoutCaptcha(username, password, delegate);
    });
}

bool AccountService::checkUsername(QString username, CheckLoginResultDelegate delegate)
{
    return CoreCalls::queueToManager(
        accounts(), [username, delegate](Accounts& manager) { manager.checkLogin(username, delegate); });
}

bool AccountService::requestNewAccountWithPhone(QString phoneNumber, NewAccountWithPhoneResultDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "requestNewAccountWithPhone", Q_ARG(QString, phoneNumber),
                                 Q_ARG(NewAccountWithPhoneResultDelegate, delegate));
}

bool AccountService::verifyConfirmationPhoneCode(QString code, PhoneCodeVerificationResultDelegate delegate)
{
    // A direct call, so the compiler checks the V2 delegate against the manager's method.
    return CoreCalls::queueToManager(
        accounts(), [code, delegate](Accounts& manager) { manager.verifyConfirmationPhoneCodeV2(code, delegate); });
}

bool AccountService::requestNewPhoneCode(ResendCodeDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "requestNewPhoneCode", Q_ARG(ResendCodeDelegate, delegate));
}

bool AccountService::requestNewAccountWithLogin(QString login, QString password,
                                                NewAccountWithLoginResultDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "requestNewAccountWithLogin", Q_ARG(QString, login),
                                 Q_ARG(QString, password), Q_ARG(NewAccountWithLoginResultDelegate, delegate));
}

bool AccountService::changeAccountPassword(QString currentPassword, QString newPassword,
                                           ChangePasswordDelegate delegate)
{
    return CoreCalls::queueToManager(accounts(), [currentPassword, newPassword, delegate](Accounts& manager) {
        manager.changeLoginPassword(currentPassword, newPassword, delegate);
    });
}

bool AccountService::verifyCaptchaCode(QString captchaCode, CaptchaVerificationResultDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "verifyCaptchaCode", Q_ARG(QString, captchaCode),
                                 Q_ARG(CaptchaVerificationResultDelegate, delegate));
}

bool AccountService::requestNewCaptcha(ResendCaptchaDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "requestNewCaptcha", Q_ARG(ResendCaptchaDelegate, delegate));
}

bool AccountService::requestNewAccountWithEmail(QString emailAddress, NewAccountWithEmailResultDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "requestNewAccountWithEmail", Q_ARG(QString, emailAddress),
                                 Q_ARG(NewAccountWithEmailResultDelegate, delegate));
}

bool AccountService::verifyConfirmationEmailCode(QString confirmationCode,
                                                 EmailCodeVerificationResultDelegateV2 delegate)
{
    return CoreCalls::queueToManager(accounts(), [confirmationCode, delegate](Accounts& manager) {
        manager.verifyConfirmationEmailCodeV2(confirmationCode, delegate);
    });
}

bool AccountService::requestNewEmailCode(ResendCodeDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "requestNewEmailCode", Q_ARG(ResendCodeDelegate, delegate));
}

bool AccountService::disconnectFromServer(DisconnectFromServerResultDelegate delegate)
{
    return CoreCalls::invokeSlot(accounts(), "disconnectFromServer",
                                 Q_ARG(DisconnectFromServerResultDelegate, delegate));
}

bool AccountService::simulateCertificateExpired()
{
    return CoreCalls::queueToManager(accounts(),
                                     [](Accounts& manager) { manager.simulateDisconnectAndCertificateExpired(); });
}

// Account state.

void AccountService::scheduleAccountStateUpdate()
{
    // Queued even when the caller is on this thread, so the update runs after the caller has
    // returned to the event loop. With this as the context object, a pending update is discarded
    // if the service is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { updateAccountState(); }, Qt::QueuedConnection);
}

void AccountService::updateAccountState()
{
    // The state makes a round trip: the lambda reads it from the manager, and the delegate brings
    // the value back to setAccountState(). The bool is dropped, so if the call cannot be queued,
    // accountState_ keeps its old value and nothing is emitted.
    const Delegate<void(CoreApi::AccountStateResult)> deliver(
        this, [this](CoreApi::AccountStateResult state) { setAccountState(state); });
    CoreCalls::queueToManager(accounts(), [deliver](Accounts& manager) { deliver(manager.currentAccountState()); });
}

void AccountService::setAccountState(CoreApi::AccountStateResult state)
{
    qCDebug(lcAccountService) << objectName() << Q_FUNC_INFO << accountStateName(state);
    // Stored before the signal, so a directly connected slot that reads the state sees the new
    // one. There is no comparison with the old state: listeners must accept the same state twice,
    // for example from a requested update and a notification.
    accountState_ = state;
    emit accountStateChanged(state);
}

// Idleness.

void AccountService::onUserLastActionTimeChanged(qint64)
{
    // The time passed in is ignored; the call itself counts as activity. Of several actions in a
    // row, only the first after an idle spell emits the signal.
    if (userIdle_) {
        userIdle_ = false;
        emit userIdleChanged(false);
    }
    // Done on every action, idle or not, so that the wait is counted from the latest one.
    idleTimer_->start();
}

void AccountService::onUserIdleTimerFire()
{
    // The user may be idle already through setUserIdle(true) while the timer was still running;
    // the check keeps the signal to real changes.
    if (!userIdle_) {
        userIdle_ = true;
        emit userIdleChanged(true);
    }
}

void AccountService::onUserFocusLost()
{
    if (!userIdle_) {
        userIdle_ = true;
        emit userIdleChanged(true);
    }
    // Losing focus makes the user idle at once, so there is nothing left to wait for. The next
    // reported action starts the timer again.
    idleTimer_->stop();
}

void AccountService::setUserIdle(bool idle)
{
    // Only the flag changes here and the timer is left alone. After setUserIdle(false), idleness
    // returns by itself only if a countdown is already running or a new action starts one.
    if (idle == userIdle_)
        return;
    userIdle_ = idle;
    emit userIdleChanged(idle);
}

// Two-factor authentication.

bool AccountService::requestNewTwoFAKey()
{
    // The key is announced on this service's thread, and only while it
    // exists; the link is dropped.
    const Delegate<void(QString)> announce(this, [this](const QString& secret) { emit newTwoFAKey(secret); });
    // Nothing is stored here: whoever receives the key must hand it back to enableTwoFA() together
    // with a code.
    return CoreCalls::queueToManager(accounts(), [announce](Accounts& manager) {
        announce(manager.generateTwoFAKey().secretKey);
    });
}

// The key must not be empty, because switchTwoFA() takes an empty key as a request to switch off.
bool AccountService::enableTwoFA(QString key, QString code)
{
    return switchTwoFA(key, code);
}

bool AccountService::disableTwoFA(QString code)
{
    return switchTwoFA(QString(), code);
}

bool AccountService::switchTwoFA(QString key, QString code)
{
    const SetAccount2FAKeyDelegate delegate(
        this, [this](CoreApi::Set2FAKeyResult result) { onSetAccountTwoFAResult(result); });
    // The single code proves either the new key or the old one, depending on the direction.
    // Enabling with key K and code 123456 sends K, 123456 and an empty old code; disabling with
    // 123456 sends an empty key, an empty new code and 123456.
    const bool enabling = !key.isEmpty();
    const QString verificationCode = enabling ? code : QString();
    const QString oldKeyVerificationCode = enabling ? QString() : code;
    return CoreCalls::queueToManager(
        accounts(), [key, verificationCode, oldKeyVerificationCode, delegate](Accounts& manager) {
            manager.setAccount2FAKey(key, verificationCode, oldKeyVerificationCode, delegate);
        });
}

void AccountService::onSetAccountTwoFAResult(CoreApi::Set2FAKeyResult result)
{
    switch (result) {
    case CoreApi::Set2FAKeyResult::Ok:
        // Ok does not tell whether the key was set or removed, so the core is asked and
        // twoFAEnabled carries the answer.
        updateTwoFAEnabled();
        break;
    // Only one code was sent in either direction, so both mismatches mean that this code was
    // wrong. Errors of disabling also go out through enableTwoFAError.
    case CoreApi::Set2FAKeyResult::NewKeyVerificationCodeNotMatch:
    case CoreApi::Set2FAKeyResult::OldKeyVerificationCodeNotMatch:
        emit enableTwoFAError(tr("Invalid code. Try again."));
        break;
    default:
        emit enableTwoFAError(tr("Internal error."));
        break;
    }
}

bool AccountService::updateTwoFAEnabled()
{
    const TwoFAEnabledDelegate delegate(this, [this](CoreApi::TwoFAEnabledResult result) {
        if (result == CoreApi::TwoFAEnabledResult::Error)
            qCWarning(lcAccountService) << objectName() << "updateTwoFAEnabled: the query failed, read as off";
        // Only Enabled gives true. Listeners get false for a failed query as well, and just the
        // warning in the log tells the two apart.
        emit twoFAEnabled(result == CoreApi::TwoFAEnabledResult::Enabled);
    });
    return CoreCalls::queueToManager(accounts(),
                                     [delegate](Accounts& manager) { manager.requestTwoFAEnabled(delegate); });
}

bool AccountService::submitTwoFACode(QString code)
{
    const TwoFAValidationCodeCheckDelegate delegate(this, [this](CoreApi::TwoFAValidationCodeCheckResult result) {
        // The cases are bare numbers, so renumbering the enum would change the messages without a
        // compile error. A value not listed, such as 2, ends as an unknown error.
        switch (int(result)) {
        case 0:
            emit twoFACodeAccepted();
            break;
        case 1:
            emit twoFACodeError(tr("Invalid code. Try again."));
            break;
        case 3:
            emit twoFACodeError(tr("Network error."));
            break;
        default:
            emit twoFACodeError(tr("Unknown error."));
            break;
        }
    });
    return CoreCalls::queueToManager(
        accounts(), [code, delegate](Accounts& manager) { manager.submit2FAValidationCode(code, delegate); });
}

// Lifecycle.

void AccountService::start()
{
    // The core may have been restarted without a stop here.
    disconnectCore();
    // Without a manager the connections are skipped silently, so start() has to run once the core
    // can hand out its managers. The current state is not read here; only later changes arrive,
    // and updateAccountState() fetches the present one.
    if (const auto manager = accounts()) {
        coreConnections_ << connect(manager.get(), &Accounts::callbackCurrentAccountStateChanged, this,
                                    &AccountService::setAccountState);
        coreConnections_ << connect(manager.get(), &Accounts::callbackCertificatesUpdated, this,
                                    &AccountService::certificatesUpdated);
    }
    if (const auto serviceInfo = coreService_ ? coreService_->serviceInfoManager() : nullptr) {
        coreConnections_ << connect(serviceInfo.get(), &CoreApi::ServiceInfoGeneratedInterface::callbackDeviceDeletedByUser,
                                    this, &AccountService::deviceDeletedByUser);
    }
}

void AccountService::stop()
{
    disconnectCore();
    // Keeps a running countdown from marking the user idle after the stop. The idle flag and the
    // last account state keep their values.
    idleTimer_->stop();
}

// The connections are kept rather than looked up again: a stopped core hands
// out no managers, yet their signals must not reach this service any more.
void AccountService::disconnectCore()
{
    for (const QMetaObject::Connection& connection : qAsConst(coreConnections_))
        disconnect(connection);
    // Emptying the list makes a repeated call harmless, as when start() follows stop() or the
    // destructor runs after it.
    coreConnections_.clear();
}
