#pragma once

#include "core/components/corecomponent.h"
#include "core/datamodels/deviceidentity.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/accountstateresult.h"
#include "core/models/changeloginpasswordresult.h"
#include "core/models/checkloginresult.h"
#include "core/models/codeverificationresult.h"
#include "core/models/keysimportresult.h"
#include "core/models/newaccountresult.h"
#include "core/models/opresult.h"
#include "core/models/pendingregistration.h"
#include "core/models/renewkeypairsresult.h"
#include "core/models/set2fakeyresult.h"
#include "core/models/signinresult.h"
#include "core/models/twofaenabledresult.h"
#include "core/models/twofakeydata.h"
#include "core/models/twofavalidationcodecheckresult.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The signed-in account as the accounts controller drives it: sign-in,
// registration, two-factor authentication, password change, certificate
// renewal and the export of key pairs. Operations run on the model's thread;
// their results come back as the callback signals.
class AccountsModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

signals:
    void callbackSignInResult(CoreApi::SignInResult result);
    void callbackCheckLoginResult(CoreApi::CheckLoginResult result);
    void callbackRenewKeyPairsResult(CoreApi::RenewKeyPairsResult result);
    void callbackNewAccountWithPhoneResult(CoreApi::NewAccountResult result, int interval);
    // Never emitted: registration with a captcha is not offered.
    void callbackNewAccountWithLoginResult(CoreApi::NewAccountResult result, QByteArray captcha, int interval);
    void callbackNewAccountWithEmailResult(CoreApi::NewAccountResult result, int interval);
    void callbackNewAccountWithLoginWithoutCaptchaResult(CoreApi::NewAccountResult result);
    // Never emitted.
    void callbackCaptchaVerificationResult(CoreApi::CodeVerificationResult result, QByteArray newCaptcha,
                                           int interval);
    void callbackPhoneCodeVerificationResultV2(CoreApi::CodeVerificationResult result,
                                               QByteArray existentVCardData);
    void callbackEmailCodeVerificationResultV2(CoreApi::CodeVerificationResult result,
                                               QByteArray existentVCardData);
    void callbackDisconnectFromServerResult(CoreApi::OpResult result);
    // Never emitted.
    void callbackNewCaptcha(CoreApi::OpResult resut, QByteArray captcha, int interval);
    void callbackNewEmailCode(CoreApi::OpResult resut, int interval);
    void callbackNewSMSCode(CoreApi::OpResult resut, int interval);
    // A New login key pair became Current.
    void callbackCertificatesUpdated();
    void callbackChangeLoginPasswordResult(CoreApi::ChangeLoginPasswordResult result);
    void callbackCurrentAccountStateChanged(CoreApi::AccountStateResult currentAccountState);
    void callbackAccountSet2FAKeyResultReceived(CoreApi::Set2FAKeyResult result);
    void callbackSubmit2FAValidationCodeResultReceived(CoreApi::TwoFAValidationCodeCheckResult result);
    void callbackTwoFAEnabledResultReceived(CoreApi::TwoFAEnabledResult result);

public slots:
    virtual CoreApi::AccountStateResult currentAccountState() = 0;
    virtual PendingRegistration pendingRegistration() = 0;
    virtual void checkLogin(QString login, DeviceIdentity device) = 0;
    virtual void requestRenewKeyPairs() = 0;
    virtual void requestSignIn(qint64 contactId, QString login, QString password, DeviceIdentity device) = 0;
    virtual void requestNewAccountWithPhone(qint64 contactId, QString phoneNumber, DeviceIdentity device) = 0;
    // Captcha registration: does nothing.
    virtual void requestNewAccountWithLogin(qint64 contactId, QString login, QString password,
                                            DeviceIdentity device) = 0;
    virtual void requestNewAccountWithEmail(qint64 contactId, QString emailAddress, DeviceIdentity device) = 0;
    virtual void requestNewAccountWithLoginWithoutCaptcha(qint64 contactId, QString login, QString password,
                                                          DeviceIdentity device) = 0;
    // Does nothing.
    virtual void verifyCaptchaCode(QString captchaCode) = 0;
    virtual void verifyConfirmationPhoneCode(QString confirmationCode) = 0;
    virtual void verifyConfirmationEmailCode(QString confirmationCode) = 0;
    virtual void disconnectFromServer() = 0;
    // Does nothing.
    virtual void requestNewCaptcha() = 0;
    virtual void requestNewPhoneVerificationCode() = 0;
    virtual void requestNewEmailVerificationCode() = 0;
    // Whole days before the login certificate's end at which a renewal starts.
    virtual int certificateRenewalThresholdDays() { return 10; }
    // Shares ownership of the model.
    virtual std::shared_ptr<CoreApi::AccountModelInternalInterface> internalInterface() = 0;
    virtual void requestChangeLoginPassword(QString oldPassword, QString newPassword) = 0;
    virtual void setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode) = 0;
    virtual TwoFAKeyData generateTwoFAKey() = 0;
    virtual void submit2FAValidationCode(QString validationCode) = 0;
    virtual void requestTwoFAEnabled() = 0;
    // Signs in again with the stored certificate when the account is Ready
    // or NeedSetUserName; otherwise nothing.
    virtual void signInAgainWithCertificate() = 0;
    virtual void onAccountNamePublished() = 0;
    // Renews the certificates as if they were about to expire.
    virtual void simulateCertificatesWillExpired() = 0;
    // Empty when no key could be derived.
    virtual QByteArray exportKeyPairsAndChatsHorizons(QString password) = 0;
    virtual CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData, QString password) = 0;
};
