/*
 * Runs the registration flow as guarded requests to the account service. Apart from the two-factor
 * code and the profile, steps go through runStep, which takes the busy flag; the matching answer
 * handler emits a signal or raises a text and then releases the flag. That a sign-in is complete
 * is told by the account state, which onAccountStateChanged turns into signals, not by the answer
 * itself. activate() prepares the container and replays the current account state. The countdown
 * in setNewCodeTimeout decides when requestNewCode may send.
 */
#include "services/registrationservice.h"

#include "core/utils/qtsingleshottimer.h"
#include "services/accountservice.h"
#include "services/containerservice.h"
#include "services/icontactservice.h"

#include <QLoggingCategory>

#include <initializer_list>

Q_LOGGING_CATEGORY(lcRegistrationService, "app.registrationService")

namespace {

// The name of an enum value by its position, or Qt's form for a value
// outside the list.
template <typename Enum>
QString enumValueName(Enum value, std::initializer_list<const char*> names, const char* typeName)
{
    // The numeric value is the index into names, so each list below has to follow its enum's order
    // from zero. With the eight sign-in names, 2 gives "WrongPassword" and 8 gives
    // "::CoreApi::SignInResult(<Invalid>)". An enumerator inserted in the middle without its name
    // here would shift the log texts after it.
    const int index = int(value);
    if (index >= 0 && index < int(names.size()))
        return QString::fromLatin1(names.begin()[index]);
    return QStringLiteral("%1(<Invalid>)").arg(QLatin1String(typeName));
}

QString signInResultName(CoreApi::SignInResult r)
{
    return enumValueName(r,
                         {"Ok", "WrongLogin", "WrongPassword", "CertNotFound", "UnknownError", "NetworkError",
                          "TwoFAValidationCodeNeed", "TwoFAValidationCodeWrong"},
                         "::CoreApi::SignInResult");
}

QString newAccountResultName(CoreApi::NewAccountResult r)
{
    return enumValueName(r, {"Ok", "InvalidFormatError", "UnknownError", "NetworkError"},
                         "::CoreApi::NewAccountResult");
}

QString codeVerificationResultName(CoreApi::CodeVerificationResult r)
{
    return enumValueName(r,
                         {"Ok", "WrongCode", "TimeoutExpired", "TimeoutSessionExpired", "UnknownError",
                          "NetworkError", "CodeOkTwoFAValidationCodeNeed"},
                         "::CoreApi::CodeVerificationResult");
}

QString checkLoginResultName(CoreApi::CheckLoginResult r)
{
    return enumValueName(r, {"Free", "InvalidFormat", "Taken", "TooOftenError", "UnknownError", "NetworkError"},
                         "::CoreApi::CheckLoginResult");
}

QString containerCreationResultName(CoreApi::ContainerCreationResult r)
{
    return enumValueName(r, {"Ok", "IncorrectPassword", "NotEnoughtSpace", "AlreadyExist", "UnknownError"},
                         "::CoreApi::ContainerCreationResult");
}

QString openContainerResultName(CoreApi::OpenContainerResult r)
{
    return enumValueName(r, {"Ok", "OpeningInProgress", "AlreadyOpened", "WrongPass", "UnknownError"},
                         "::CoreApi::OpenContainerResult");
}

// Only the last two digits of a phone number reach the log.
QString maskedPhoneNumber(const QString& number)
{
    // One or two characters would be shown whole by the rule below, so they are masked entirely;
    // an empty number stays empty.
    if (number.size() <= 2)
        return QString(number.size(), QLatin1Char('*'));
    // "12345" becomes "***45": the length is kept.
    return QString(number.size() - 2, QLatin1Char('*')) + number.right(2);
}

}  // namespace

// Uses the Qt timer for the countdown; all other set-up is in the constructor below.
RegistrationService::RegistrationService(AccountService* accountService, ContainerService* containerService,
                                         IContactService* contactService, QObject* parent)
    : RegistrationService(accountService, containerService, contactService, QtSingleShotTimer::factory(), parent)
{
}

RegistrationService::RegistrationService(AccountService* accountService, ContainerService* containerService,
                                         IContactService* contactService, SingleShotTimer::Factory timerFactory,
                                         QObject* parent)
    : IClientService(parent)
    , accountService_(accountService)
    , containerService_(containerService)
    , contactService_(contactService)
    , timerFactory_(std::move(timerFactory))
{
    setObjectName(QStringLiteral("RegistrationService"));
    // Either service may be null: its signals are then not connected, and the steps that need it
    // return early.
    if (accountService_) {
        // Two-factor errors come in as a signal, not as the answer of a step, and are shown as
        // they are.
        connect(accountService_, &AccountService::twoFACodeError, this, &RegistrationService::raiseError);
        connect(accountService_, &AccountService::accountStateChanged, this,
                &RegistrationService::onAccountStateChanged);
    }
    // The container may also be opened by something other than this service, and this signal makes
    // it ready in that case too.
    if (containerService_)
        connect(containerService_, &ContainerService::containerOpened, this, &RegistrationService::setContainerReady);
}

