/*
 * Puts the account's asynchronous requests in front of the accounts model. A slot hands its
 * delegate and a model call to one of the private helpers, which keep the delegate in the proxy of
 * that request kind; the model's result then reaches the caller through that proxy. The phone and
 * e-mail variants of registration and code checking share helpers but have proxies of their own.
 * AccountsGeneratedInterface has to stay the first base class, because moc expects the QObject
 * base there.
 */
#pragma once

#include "core/controllers/onlinechangedetector.h"
#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/controllers/uifacing/delegateproxy.h"
#include "core/controllers/uifacing/lazycallholder.h"
#include "core/models/keyvaluesectionproxy.h"
#include "core/models/reauthorizereason.h"

#include <memory>

class AccountsModelInterface;
class ContactsModelInterface;
class LocalSettingsStorage;
class QThread;
class ServiceInfoModelInterface;
struct DeviceIdentity;

namespace CoreApi {

class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class DeviceModelInterface;
class StateDispatcherInterface;

// The account for the desktop over the accounts model. Inputs with a rule are
// checked here; everything else goes to the model, whose result answers the
// one pending delegate of its kind. Besides, it reports NeedRepeatAuthorization
// from a server's demand until the certificates are renewed, answers the
// sign-in delegate once online, and then names and publishes the own contact
// after its credential when it has no name yet.
class AccountsController : public AccountsGeneratedInterface, public KeyValueSectionProxy, public LazyCallHolder
{
    Q_OBJECT

public:
    // The controller shares ownership of the models, the storage and the dispatcher, so none of
    // them can go away while it still holds its pointer.
    AccountsController(const std::shared_ptr<QThread>& thread,
                       std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                       std::shared_ptr<LocalSettingsStorage> settingsStorage,
                       std::shared_ptr<AccountModelInternalInterface> accountInternals,
                       std::shared_ptr<ContactsModelInterface> contactsModel,
                       std::shared_ptr<AccountsModelInterface> accountsModel,
                       std::shared_ptr<DeviceModelInterface> devicesModel,
                       std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel);
    ~AccountsController() override;

