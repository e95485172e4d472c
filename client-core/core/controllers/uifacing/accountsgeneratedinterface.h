/*
 * Defines the contract between the desktop and the account code: the delegate types that carry
 * answers, and an abstract component whose slots take them. Answers come in three ways: as return
 * values for calls made on the controller's thread, through the delegate handed to a slot, and as
 * signals for changes of the account. Registration is a sequence, in which the request for an
 * account is followed by the check of a code, with a fresh code on demand. Aliases with equal
 * signatures are one and the same type, so phone and e-mail can share an implementation.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/uifacing/registrationsession.h"
#include "core/models/accountsignintype.h"
#include "core/models/accountstateresult.h"
#include "core/models/changeloginpasswordresult.h"
#include "core/models/checkloginresult.h"
#include "core/models/codeverificationresult.h"
#include "core/models/keysimportresult.h"
#include "core/models/newaccountresult.h"
#include "core/models/opresult.h"
#include "core/models/renewkeypairsresult.h"
#include "core/models/set2fakeyresult.h"
#include "core/models/signinresult.h"
#include "core/models/twofaenabledresult.h"
#include "core/models/twofakeydata.h"
#include "core/models/twofavalidationcodecheckresult.h"
#include "core/utils/optional.h"

#include <QByteArray>
#include <QString>

using SignInResultDelegate = Delegate<void(CoreApi::SignInResult)>;
using CheckLoginResultDelegate = Delegate<void(CoreApi::CheckLoginResult)>;
using RenewKeyPairsDelegate = Delegate<void(CoreApi::RenewKeyPairsResult)>;
using NewAccountWithPhoneResultDelegate = Delegate<void(CoreApi::NewAccountResult, int)>;
using NewAccountWithLoginResultDelegate =
    Delegate<void(CoreApi::NewAccountResult, const utility::optional<QByteArray>&, int)>;
using NewAccountWithEmailResultDelegate = Delegate<void(CoreApi::NewAccountResult, int)>;
using NewAccountWithLoginWithoutCaptchaResultDelegate = Delegate<void(CoreApi::NewAccountResult)>;
using CaptchaVerificationResultDelegate =
    Delegate<void(CoreApi::CodeVerificationResult, const utility::optional<QByteArray>&, int)>;
using PhoneCodeVerificationResultDelegateV2 =
    Delegate<void(CoreApi::CodeVerificationResult, CoreApi::AccountSignInType)>;
using EmailCodeVerificationResultDelegateV2 =
    Delegate<void(CoreApi::CodeVerificationResult, CoreApi::AccountSignInType)>;
using DisconnectFromServerResultDelegate = Delegate<void(CoreApi::OpResult)>;
using ResendCaptchaDelegate = Delegate<void(CoreApi::OpResult, const utility::optional<QByteArray>&, int)>;
using ResendCodeDelegate = Delegate<void(CoreApi::OpResult, int)>;
using ChangeLoginPasswordResultDelegate = Delegate<void(CoreApi::ChangeLoginPasswordResult)>;
using SetAccount2FAKeyDelegate = Delegate<void(CoreApi::Set2FAKeyResult)>;
using TwoFAValidationCodeCheckDelegate = Delegate<void(CoreApi::TwoFAValidationCodeCheckResult)>;
using TwoFAEnabledDelegate = Delegate<void(CoreApi::TwoFAEnabledResult)>;

namespace CoreApi {

// The desktop's entry to the account: sign-in, registration, codes, two-factor
// authentication, the password, key export and import, and the account state.
// Every slot that takes a delegate answers through it, on the caller's thread.
class AccountsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Synchronous, on the controller's thread only.
    virtual ::CoreApi::AccountStateResult currentAccountState() = 0;
    // Falls under the same thread rule as currentAccountState, since it returns its value
    // directly. Test the optional before reading it: an empty one holds no session.
    virtual utility::optional<RegistrationSession> currentRegistrationSession() = 0;
    // Also returns directly and takes no delegate, so it too is for the controller's thread.
    virtual TwoFAKeyData generateTwoFAKey() = 0;
    // Empty when no key could be derived.
    virtual QByteArray exportKeyPairsAndChatsHorizons(QString password) = 0;

signals:
    // Carries no data, so a receiver that needs more than the fact itself has to ask for it.
    void callbackCertificatesUpdated();
    // Brings the new state along, so a receiver on another thread need not call
    // currentAccountState(), which is bound to the controller's thread. For such a queued delivery
    // Qt's meta-type system must know the argument's type.
    void callbackCurrentAccountStateChanged(::CoreApi::AccountStateResult currentAccountState);

public slots:
    // Ok once the core is online: at once, or at the next change to online.
    virtual void setOnLoginedDelegate(SignInResultDelegate delegate) = 0;
    // Answers with the outcome of this one sign-in, whereas setOnLoginedDelegate waits for the
    // core to be online. The delegate types are equal, the moments of the answer are not.
    virtual void requestSignIn(QString login, QString password, SignInResultDelegate delegate) = 0;
    virtual void checkLogin(QString login, CheckLoginResultDelegate delegate) = 0;
    virtual void requestRenewKeyPairs(RenewKeyPairsDelegate delegate) = 0;
    // First step of a registration by phone. The code goes to verifyConfirmationPhoneCodeV2
    // afterwards, and requestNewPhoneCode asks for another one.
    virtual void requestNewAccountWithPhone(QString phoneNumber, NewAccountWithPhoneResultDelegate delegate) = 0;
    virtual void verifyConfirmationPhoneCodeV2(QString confirmationCode,
                                               PhoneCodeVerificationResultDelegateV2 delegate) = 0;
    virtual void requestNewPhoneCode(ResendCodeDelegate delegate) = 0;
    // Captcha registration is not offered: the delegate stays unanswered.
    virtual void requestNewAccountWithLogin(QString login, QString password,
                                            NewAccountWithLoginResultDelegate delegate) = 0;
    // The delegate takes the result alone, without the optional bytes and the number of
    // requestNewAccountWithLogin, so the two delegates cannot stand in for each other.
    virtual void requestNewAccountWithLoginWithoutCaptcha(QString login, QString password,
                                                          NewAccountWithLoginWithoutCaptchaResultDelegate delegate) = 0;
    virtual void verifyCaptchaCode(QString captchaCode, CaptchaVerificationResultDelegate delegate) = 0;
    // The bytes are optional in the delegate's signature, so a receiver has to test them before
    // reading.
    virtual void requestNewCaptcha(ResendCaptchaDelegate delegate) = 0;
    // Mirrors the phone registration step by step and has the same signature, so the compiler does
    // not catch a call that confuses the two.
    virtual void requestNewAccountWithEmail(QString emailAddress, NewAccountWithEmailResultDelegate delegate) = 0;
    virtual void verifyConfirmationEmailCodeV2(QString confirmationCode,
                                               EmailCodeVerificationResultDelegateV2 delegate) = 0;
    virtual void requestNewEmailCode(ResendCodeDelegate delegate) = 0;
    virtual void submit2FAValidationCode(QString validationCode, TwoFAValidationCodeCheckDelegate delegate) = 0;
    virtual void disconnectFromServer(DisconnectFromServerResultDelegate delegate) = 0;
    // Neither this slot nor simulateAutoRenewCertificates takes a delegate, so the call itself
    // gives the caller no answer.
    virtual void simulateDisconnectAndCertificateExpired() = 0;
    virtual void simulateAutoRenewCertificates() = 0;
    virtual void changeLoginPassword(QString oldPassword, QString newPassword,
                                     ChangeLoginPasswordResultDelegate delegate) = 0;
    // Three strings in a row: a swapped order compiles without complaint, so check the arguments
    // at each call. The same goes for the two passwords of changeLoginPassword.
    virtual void setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode,
                                  SetAccount2FAKeyDelegate delegate) = 0;
    virtual void requestTwoFAEnabled(TwoFAEnabledDelegate delegate) = 0;
    // Synchronous, on the controller's thread only; the data is checked by
    // the accounts model.
    virtual ::CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData, QString password) = 0;
};

}  // namespace CoreApi
