/*
 * Turns account requests from the UI into calls on the accounts model and hands the results back
 * to the delegates that came with them. A request first checks the credential format where it
 * takes a credential, and signing in or registering also prepares a hidden contact for the user.
 * Then the model's result signal is connected, the delegate is stored in the proxy of that request
 * kind, and only after that is the model called. The controller also follows two pieces of session
 * state: going online answers the sign-in delegate and starts the own-name work, and a pending
 * repeat authorization overrides the model's account state. doInitialize makes the connections
 * that feed this state, while two stored flags carry unfinished name work over to a later online
 * transition.
 */
#include "core/controllers/uifacing/accountscontroller.h"

#include "core/api/messages/records/messagerecordutils.h"
#include "core/components/dependentcomponents.h"
#include "core/components/postfunc.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/datamodels/credential.h"
#include "core/datamodels/deviceidentity.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/accountsmodelinterface.h"
#include "core/models/accountsmodellog.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/devicemodelinterface.h"
#include "core/models/serviceinfomodelinterface.h"
#include "core/storages/localsettingsstorage.h"
#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcAccountsController, "c.accnt.cn")

const char kAccountsControllerSection[] = "AccountsController";
// Set when a self contact is prepared and cleared once the own contact has been fetched
// successfully. While it is set, going online fetches the contact before the name is looked at.
const char kAccountsControllerNeedUpdateSelfTag[] = "__NeedUpdateSelfTag";
// Set together with the tag above, but cleared on its own: either the own contact turns out to
// have a name, or the first credential has been written as its name.
const char kAccountsControllerNeedCheckPublish[] = "__NeedCheckPublishMyDataWithCredentialAsName";

// These numbers go into Credential::type in prepareSelfContact and from there to the contacts
// model, so they have to agree with the numbering used there.
constexpr int kAccountsControllerLoginCredential = 0;
constexpr int kAccountsControllerPhoneCredential = 1;
constexpr int kAccountsControllerEmailCredential = 2;

// The once-flag keys of the request kinds.
enum AccountsControllerRequestKind : int {
    // Each kind stands for one result signal and its proxy. Two requests sharing a value would
    // share one once-flag, and the second one's signal would stay unconnected.
    SignInKind = 1,
    CheckLoginKind,
    RenewKeyPairsKind,
    NewAccountWithPhoneKind,
    NewAccountWithLoginKind,
    NewAccountWithEmailKind,
    NewAccountWithoutCaptchaKind,
    CaptchaVerificationKind,
    PhoneCodeVerificationKind,
    EmailCodeVerificationKind,
    DisconnectKind,
    NewCaptchaKind,
    NewPhoneCodeKind,
    NewEmailCodeKind,
    ChangePasswordKind,
    Set2FAKeyKind,
    Submit2FACodeKind,
    TwoFAEnabledKind,
};

// Wraps a captcha from the model for delegates that take an optional. The result is engaged even
// for an empty array, so a receiver has to test the bytes as well. A disengaged optional comes
// only from requests that fail before reaching the model.
utility::optional<QByteArray> accountsControllerEngaged(const QByteArray& captcha)
{
    return utility::optional<QByteArray>(captcha);
}

}  // namespace