    ::CoreApi::AccountStateResult currentAccountState() override;
    utility::optional<RegistrationSession> currentRegistrationSession() override;
    TwoFAKeyData generateTwoFAKey() override;
    QByteArray exportKeyPairsAndChatsHorizons(QString password) override;

public slots:
    void setOnLoginedDelegate(SignInResultDelegate delegate) override;
    void requestSignIn(QString login, QString password, SignInResultDelegate delegate) override;
    void checkLogin(QString login, CheckLoginResultDelegate delegate) override;
    void requestRenewKeyPairs(RenewKeyPairsDelegate delegate) override;
    // Shares requestNewAccountWithCode with requestNewAccountWithEmail: the number is checked and
    // given its self contact before the model is asked.
    void requestNewAccountWithPhone(QString phoneNumber, NewAccountWithPhoneResultDelegate delegate) override;
    void verifyConfirmationPhoneCodeV2(QString confirmationCode,
                                       PhoneCodeVerificationResultDelegateV2 delegate) override;
    void requestNewPhoneCode(ResendCodeDelegate delegate) override;
    void requestNewAccountWithLogin(QString login, QString password,
                                    NewAccountWithLoginResultDelegate delegate) override;
    void requestNewAccountWithLoginWithoutCaptcha(QString login, QString password,
                                                  NewAccountWithLoginWithoutCaptchaResultDelegate delegate) override;
    void verifyCaptchaCode(QString captchaCode, CaptchaVerificationResultDelegate delegate) override;
    void requestNewCaptcha(ResendCaptchaDelegate delegate) override;
    void requestNewAccountWithEmail(QString emailAddress, NewAccountWithEmailResultDelegate delegate) override;
    void verifyConfirmationEmailCodeV2(QString confirmationCode,
                                       EmailCodeVerificationResultDelegateV2 delegate) override;
    void requestNewEmailCode(ResendCodeDelegate delegate) override;
    void submit2FAValidationCode(QString validationCode, TwoFAValidationCodeCheckDelegate delegate) override;
    void disconnectFromServer(DisconnectFromServerResultDelegate delegate) override;
    void simulateDisconnectAndCertificateExpired() override;
    void simulateAutoRenewCertificates() override;
    void changeLoginPassword(QString oldPassword, QString newPassword,
                             ChangeLoginPasswordResultDelegate delegate) override;
    void setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode,
                          SetAccount2FAKeyDelegate delegate) override;
    void requestTwoFAEnabled(TwoFAEnabledDelegate delegate) override;
    ::CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData, QString password) override;

    // Neither this slot nor onStateChanged is declared in AccountsGeneratedInterface, so code that
    // calls or connects to them needs this class and not just the interface.
    void callbackNeedRepeatAuthorization(::CoreApi::ReauthorizeReason reason);
    // The state comes as a shared pointer by value, which keeps it alive for the whole call, also
    // when the call was queued from another thread.
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    using SignInProxy = DelegateProxy<SignInResult>;
    using CodeVerificationProxy = DelegateProxy<CodeVerificationResult, AccountSignInType>;

    // The hidden local contact of the account being signed in or registered.
    utility::optional<qint64> prepareSelfContact(int credentialType, const QString& credential);
    // DeviceIdentity is only forward-declared in this header. That is enough to declare the return
    // type, but code that defines or calls this method needs the full type.
    DeviceIdentity currentDevice();
    // Stores the delegate after the kind's one-time set-up, then asks the model.
    template <typename Proxy, typename DelegateType, typename Setup, typename Call>
    void forward(int kind, Proxy* proxy, const DelegateType& delegate, Setup setup, Call call);
    // The same, with the kind's result signal answering the proxy.
    template <typename Proxy, typename DelegateType, typename Signal, typename Call>
    void forwardTo(int kind, Proxy* proxy, const DelegateType& delegate, Signal signal, Call call);
    // A registration by phone number or e-mail address: checked, with its
    // self contact, then forwarded.
    template <typename Signal, typename Operation>
    void requestNewAccountWithCode(bool valid, int credentialType, const QString& credential, int kind,
                                   DelegateProxy<NewAccountResult, int>* proxy,
                                   const NewAccountWithPhoneResultDelegate& delegate, Signal signal,
                                   Operation operation);
    // A phone or e-mail code, answered with the sign-in type.
    template <typename Signal, typename Operation>
    void verifyCode(const QString& code, int kind, CodeVerificationProxy* proxy,
                    const PhoneCodeVerificationResultDelegateV2& delegate, Signal signal, Operation operation,
                    bool phone);
    // Runs the model call a turn later on the model's thread.
    void postToModel(std::function<void(AccountsModelInterface&)> call);
    // Common end of the phone and the e-mail code check. The proxy and the phone flag must
    // describe the same channel: both proxies have the same type, so the compiler does not notice
    // a mix-up.
    void onCodeVerified(CodeVerificationResult result, const QByteArray& existentVCardData,
                        CodeVerificationProxy* proxy, bool phone);
    void publishOwnNameAfterOnline();
    void publishCredentialAsNameIfNeeded();
    bool sectionFlag(const char* key) const;

    // Members are initialised in the order they are declared, and here the storage comes before
    // the dispatcher, the reverse of the constructor's parameters. An initialiser must not rely on
    // the parameter order.
    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<AccountModelInternalInterface> accountInternals_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<AccountsModelInterface> accountsModel_;
    std::shared_ptr<DeviceModelInterface> devicesModel_;
    std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel_;

    // The proxies are raw pointers without initialisers, so the constructor has to set them before
    // a slot can run. This one and signInProxy_ have the same type but stay separate: a caller
    // waiting for the core to be online and a caller waiting for a sign-in can both be pending.
    SignInProxy* onLoginedProxy_;
    SignInProxy* signInProxy_;
    DelegateProxy<CheckLoginResult>* checkLoginProxy_;
    DelegateProxy<RenewKeyPairsResult>* renewKeyPairsProxy_;
    // Phone and e-mail registration answer with the same arguments, a NewAccountResult and an int,
    // which lets one helper serve both. Two proxies keep their waiting callers apart.
    DelegateProxy<NewAccountResult, int>* newAccountWithPhoneProxy_;
    // The argument list of a proxy repeats the signature of the delegate it answers, here
    // NewAccountWithLoginResultDelegate. Change the alias and this member together.
    DelegateProxy<NewAccountResult, const utility::optional<QByteArray>&, int>* newAccountWithLoginProxy_;
    DelegateProxy<NewAccountResult, int>* newAccountWithEmailProxy_;
    DelegateProxy<NewAccountResult>* newAccountWithoutCaptchaProxy_;
    DelegateProxy<CodeVerificationResult, const utility::optional<QByteArray>&, int>* captchaVerificationProxy_;
    CodeVerificationProxy* phoneCodeVerificationProxy_;
    CodeVerificationProxy* emailCodeVerificationProxy_;
    DelegateProxy<OpResult>* disconnectProxy_;
    DelegateProxy<OpResult, const utility::optional<QByteArray>&, int>* newCaptchaProxy_;
    // Kept apart from newEmailCodeProxy_ although both answer a ResendCodeDelegate, so that a
    // request for a new e-mail code does not take the place of a waiting phone request.
    DelegateProxy<OpResult, int>* newPhoneCodeProxy_;
    DelegateProxy<OpResult, int>* newEmailCodeProxy_;
    DelegateProxy<ChangeLoginPasswordResult>* changePasswordProxy_;
    DelegateProxy<Set2FAKeyResult>* set2FAKeyProxy_;
    DelegateProxy<TwoFAValidationCodeCheckResult>* submit2FACodeProxy_;
    DelegateProxy<TwoFAEnabledResult>* twoFAEnabledProxy_;

    // Held by value, which is why its header is included above while the models are only
    // forward-declared.
    OnlineChangeDetector online_;
    // Stays set from the server's demand until the certificates are renewed, as the rule above the
    // class says; other changes of the core's state in between must leave it alone.
    bool repeatAuthorization_ = false;
};

}  // namespace CoreApi