RegistrationService::~RegistrationService() = default;

void RegistrationService::start() {}

// Ends the countdown by destroying its timer. The remaining seconds keep their last value, and the
// next change of that value makes a new timer.
void RegistrationService::stop()
{
    codeTimer_.reset();
}

void RegistrationService::raiseError(QString text)
{
    emit errorOccurred(QVariantMap{{QStringLiteral("text"), text}});
}

// An unchanged value means that a step and its answer are out of pair. That is logged, but the
// value is still stored and announced.
void RegistrationService::setBusy(bool busy)
{
    if (busy == busy_)
        qCCritical(lcRegistrationService) << objectName() << Q_FUNC_INFO << "Incoherent busy change!";
    busy_ = busy;
    emit busyChanged(busy);
}

// One text for both cases of no connection: a request that could not be sent and an answer of
// NetworkError.
QString RegistrationService::networkText()
{
    return tr("Unable to connect to the server. Please try again.");
}

// Stands in for the answer handler when no answer will come, so it has to release the busy flag
// that runStep took.
void RegistrationService::notSent()
{
    raiseError(networkText());
    setBusy(false);
}

// Container preparation.

void RegistrationService::activate()
{
    if (!containerService_ || !accountService_)
        return;
    // The state is a set of flags, so created and opened are tested separately.
    const int state = containerService_->containerState();
    if (!(state & ContainerService::ContainerCreated)) {
        // A container deleted since is made anew.
        if (containerReady_) {
            containerReady_ = false;
            emit containerReadyChanged();
        }
        // Readiness then comes through a chain of answers: onContainerCreated opens the container
        // and handleOpenContainerResult sets it ready. The account state is not looked at on this
        // path.
        createContainer(ContainerService::defaultPassword());
        return;
    }
    // A container that exists but is closed is not opened here; containerReady then waits for the
    // containerOpened signal.
    if (state & ContainerService::ContainerOpened)
        setContainerReady();
    // Handles the present state like a change, so an account that is already Ready emits
    // authorizationCompleted on activation without waiting for a new state.
    onAccountStateChanged(accountService_->accountState());
}

// Expects a container service; activate() has checked it before the chain of creating and opening
// begins.
void RegistrationService::createContainer(const QString& password)
{
    containerService_->createContainer(
        password,
        CreationResultDelegate(this, [this](CoreApi::ContainerCreationResult r) { onContainerCreated(r); }),
        CreationProgressDelegate(this, [](int progress) {
            qCDebug(lcRegistrationService) << "RegistrationService" << "handleContainerCreationProgress" << progress;
        }));
}

void RegistrationService::onContainerCreated(CoreApi::ContainerCreationResult result)
{
    if (result == CoreApi::ContainerCreationResult::Ok) {
        // This has to be the password that activate() created the container with, or the opening
        // would fail.
        openContainer(ContainerService::defaultPassword());
        return;
    }
    // A failed creation goes to the log only: no user text is raised and containerReady stays
    // false.
    qCCritical(lcRegistrationService) << objectName() << "onContainerCreated" << containerCreationResultName(result);
}

void RegistrationService::openContainer(const QString& password)
{
    // The log tells only whether a password was given, not the password.
    qCDebug(lcRegistrationService) << objectName() << "openContainer" << "password given:" << !password.isEmpty();
    containerService_->openContainer(
        password, OpenResultDelegate(this, [this](CoreApi::OpenContainerResult r) { handleOpenContainerResult(r); }));
}

void RegistrationService::handleOpenContainerResult(CoreApi::OpenContainerResult result)
{
    // AlreadyOpened counts as success, because what matters here is that the container is open,
    // not who opened it.
    if (result == CoreApi::OpenContainerResult::Ok || result == CoreApi::OpenContainerResult::AlreadyOpened) {
        qCDebug(lcRegistrationService) << objectName() << "handleOpenContainerResult" << openContainerResultName(result);
        setContainerReady();
    } else
        qCCritical(lcRegistrationService) << objectName() << "handleOpenContainerResult"
                                          << openContainerResultName(result);
}