namespace CoreApi {

using Model = AccountsModelInterface;

// The settings storage is passed by copy to the KeyValueSectionProxy base and moved into its
// member afterwards. Bases are constructed before members, so the base still sees a filled
// pointer. No dependency is checked or connected here; that waits for doInitialize.
AccountsController::AccountsController(const std::shared_ptr<QThread>& thread,
                                       std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                                       std::shared_ptr<LocalSettingsStorage> settingsStorage,
                                       std::shared_ptr<AccountModelInternalInterface> accountInternals,
                                       std::shared_ptr<ContactsModelInterface> contactsModel,
                                       std::shared_ptr<AccountsModelInterface> accountsModel,
                                       std::shared_ptr<DeviceModelInterface> devicesModel,
                                       std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel)
    : AccountsGeneratedInterface(true)
    , KeyValueSectionProxy(settingsStorage, QString::fromLatin1(kAccountsControllerSection))
    , settingsStorage_(std::move(settingsStorage))
    , stateDispatcher_(std::move(stateDispatcher))
    , accountInternals_(std::move(accountInternals))
    , contactsModel_(std::move(contactsModel))
    , accountsModel_(std::move(accountsModel))
    , devicesModel_(std::move(devicesModel))
    , serviceInfoModel_(std::move(serviceInfoModel))
    , onLoginedProxy_(new SignInProxy(this))
    , signInProxy_(new SignInProxy(this))
    , checkLoginProxy_(new DelegateProxy<CheckLoginResult>(this))
    , renewKeyPairsProxy_(new DelegateProxy<RenewKeyPairsResult>(this))
    , newAccountWithPhoneProxy_(new DelegateProxy<NewAccountResult, int>(this))
    , newAccountWithLoginProxy_(new DelegateProxy<NewAccountResult, const utility::optional<QByteArray>&, int>(this))
    , newAccountWithEmailProxy_(new DelegateProxy<NewAccountResult, int>(this))
    , newAccountWithoutCaptchaProxy_(new DelegateProxy<NewAccountResult>(this))
    , captchaVerificationProxy_(
          new DelegateProxy<CodeVerificationResult, const utility::optional<QByteArray>&, int>(this))
    , phoneCodeVerificationProxy_(new CodeVerificationProxy(this))
    , emailCodeVerificationProxy_(new CodeVerificationProxy(this))
    , disconnectProxy_(new DelegateProxy<OpResult>(this))
    , newCaptchaProxy_(new DelegateProxy<OpResult, const utility::optional<QByteArray>&, int>(this))
    , newPhoneCodeProxy_(new DelegateProxy<OpResult, int>(this))
    , newEmailCodeProxy_(new DelegateProxy<OpResult, int>(this))
    , changePasswordProxy_(new DelegateProxy<ChangeLoginPasswordResult>(this))
    , set2FAKeyProxy_(new DelegateProxy<Set2FAKeyResult>(this))
    , submit2FACodeProxy_(new DelegateProxy<TwoFAValidationCodeCheckResult>(this))
    , twoFAEnabledProxy_(new DelegateProxy<TwoFAEnabledResult>(this))
{
    // Done after the proxies have been created, since moveToThread takes an object's existing
    // children along. Qt needs the call to come from the thread the object currently lives in.
    // Without a thread the controller stays where it was constructed.
    if (thread)
        moveToThread(thread.get());
    // Queued connections copy their arguments through the meta type system and find a type by its
    // registered name. The text therefore has to match the spelling used in the signal and slot
    // signatures, including a leading "::" where there is one.
    qRegisterMetaType<AccountStateResult>("::CoreApi::AccountStateResult");
    qRegisterMetaType<ReauthorizeReason>("::CoreApi::ReauthorizeReason");
    qRegisterMetaType<KeysImportResult>("::CoreApi::KeysImportResult");
    qRegisterMetaType<SignInResultDelegate>("SignInResultDelegate");
    qRegisterMetaType<CheckLoginResultDelegate>("CheckLoginResultDelegate");
    qRegisterMetaType<RenewKeyPairsDelegate>("RenewKeyPairsDelegate");
    qRegisterMetaType<NewAccountWithPhoneResultDelegate>("NewAccountWithPhoneResultDelegate");
    qRegisterMetaType<NewAccountWithLoginResultDelegate>("NewAccountWithLoginResultDelegate");
    qRegisterMetaType<NewAccountWithEmailResultDelegate>("NewAccountWithEmailResultDelegate");
    qRegisterMetaType<NewAccountWithLoginWithoutCaptchaResultDelegate>(
        "NewAccountWithLoginWithoutCaptchaResultDelegate");
    qRegisterMetaType<CaptchaVerificationResultDelegate>("CaptchaVerificationResultDelegate");
    qRegisterMetaType<PhoneCodeVerificationResultDelegateV2>("PhoneCodeVerificationResultDelegateV2");
    qRegisterMetaType<EmailCodeVerificationResultDelegateV2>("EmailCodeVerificationResultDelegateV2");
    qRegisterMetaType<DisconnectFromServerResultDelegate>("DisconnectFromServerResultDelegate");
    qRegisterMetaType<ResendCaptchaDelegate>("ResendCaptchaDelegate");
    qRegisterMetaType<ResendCodeDelegate>("ResendCodeDelegate");
    qRegisterMetaType<ChangeLoginPasswordResultDelegate>("ChangeLoginPasswordResultDelegate");
    qRegisterMetaType<SetAccount2FAKeyDelegate>("SetAccount2FAKeyDelegate");
    qRegisterMetaType<TwoFAValidationCodeCheckDelegate>("TwoFAValidationCodeCheckDelegate");
    qRegisterMetaType<TwoFAEnabledDelegate>("TwoFAEnabledDelegate");
}

AccountsController::~AccountsController() = default;

// Checks all dependencies before making the first connection, so a false return leaves nothing
// half connected.
bool AccountsController::doInitialize()
{
    if (!dependentComponentsReady({stateDispatcher_.get(), settingsStorage_.get()}))
        return false;
    // The account internals are tested only for presence, unlike the other dependencies, which go
    // through dependentComponentsReady.
    if (!accountInternals_) {
        DCHECK(false) << "an instance of a dependent core component has not been created";
        return false;
    }
    if (!dependentComponentsReady(
            {contactsModel_.get(), accountsModel_.get(), devicesModel_.get(), serviceInfoModel_.get()}))
        return false;

    // Connected ahead of the handler below. Qt serves the receivers of a signal in connection
    // order, so on one thread listeners hear of the new certificates before the account state
    // changes.
    connections_ << connect(accountsModel_.get(), &Model::callbackCertificatesUpdated, this,
                            &AccountsController::callbackCertificatesUpdated, Qt::UniqueConnection);
    // New certificates end a pending repeat authorization. Both copies of the flag are cleared
    // before the signal goes out, so a listener that calls currentAccountState in response gets
    // the model's state and not NeedRepeatAuthorization. If nothing was pending, no state is
    // announced. Qt::UniqueConnection is not used because it does not work with lambdas.
    connections_ << connect(accountsModel_.get(), &Model::callbackCertificatesUpdated, this, [this] {
        if (!repeatAuthorization_)
            return;
        repeatAuthorization_ = false;
        accountInternals_->setRegRepeatAuthorization(false);
        emit callbackCurrentAccountStateChanged(accountsModel_->currentAccountState());
    });
    connections_ << connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                            &AccountsController::onStateChanged);
    connections_ << connect(accountsModel_.get(), &Model::callbackCurrentAccountStateChanged, this,
                            &AccountsController::callbackCurrentAccountStateChanged);
    connections_ << connect(serviceInfoModel_.get(), &ServiceInfoModelInterface::callbackNeedRepeatAuthorization,
                            this, &AccountsController::callbackNeedRepeatAuthorization);
    // Needed only while the own name is not yet marked as published. The contacts model is both
    // sender and context, and the direct connection runs the lambda in the emitting thread,
    // without touching the controller. The weak pointer keeps the connection from prolonging the
    // accounts model's life; a result that arrives after the model is gone is dropped.
    if (!accountInternals_->getAccountNamePublished()) {
        const std::weak_ptr<Model> model = accountsModel_;
        connections_ << connect(contactsModel_.get(), &ContactsModelInterface::callbackPublishContactResult,
                                contactsModel_.get(),
                                [model](PublishContactResult result) {
                                    const auto accounts = model.lock();
                                    if (accounts && result == PublishContactResult::Ok)
                                        accounts->onAccountNamePublished();
                                },
                                Qt::DirectConnection);
    }
    // Gives listeners a starting value, as the model may have reached its state before the
    // connections above existed.
    emit callbackCurrentAccountStateChanged(accountsModel_->currentAccountState());
    return AccountsGeneratedInterface::doInitialize();
}

// Drops the session state, so that a later initialisation does not begin with the online state or
// the repeat request of the previous one.
void AccountsController::doDeinitialize()
{
    online_.reset();
    repeatAuthorization_ = false;
    AccountsGeneratedInterface::doDeinitialize();
}

// The repeat flag is looked at before the model, so it wins over whatever state the model reports.
// Without a model the answer is NoAccountPresent.
AccountStateResult AccountsController::currentAccountState()
{
    if (repeatAuthorization_)
        return AccountStateResult::NeedRepeatAuthorization;
    return accountsModel_ ? accountsModel_->currentAccountState() : AccountStateResult::NoAccountPresent;
}

// Empty both when there is no model and when the model has no valid pending registration; callers
// cannot tell the two apart.
utility::optional<RegistrationSession> AccountsController::currentRegistrationSession()
{
    if (!accountsModel_)
        return {};
    const PendingRegistration pending = accountsModel_->pendingRegistration();
    if (!pending.valid)
        return {};
    return RegistrationSession{pending.credentialType, pending.credential, pending.codeValidMsecs};
}

TwoFAKeyData AccountsController::generateTwoFAKey()
{
    return accountsModel_ ? accountsModel_->generateTwoFAKey() : TwoFAKeyData();
}

QByteArray AccountsController::exportKeyPairsAndChatsHorizons(QString password)
{
    return accountsModel_ ? accountsModel_->exportKeyPairsAndChatsHorizons(password) : QByteArray();
}

// Without a model the import is not attempted and KeyDerivationFailed is returned, the same value
// for any data and password.
KeysImportResult AccountsController::importKeyPairsAndChatsHorizons(QByteArray importData, QString password)
{
    if (!accountsModel_)
        return KeysImportResult::KeyDerivationFailed;
    return accountsModel_->importKeyPairsAndChatsHorizons(importData, password);
}