// Called on each change of the account state and from activate(). States other than these two emit
// nothing.
void RegistrationService::onAccountStateChanged(CoreApi::AccountStateResult state)
{
    if (state == CoreApi::AccountStateResult::Ready)
        emit authorizationCompleted();
    else if (state == CoreApi::AccountStateResult::NeedSetUserName)
        emit profileSetupRequired();
}

// Steps.

bool RegistrationService::runStep(const std::function<bool(AccountService&)>& send)
{
    // A step during another one is dropped without a text, and the caller sees only false.
    if (busy_ || !accountService_)
        return false;
    // Busy is set before sending, so that an answer handler finds the flag taken when it releases
    // it.
    setBusy(true);
    // True means only that the request went out. The flag stays taken until the answer handler
    // calls setBusy(false), so a new step needs a handler that does so on every path.
    if (send(*accountService_))
        return true;
    notSent();
    return false;
}

// Shared by the phone and the email code, whose answers are treated alike; the sign-in type is
// ignored.
PhoneCodeVerificationResultDelegate RegistrationService::codeVerificationDelegate()
{
    return PhoneCodeVerificationResultDelegate(this, [this](CoreApi::CodeVerificationResult r,
                                                            CoreApi::AccountSignInType) {
        handlePhoneCodeVerificationResult(r);
    });
}

void RegistrationService::signIn(QString username, QString password)
{
    if (!busy_)
        qCDebug(lcRegistrationService) << objectName() << Q_FUNC_INFO << username;
    // The outer lambda may capture by reference because runStep calls it before returning. The
    // delegate inside outlives this call and captures only this.
    runStep([&](AccountService& accounts) {
        return accounts.requestSignIn(
            username, password, SignInResultDelegate(this, [this](CoreApi::SignInResult r) { onSignInResult(r); }));
    });
}

void RegistrationService::signUp(QString username, QString password)
{
    runStep([&](AccountService& accounts) {
        return accounts.requestSignUp(username, password,
                                      NewAccountWithLoginWithoutCaptchaResultDelegate(
                                          this, [this](CoreApi::NewAccountResult r) { onSignUpResult(r); }));
    });
}

void RegistrationService::submitPhoneNumber(QString phoneNumber)
{
    if (!busy_)
        qCDebug(lcRegistrationService) << objectName() << Q_FUNC_INFO << maskedPhoneNumber(phoneNumber);
    runStep([&](AccountService& accounts) {
        // Stored inside the step, so a number submitted while busy does not replace the one in
        // progress.
        phoneNumber_ = phoneNumber;
        const bool sent = accounts.requestNewAccountWithPhone(
            phoneNumber, NewAccountWithPhoneResultDelegate(this, [this](CoreApi::NewAccountResult r, int seconds) {
                handleNewAccountWithPhoneResult(r, seconds);
            }));
        // A new number voids an earlier accepted code, even when the request could not be sent.
        setAuthCodeAccepted(false);
        return sent;
    });
}

void RegistrationService::submitPhoneCode(QString authCode)
{
    runStep([&](AccountService& accounts) {
        return accounts.verifyConfirmationPhoneCode(authCode, codeVerificationDelegate());
    });
}

void RegistrationService::submitEmail(QString email)
{
    runStep([&](AccountService& accounts) {
        email_ = email;
        const bool sent = accounts.requestNewAccountWithEmail(
            email, NewAccountWithEmailResultDelegate(this, [this](CoreApi::NewAccountResult r, int seconds) {
                handleNewAccountWithEmailResult(r, seconds);
            }));
        // As for the phone number, an acceptance that belonged to an earlier address must not
        // carry over.
        setAuthCodeAccepted(false);
        return sent;
    });
}

void RegistrationService::submitEmailCode(QString code)
{
    runStep([&](AccountService& accounts) {
        return accounts.verifyConfirmationEmailCode(code, codeVerificationDelegate());
    });
}

// Works outside the busy rule: it neither checks nor takes the flag, and only a failed send is
// reported here. Later errors come through twoFACodeError.
void RegistrationService::submitTwoFACode(QString code)
{
    if (accountService_ && !accountService_->submitTwoFACode(code))
        raiseError(networkText());
}

void RegistrationService::checkUsername(QString login)
{
    // The check takes the busy flag like any other step, so a sign-up is refused until its answer
    // is in.
    runStep([&](AccountService& accounts) {
        return accounts.checkUsername(
            login, CheckLoginResultDelegate(this, [this](CoreApi::CheckLoginResult r) { onCheckUsernameResult(r); }));
    });
}

bool RegistrationService::requestNewPhoneCode()
{
    return requestNewCode(true);
}