// The common path of the requests. setup runs under the once-flag of the kind, so repeated
// requests do not stack up connections and deliver a result several times. The delegate is stored
// before call because the model may emit its result while the call is still running. call is
// executed before this method returns, which is why callers may let it capture their arguments by
// reference.
template <typename Proxy, typename DelegateType, typename Setup, typename Call>
void AccountsController::forward(int kind, Proxy* proxy, const DelegateType& delegate, Setup setup, Call call)
{
    callOnce(kind, setup);
    proxy->store(delegate);
    call();
}

// Shared by phone and email registration, which differ in credential type, kind, proxy, signal and
// model method. A badly formatted credential is answered before a contact is created. Both early
// failures reach the delegate directly with an interval of -1, without using the proxy, so a
// delegate stored by an earlier request stays untouched.
template <typename Signal, typename Operation>
void AccountsController::requestNewAccountWithCode(bool valid, int credentialType, const QString& credential, int kind,
                                                   DelegateProxy<NewAccountResult, int>* proxy,
                                                   const NewAccountWithPhoneResultDelegate& delegate, Signal signal,
                                                   Operation operation)
{
    if (!valid) {
        // callAndRelease is called on a copy because the delegate came in by const reference.
        NewAccountWithPhoneResultDelegate(delegate).callAndRelease(NewAccountResult::InvalidFormatError, -1);
        return;
    }
    const utility::optional<qint64> contactId = prepareSelfContact(credentialType, credential);
    if (!contactId) {
        NewAccountWithPhoneResultDelegate(delegate).callAndRelease(NewAccountResult::UnknownError, -1);
        return;
    }
    forwardTo(
        kind, proxy, delegate, signal,
        [&] { (accountsModel_.get()->*operation)(contactId.value(), credential, currentDevice()); });
}

// Connects the model's code result to onCodeVerified and not straight to the proxy, because the
// model reports a vCard while the delegate expects a sign-in type. With the direct connection, the
// contact update and the classification finish inside the model's emit.
template <typename Signal, typename Operation>
void AccountsController::verifyCode(const QString& code, int kind, CodeVerificationProxy* proxy,
                                    const PhoneCodeVerificationResultDelegateV2& delegate, Signal signal,
                                    Operation operation, bool phone)
{
    forward(
        kind, proxy, delegate,
        [this, proxy, signal, phone] {
            // The captures are by value because the connection outlives this request and also
            // serves later ones.
            connect(accountsModel_.get(), signal, accountsModel_.get(),
                    [this, proxy, phone](CodeVerificationResult result, QByteArray existentVCardData) {
                        onCodeVerified(result, existentVCardData, proxy, phone);
                    },
                    Qt::DirectConnection);
        },
        [&] { (accountsModel_.get()->*operation)(code); });
}

// For signals whose arguments fit the proxy's onResult as they are. With the proxy as receiver and
// the default connection type, a result emitted in another thread is queued to the proxy's thread.
// Requests whose arguments need converting use forward with their own setup.
template <typename Proxy, typename DelegateType, typename Signal, typename Call>
void AccountsController::forwardTo(int kind, Proxy* proxy, const DelegateType& delegate, Signal signal, Call call)
{
    forward(
        kind, proxy, delegate, [this, proxy, signal] { connect(accountsModel_.get(), signal, proxy, &Proxy::onResult); },
        call);
}

// Hands work to the model through postFunc. The weak pointer lets the model be destroyed while the
// call is waiting, in which case the call is dropped; once locked, the model stays alive until the
// call ends. Since the call may run after the request has returned, it has to own its arguments
// and must not capture them by reference.
void AccountsController::postToModel(std::function<void(AccountsModelInterface&)> call)
{
    const std::weak_ptr<Model> model = accountsModel_;
    postFunc(accountsModel_.get(), [model, call] {
        if (const auto accounts = model.lock())
            call(*accounts);
    }, QByteArray());
}

// Read anew for each request, so a changed device name or id goes into the next call to the model.
DeviceIdentity AccountsController::currentDevice()
{
    const CurrentDeviceInfo device = devicesModel_->currentDevice();
    return DeviceIdentity{device.deviceId, device.name, device.profileId};
}

// Creates the hidden contact that stands for the user and returns its id, or nothing on failure,
// which callers that register or sign in report as UnknownError. For example, results 0 from
// adding and 0 from hiding set both flags and return the id; a result of 2 from adding returns
// nothing at once and sets no flag.
utility::optional<qint64> AccountsController::prepareSelfContact(int credentialType, const QString& credential)
{
    qint64 contactId = 0;
    CoreApi::Credential selfCredential;
    selfCredential.type = credentialType;
    selfCredential.original = credential;
    const int added = contactsModel_->addNewRegisteredContact(selfCredential, contactId);
    // Both 0 and 1 count as success, and contactId is used after either of them.
    if (added != 0 && added != 1)
        return {};
    // A contact that cannot be hidden is removed again, so that the user's own entry does not stay
    // visible in the contact list.
    if (contactsModel_->updateContactHidden(contactId, true, true) != 0) {
        contactsModel_->removeContact(contactId);
        return {};
    }
    // Set before the request is sent, and kept in the settings section, so the name work is still
    // known when the core goes online later.
    setSectionValue(QString::fromLatin1(kAccountsControllerNeedUpdateSelfTag), true);
    setSectionValue(QString::fromLatin1(kAccountsControllerNeedCheckPublish), true);
    return contactId;
}

bool AccountsController::sectionFlag(const char* key) const
{
    return sectionValue(QString::fromLatin1(key)).toBool();
}

// The delegate is stored first, so it is in place whichever way the online state arrives. If the
// core is already online it is answered here at once; otherwise it waits for onStateChanged. A
// missing dispatcher or snapshot counts as not online.
void AccountsController::setOnLoginedDelegate(SignInResultDelegate delegate)
{
    onLoginedProxy_->store(delegate);
    const auto state = stateDispatcher_ ? stateDispatcher_->currentState() : nullptr;
    if (!state || !state->isOnlineState())
        return;
    // Records the state, so that the next snapshot that is still online is not taken for a fresh
    // transition and does not answer the delegate again.
    online_.setOnline(true);
    qCDebug(lcAccountsController).noquote() << objectName() << "setOnLoginedDelegate isOnlineState";
    onLoginedProxy_->onResult(SignInResult::Ok);
}

// The dispatcher sends a snapshot for every flag that changes, ringing or file transfer included,
// so only a switch to online may pass. Going from offline to online answers the delegate and
// starts the name work; a later snapshot in which only ringing differs does nothing, and so does
// going offline.
void AccountsController::onStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state)
{
    if (!online_.changed(state) || !online_.online())
        return;
    onLoginedProxy_->onResult(SignInResult::Ok);
    publishOwnNameAfterOnline();
}

// The login is checked before the self contact is prepared, so a malformed one leaves neither a
// contact nor stored flags behind. The model needs the contact id, hence the contact comes before
// the request.
void AccountsController::requestSignIn(QString login, QString password, SignInResultDelegate delegate)
{
    if (!ApiV2::isLoginCredential(login)) {
        delegate.callAndRelease(SignInResult::WrongLogin);
        return;
    }
    const utility::optional<qint64> contactId = prepareSelfContact(kAccountsControllerLoginCredential, login);
    if (!contactId) {
        delegate.callAndRelease(SignInResult::UnknownError);
        return;
    }
    forwardTo(
        SignInKind, signInProxy_, delegate, &Model::callbackSignInResult,
        [&] { accountsModel_->requestSignIn(contactId.value(), login, password, currentDevice()); });
}

// Only asks about the login, so unlike signing in it prepares no self contact and sets no flags.
void AccountsController::checkLogin(QString login, CheckLoginResultDelegate delegate)
{
    if (!ApiV2::isLoginCredential(login)) {
        delegate.callAndRelease(CheckLoginResult::InvalidFormat);
        return;
    }
    forwardTo(
        CheckLoginKind, checkLoginProxy_, delegate, &Model::callbackCheckLoginResult,
        [&] { accountsModel_->checkLogin(login, currentDevice()); });
}

void AccountsController::requestRenewKeyPairs(RenewKeyPairsDelegate delegate)
{
    forwardTo(
        RenewKeyPairsKind, renewKeyPairsProxy_, delegate, &Model::callbackRenewKeyPairsResult,
        [this] { accountsModel_->requestRenewKeyPairs(); });
}

void AccountsController::requestNewAccountWithPhone(QString phoneNumber, NewAccountWithPhoneResultDelegate delegate)
{
    requestNewAccountWithCode(ApiV2::isPhoneCredential(phoneNumber), kAccountsControllerPhoneCredential, phoneNumber,
                              NewAccountWithPhoneKind, newAccountWithPhoneProxy_, delegate,
                              &Model::callbackNewAccountWithPhoneResult, &Model::requestNewAccountWithPhone);
}

void AccountsController::verifyConfirmationPhoneCodeV2(QString confirmationCode,
                                                       PhoneCodeVerificationResultDelegateV2 delegate)
{
    verifyCode(confirmationCode, PhoneCodeVerificationKind, phoneCodeVerificationProxy_, delegate,
               &Model::callbackPhoneCodeVerificationResultV2, &Model::verifyConfirmationPhoneCode, true);
}