bool RegistrationService::requestNewEmailCode()
{
    return requestNewCode(false);
}

// Two gates apply: the countdown must have reached zero, and no other step may be running. True
// means sent; the outcome goes to onNewCodeResult.
bool RegistrationService::requestNewCode(bool phone)
{
    // This starts out false, so no new code can be asked for before a first countdown has run
    // down.
    if (!canRequestNewCode_)
        return false;
    const ResendCodeDelegate delegate(this,
                                      [this](CoreApi::OpResult r, int seconds) { onNewCodeResult(r, seconds); });
    return runStep([&](AccountService& accounts) {
        return phone ? accounts.requestNewPhoneCode(delegate) : accounts.requestNewEmailCode(delegate);
    });
}

void RegistrationService::submitProfile(QString displayName, QUrl avatarUrl)
{
    // Refused while a step runs, but does not take the busy flag itself, which is why
    // onSelfContactProfileUpdated does not release it.
    if (busy_ || !contactService_)
        return;
    qCDebug(lcRegistrationService) << objectName() << Q_FUNC_INFO << displayName << avatarUrl;
    contactService_->updateSelfContactProfile(
        QVariantMap{{QStringLiteral("displayName"), displayName}, {QStringLiteral("avatarUrl"), avatarUrl}},
        ContactBoolDelegate(this, [this](bool updated) { onSelfContactProfileUpdated(updated); }));
}

// Answers.

void RegistrationService::onSignInResult(CoreApi::SignInResult result)
{
    using R = CoreApi::SignInResult;
    switch (result) {
    // Nothing to announce: the next page follows from the account state through
    // onAccountStateChanged.
    case R::Ok:
        break;
    case R::WrongLogin:
        raiseError(tr("Invalid login"));
        break;
    case R::WrongPassword:
        raiseError(tr("Wrong password. Try again."));
        break;
    case R::CertNotFound:
        raiseError(tr("Certificate error"));
        break;
    case R::UnknownError:
        raiseError(tr("Unknown error"));
        break;
    case R::NetworkError:
        raiseError(networkText());
        break;
    // Not an error but a further step, so the screen is told to ask for the code.
    case R::TwoFAValidationCodeNeed:
        emit twoFARequested();
        break;
    case R::TwoFAValidationCodeWrong:
        raiseError(tr("Invalid code"));
        break;
    // Reached only by a value outside the enumerators above. It is logged, and busy is still
    // released below.
    default:
        qCCritical(lcRegistrationService) << objectName() << "onSignInResult" << signInResultName(result);
        break;
    }
    setBusy(false);
}

// Shared by login, phone and email sign-up, which differ only in the text for a wrong format. Ok
// raises nothing, so handlers may call this without checking the result first.
void RegistrationService::raiseNewAccountFailure(CoreApi::NewAccountResult result, const QString& formatText)
{
    using R = CoreApi::NewAccountResult;
    switch (result) {
    case R::Ok:
        break;
    case R::InvalidFormatError:
        raiseError(formatText);
        break;
    case R::UnknownError:
        raiseError(tr("Unknown error"));
        break;
    case R::NetworkError:
        raiseError(networkText());
        break;
    }
}

void RegistrationService::onSignUpResult(CoreApi::NewAccountResult result)
{
    raiseNewAccountFailure(result, tr("Wrong login format"));
    setBusy(false);
}

void RegistrationService::handleNewAccountWithPhoneResult(CoreApi::NewAccountResult result, int seconds)
{
    qCDebug(lcRegistrationService) << objectName() << "handleNewAccountWithPhoneResult" << newAccountResultName(result)
                                   << seconds;
    if (result == CoreApi::NewAccountResult::Ok) {
        // The countdown is set before the signal, so a page opened by it already reads the right
        // number of seconds.
        setNewCodeTimeout(seconds);
        emit phoneAuthCodeRequested();
    }
    raiseNewAccountFailure(result, tr("Invalid phone number format"));
    setBusy(false);
}

void RegistrationService::handleNewAccountWithEmailResult(CoreApi::NewAccountResult result, int seconds)
{
    if (result == CoreApi::NewAccountResult::Ok)
        emit emailAuthCodeRequested();
    raiseNewAccountFailure(result, tr("Wrong email format"));
    setNewCodeTimeout(seconds);
    setBusy(false);
}

// Also receives the answers for email codes, since submitEmailCode uses the same delegate.
void RegistrationService::handlePhoneCodeVerificationResult(CoreApi::CodeVerificationResult result)
{
    qCDebug(lcRegistrationService) << objectName() << "handlePhoneCodeVerificationResult"
                                   << codeVerificationResultName(result);
    using R = CoreApi::CodeVerificationResult;
    switch (result) {
    case R::Ok:
        // Success is a property rather than a flow signal; it holds until another number or email
        // is submitted.
        setAuthCodeAccepted(true);
        break;
    case R::WrongCode:
        raiseError(tr("Invalid verification code"));
        break;
    case R::TimeoutExpired:
        raiseError(tr("The code is expired, please request a new one"));
        break;
    case R::TimeoutSessionExpired:
    case R::UnknownError:
        raiseError(tr("Unknown error"));
        break;
    case R::NetworkError:
        raiseError(networkText());
        break;
    // The code was right but does not suffice, so authCodeAccepted stays unset and the two-factor
    // page is asked for.
    case R::CodeOkTwoFAValidationCodeNeed:
        emit twoFARequested();
        break;
    }
    setBusy(false);
}

void RegistrationService::onCheckUsernameResult(CoreApi::CheckLoginResult result)
{
    qCDebug(lcRegistrationService) << objectName() << "onCheckUsernameResult" << checkLoginResultName(result);
    using R = CoreApi::CheckLoginResult;
    switch (result) {
    // Free and taken are both regular outcomes with their own signals; only a check that gave no
    // verdict raises a text.
    case R::Free:
        emit loginFree();
        break;
    case R::InvalidFormat:
        raiseError(tr("Invalid format"));
        break;
    case R::Taken:
        emit loginTaken();
        break;
    case R::TooOftenError:
        raiseError(tr("To many requests"));
        break;
    case R::UnknownError:
        raiseError(tr("Unknown error"));
        break;
    case R::NetworkError:
        raiseError(networkText());
        break;
    }
    setBusy(false);
}

void RegistrationService::onNewCodeResult(CoreApi::OpResult result, int seconds)
{
    // A new countdown above zero turns canRequestNewCode off again until it ends. After a failure
    // the countdown stays at zero, so the user may try again at once.
    if (result == CoreApi::OpResult::Ok)
        setNewCodeTimeout(seconds);
    else
        raiseError(tr("Unknown error"));
    setBusy(false);
}

void RegistrationService::onSelfContactProfileUpdated(bool updated)
{
    qCDebug(lcRegistrationService) << objectName() << "onSelfContactProfileUpdated" << updated;
    // Only a successful update goes on; a failure is logged and raises no user text.
    if (updated)
        onRegistrationComplete();
    else
        qCCritical(lcRegistrationService) << objectName() << "onSelfContactProfileUpdated"
                                          << "Unable to update self contact name";
}

void RegistrationService::onRegistrationComplete()
{
    qCDebug(lcRegistrationService) << objectName() << Q_FUNC_INFO;
}

// State.

void RegistrationService::setNewCodeTimeout(int seconds)
{
    // The value starts at -1, so a first timeout of 0 still gets past this check and allows a new
    // code at once. Setting the value already shown does not restart the running second.
    if (seconds == newCodeTimeout_)
        return;
    newCodeTimeout_ = seconds;
    // Sent before canRequestNewCode is updated: a listener that gets 0 here still reads the old
    // permission and has to wait for canRequestNewCodeChanged.
    emit newCodeTimeoutChanged(seconds);
    // Made on first use and then kept. Each tick calls this method with one less, so a timeout of
    // 3 passes through 2 and 1 to 0 in three ticks.
    if (!codeTimer_)
        codeTimer_ = timerFactory_(1000, [this] { setNewCodeTimeout(newCodeTimeout_ - 1); });
    const bool canRequest = seconds == 0;
    if (canRequest != canRequestNewCode_) {
        canRequestNewCode_ = canRequest;
        emit canRequestNewCodeChanged();
    }
    // The timer fires once per start, so every tick has to start it again here; at zero it is
    // stopped and the chain ends.
    if (seconds > 0)
        codeTimer_->start();
    else
        codeTimer_->stop();
}

void RegistrationService::setContainerReady()
{
    // Opening may be reported twice, by the answer and by the containerOpened signal; only the
    // first report is announced. Only activate() takes readiness back.
    if (containerReady_)
        return;
    containerReady_ = true;
    emit containerReadyChanged();
}

void RegistrationService::setAuthCodeAccepted(bool accepted)
{
    // Submitting a number or email resets this each time, and the check keeps those resets silent
    // when nothing had been accepted.
    if (accepted == authCodeAccepted_)
        return;
    authCodeAccepted_ = accepted;
    emit authCodeAcceptedChanged(accepted);
}