void AccountsController::requestNewPhoneCode(ResendCodeDelegate delegate)
{
    forwardTo(
        NewPhoneCodeKind, newPhoneCodeProxy_, delegate, &Model::callbackNewSMSCode,
        [this] { accountsModel_->requestNewPhoneVerificationCode(); });
}

// Early failures are answered with a disengaged captcha and an interval of -1, so the receiver can
// tell that there is no captcha to show. Once the model has been asked, the captcha arrives
// engaged.
void AccountsController::requestNewAccountWithLogin(QString login, QString password,
                                                    NewAccountWithLoginResultDelegate delegate)
{
    if (!ApiV2::isLoginCredential(login)) {
        delegate.callAndRelease(NewAccountResult::InvalidFormatError, utility::optional<QByteArray>(), -1);
        return;
    }
    const utility::optional<qint64> contactId = prepareSelfContact(kAccountsControllerLoginCredential, login);
    if (!contactId) {
        delegate.callAndRelease(NewAccountResult::UnknownError, utility::optional<QByteArray>(), -1);
        return;
    }
    forward(
        NewAccountWithLoginKind, newAccountWithLoginProxy_, delegate,
        [this] {
            auto* proxy = newAccountWithLoginProxy_;
            // The signal carries a plain QByteArray and the proxy expects an optional, so a lambda
            // converts it. It captures the proxy pointer by value because it stays connected after
            // this request; the proxy as context ends the connection when the proxy is destroyed.
            connect(accountsModel_.get(), &Model::callbackNewAccountWithLoginResult, proxy,
                    [proxy](NewAccountResult result, QByteArray captcha, int interval) {
                        proxy->onResult(result, accountsControllerEngaged(captcha), interval);
                    });
        },
        [&] { accountsModel_->requestNewAccountWithLogin(contactId.value(), login, password, currentDevice()); });
}

// Follows the same steps as the variant with a captcha but has its own kind and proxy, so a result
// of one cannot reach the delegate of the other.
void AccountsController::requestNewAccountWithLoginWithoutCaptcha(
    QString login, QString password, NewAccountWithLoginWithoutCaptchaResultDelegate delegate)
{
    if (!ApiV2::isLoginCredential(login)) {
        delegate.callAndRelease(NewAccountResult::InvalidFormatError);
        return;
    }
    const utility::optional<qint64> contactId = prepareSelfContact(kAccountsControllerLoginCredential, login);
    if (!contactId) {
        delegate.callAndRelease(NewAccountResult::UnknownError);
        return;
    }
    forward(
        NewAccountWithoutCaptchaKind, newAccountWithoutCaptchaProxy_, delegate,
        [this] {
            connect(accountsModel_.get(), &Model::callbackNewAccountWithLoginWithoutCaptchaResult,
                    newAccountWithoutCaptchaProxy_, &DelegateProxy<NewAccountResult>::onResult);
        },
        [&] {
            accountsModel_->requestNewAccountWithLoginWithoutCaptcha(contactId.value(), login, password,
                                                                     currentDevice());
        });
}

void AccountsController::verifyCaptchaCode(QString captchaCode, CaptchaVerificationResultDelegate delegate)
{
    forward(
        CaptchaVerificationKind, captchaVerificationProxy_, delegate,
        [this] {
            auto* proxy = captchaVerificationProxy_;
            // The new captcha is passed on engaged whatever the verification result is; an empty
            // array means that the model supplied none.
            connect(accountsModel_.get(), &Model::callbackCaptchaVerificationResult, proxy,
                    [proxy](CodeVerificationResult result, QByteArray newCaptcha, int interval) {
                        proxy->onResult(result, accountsControllerEngaged(newCaptcha), interval);
                    });
        },
        [&] { accountsModel_->verifyCaptchaCode(captchaCode); });
}

void AccountsController::requestNewCaptcha(ResendCaptchaDelegate delegate)
{
    forward(
        NewCaptchaKind, newCaptchaProxy_, delegate,
        [this] {
            auto* proxy = newCaptchaProxy_;
            connect(accountsModel_.get(), &Model::callbackNewCaptcha, proxy,
                    [proxy](OpResult result, QByteArray captcha, int interval) {
                        proxy->onResult(result, accountsControllerEngaged(captcha), interval);
                    });
        },
        [this] { accountsModel_->requestNewCaptcha(); });
}

void AccountsController::requestNewAccountWithEmail(QString emailAddress, NewAccountWithEmailResultDelegate delegate)
{
    requestNewAccountWithCode(ApiV2::isEmailCredential(emailAddress), kAccountsControllerEmailCredential, emailAddress,
                              NewAccountWithEmailKind, newAccountWithEmailProxy_, delegate,
                              &Model::callbackNewAccountWithEmailResult, &Model::requestNewAccountWithEmail);
}

void AccountsController::verifyConfirmationEmailCodeV2(QString confirmationCode,
                                                       EmailCodeVerificationResultDelegateV2 delegate)
{
    verifyCode(confirmationCode, EmailCodeVerificationKind, emailCodeVerificationProxy_, delegate,
               &Model::callbackEmailCodeVerificationResultV2, &Model::verifyConfirmationEmailCode, false);
}

void AccountsController::requestNewEmailCode(ResendCodeDelegate delegate)
{
    forwardTo(
        NewEmailCodeKind, newEmailCodeProxy_, delegate, &Model::callbackNewEmailCode,
        [this] { accountsModel_->requestNewEmailVerificationCode(); });
}

// The connection and the delegate are in place before the work is posted, so even an immediate
// result finds its receiver. The posted lambda copies the code, as it may run after this method
// has returned.
void AccountsController::submit2FAValidationCode(QString validationCode, TwoFAValidationCodeCheckDelegate delegate)
{
    forwardTo(
        Submit2FACodeKind, submit2FACodeProxy_, delegate, &Model::callbackSubmit2FAValidationCodeResultReceived,
        [&] { postToModel([validationCode](Model& model) { model.submit2FAValidationCode(validationCode); }); });
}

void AccountsController::disconnectFromServer(DisconnectFromServerResultDelegate delegate)
{
    forwardTo(
        DisconnectKind, disconnectProxy_, delegate, &Model::callbackDisconnectFromServerResult,
        [this] { accountsModel_->disconnectFromServer(); });
}

// Emits the service info model's own signal, so the simulated expiry takes the same way as a real
// one: through the connection made in doInitialize to callbackNeedRepeatAuthorization. The
// certificates are marked in the model first, before listeners react.
void AccountsController::simulateDisconnectAndCertificateExpired()
{
    accountsModel_->simulateCertificatesWillExpired();
    emit serviceInfoModel_->callbackNeedRepeatAuthorization(ReauthorizeReason::CertificatesExpired);
}

// Calls the model directly and stores no delegate. If requestRenewKeyPairs has been used before,
// its connection still exists and the result also goes to that proxy.
void AccountsController::simulateAutoRenewCertificates()
{
    accountsModel_->requestRenewKeyPairs();
}

void AccountsController::changeLoginPassword(QString oldPassword, QString newPassword,
                                             ChangeLoginPasswordResultDelegate delegate)
{
    forwardTo(
        ChangePasswordKind, changePasswordProxy_, delegate, &Model::callbackChangeLoginPasswordResult,
        [&] { accountsModel_->requestChangeLoginPassword(oldPassword, newPassword); });
}

void AccountsController::setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode,
                                          SetAccount2FAKeyDelegate delegate)
{
    forwardTo(
        Set2FAKeyKind, set2FAKeyProxy_, delegate, &Model::callbackAccountSet2FAKeyResultReceived,
        [&] {
            // Keys and codes are copied into the posted call, because the references held by the
            // outer lambda end with this method.
            postToModel([secretKey, verificationCode, oldKeyVerificationCode](Model& model) {
                model.setAccount2FAKey(secretKey, verificationCode, oldKeyVerificationCode);
            });
        });
}

void AccountsController::requestTwoFAEnabled(TwoFAEnabledDelegate delegate)
{
    forwardTo(
        TwoFAEnabledKind, twoFAEnabledProxy_, delegate, &Model::callbackTwoFAEnabledResultReceived,
        [this] { postToModel([](Model& model) { model.requestTwoFAEnabled(); }); });
}

// Starts the repeat authorization state, which lasts until new certificates arrive or the
// controller is deinitialised. The flag is set before the signal is emitted, so a listener that
// calls currentAccountState gets the same answer as the signal carries. A second copy goes to the
// account internals, if the model provides them.
void AccountsController::callbackNeedRepeatAuthorization(ReauthorizeReason reason)
{
    qCDebug(lcAccountsController).noquote()
        << objectName() << "AccountsController::callbackNeedRepeatAuthorization" << AccountsModelNames::name(reason);
    repeatAuthorization_ = true;
    if (const auto internals = accountsModel_->internalInterface())
        internals->setRegRepeatAuthorization(true);
    emit callbackCurrentAccountStateChanged(AccountStateResult::NeedRepeatAuthorization);
}

// Turns the model's code result into the sign-in type for the delegate. Any result other than Ok
// gives Unknown and leaves the contacts alone. After Ok, a first credential "+100" with the
// display name "+100" gives FirstSignIn, as the name is only the credential, while the display
// name "Anna" gives SecondSignIn. An empty name or an empty credential list stays FirstSignIn.
void AccountsController::onCodeVerified(CodeVerificationResult result, const QByteArray& existentVCardData,
                                        CodeVerificationProxy* proxy, bool phone)
{
    AccountSignInType type = AccountSignInType::Unknown;
    QString name;
    QList<CoreApi::Credential> credentials;
    if (result == CodeVerificationResult::Ok) {
        type = AccountSignInType::FirstSignIn;
        // The received vCard has to be applied before the name and credentials are read, otherwise
        // they would describe the freshly created contact and a returning user would look like a
        // new one.
        contactsModel_->onProfileUpdatedV2(contactsModel_->getMyHash(), existentVCardData);
        const qint64 myContactId = contactsModel_->getMyContactId();
        contactsModel_->getContactDisplayName(myContactId, name);
        contactsModel_->getContactKnownCredentials(myContactId, credentials);
        if (!name.isEmpty() && !credentials.isEmpty() && credentials.first().original != name) {
            // The account already has a name of its own.
            type = AccountSignInType::SecondSignIn;
            // This name came with the account, so it is reported as published without waiting for
            // a publish result.
            accountsModel_->onAccountNamePublished();
        }
    }
    // The phone argument chooses only the wording of the log line; the result is the same for both
    // kinds of code.
    if (phone) {
        qCDebug(lcAccountsController).noquote()
            << objectName() << "AccountsController::verifyConfirmationPhoneCodeV2 lambda"
            << AccountsModelNames::name(result) << AccountsModelNames::name(type) << name << credentials.size();
    } else {
        qCDebug(lcAccountsController).noquote()
            << objectName() << "AccountsController::verifyConfirmationEmailCodeV2 lambda result:"
            << AccountsModelNames::name(result) << "type:" << AccountsModelNames::name(type) << "name:" << name
            << credentials.size();
    }
    // Comes last, so the delegate finds the contact and the published mark already up to date.
    proxy->onResult(result, type);
}

// If the own contact has not been fetched since it was prepared, it is fetched first, so that a
// name already kept for the account is seen before the credential is used in its place. If the
// fetch fails, both flags stay set and the next online transition tries again.
void AccountsController::publishOwnNameAfterOnline()
{
    if (!sectionFlag(kAccountsControllerNeedUpdateSelfTag)) {
        publishCredentialAsNameIfNeeded();
        return;
    }
    // The callback may come after the controller has been destroyed; the QPointer is then null and
    // the callback does nothing.
    const QPointer<AccountsController> self(this);
    contactsModel_->requestContactUpdate(accountInternals_->getMyContactId(), [self](bool updated) {
        if (!self || !updated)
            return;
        self->publishCredentialAsNameIfNeeded();
        // Cleared after any successful fetch, even if the name step stopped early. That step has
        // its own flag and is tried again without another fetch.
        self->setSectionValue(QString::fromLatin1(kAccountsControllerNeedUpdateSelfTag), false);
    });
}

// Gives a nameless own contact its first credential as a name and publishes it. With an empty name
// and the credential "bob", the name becomes "bob", the flag is cleared and publishing is
// requested; on the next online transition the method returns at once. A failed read or write
// leaves the flag set, so the work is repeated later.
void AccountsController::publishCredentialAsNameIfNeeded()
{
    if (!sectionFlag(kAccountsControllerNeedCheckPublish))
        return;
    const qint64 myContactId = accountInternals_->getMyContactId();
    QString name;
    if (contactsModel_->getContactName(myContactId, name) != 0)
        return;
    // A name that is already there is kept, and the check is finished for good.
    if (!name.isEmpty()) {
        setSectionValue(QString::fromLatin1(kAccountsControllerNeedCheckPublish), false);
        return;
    }
    // Read only to be handed back unchanged below, since the update takes the name and the company
    // together.
    QString company;
    if (contactsModel_->getContactCompany(myContactId, company) != 0)
        return;
    QList<CoreApi::Credential> credentials;
    if (contactsModel_->getContactKnownCredentials(myContactId, credentials) != 0 || credentials.isEmpty())
        return;
    if (contactsModel_->updateContactNameStrings(myContactId, credentials.first().original, company, false) != 0)
        return;
    // Cleared once the name is stored locally, before publishing is requested, so the flag follows
    // the local change and not the outcome of the publishing.
    setSectionValue(QString::fromLatin1(kAccountsControllerNeedCheckPublish), false);
    contactsModel_->requestPublishContactV2(myContactId);
}

}  // namespace CoreApi
