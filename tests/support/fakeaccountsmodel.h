/*
 * Turns each requested account operation into one line of text in calls and does nothing else with
 * it: no state changes and no signal follows by itself. The plain getters return public fields
 * that the test sets beforehand, and they leave no line. Export and import do both, recording
 * first and then returning the prepared result. Components that go through internalInterface reach
 * a FakeAccountModel shared with the test. There is no lock around calls, so the operations and
 * the checks belong on one thread.
 */
#pragma once

// The accounts model without a server: every operation is recorded by name
// and arguments (passwords and codes as given, for the checks of what was
// forwarded), and the test emits the result signals itself. Header-only:
// only tests that link the models use it.

#include "core/models/accountsmodelinterface.h"
#include "support/fakeaccountmodel.h"

#include <QStringList>

class FakeAccountsModel : public AccountsModelInterface
{
public:
    FakeAccountsModel()
        : AccountsModelInterface(true)
    {
    }

    // Returns what the test last put in state. Requests such as requestSignIn or
    // disconnectFromServer don't move it, so a test that plays a login sets the new state before
    // it emits the signal.
    CoreApi::AccountStateResult currentAccountState() override { return state; }
    PendingRegistration pendingRegistration() override { return pending; }
    void checkLogin(QString login, DeviceIdentity device) override { record("checkLogin", {login}, device); }
    void requestRenewKeyPairs() override { record("requestRenewKeyPairs"); }
    void requestSignIn(qint64 contactId, QString login, QString password, DeviceIdentity device) override
    {
        record("requestSignIn", {QString::number(contactId), login, password}, device);
    }
    void requestNewAccountWithPhone(qint64 contactId, QString phoneNumber, DeviceIdentity device) override
    {
        record("requestNewAccountWithPhone", {QString::number(contactId), phoneNumber}, device);
    }
    void requestNewAccountWithLogin(qint64 contactId, QString login, QString password, DeviceIdentity device) override
    {
        record("requestNewAccountWithLogin", {QString::number(contactId), login, password}, device);
    }
    void requestNewAccountWithEmail(qint64 contactId, QString emailAddress, DeviceIdentity device) override
    {
        record("requestNewAccountWithEmail", {QString::number(contactId), emailAddress}, device);
    }
    void requestNewAccountWithLoginWithoutCaptcha(qint64 contactId, QString login, QString password,
                                                  DeviceIdentity device) override
    {
        record("requestNewAccountWithLoginWithoutCaptcha", {QString::number(contactId), login, password}, device);
    }
    void verifyCaptchaCode(QString captchaCode) override { record("verifyCaptchaCode", {captchaCode}); }
    void verifyConfirmationPhoneCode(QString code) override { record("verifyConfirmationPhoneCode", {code}); }
    void verifyConfirmationEmailCode(QString code) override { record("verifyConfirmationEmailCode", {code}); }
    void disconnectFromServer() override { record("disconnectFromServer"); }
    void requestNewCaptcha() override { record("requestNewCaptcha"); }
    void requestNewPhoneVerificationCode() override { record("requestNewPhoneVerificationCode"); }
    void requestNewEmailVerificationCode() override { record("requestNewEmailVerificationCode"); }
    // Hands out shared ownership of the same object the test holds in internal, so values set
    // there are seen at once. Assigning a new object to internal leaves earlier callers with the
    // old one.
    std::shared_ptr<CoreApi::AccountModelInternalInterface> internalInterface() override { return internal; }
    void requestChangeLoginPassword(QString oldPassword, QString newPassword) override
    {
        record("requestChangeLoginPassword", {oldPassword, newPassword});
    }
    void setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode) override
    {
        record("setAccount2FAKey", {secretKey, verificationCode, oldKeyVerificationCode});
    }
    // Not recorded: a test sees the use of this key by the secret that comes back in
    // setAccount2FAKey.
    TwoFAKeyData generateTwoFAKey() override { return twoFAKey; }
    void submit2FAValidationCode(QString validationCode) override
    {
        record("submit2FAValidationCode", {validationCode});
    }
    void requestTwoFAEnabled() override { record("requestTwoFAEnabled"); }
    void signInAgainWithCertificate() override { record("signInAgainWithCertificate"); }
    void onAccountNamePublished() override { record("onAccountNamePublished"); }
    void simulateCertificatesWillExpired() override { record("simulateCertificatesWillExpired"); }
    QByteArray exportKeyPairsAndChatsHorizons(QString password) override
    {
        record("exportKeyPairsAndChatsHorizons", {password});
        return exported;
    }
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData, QString password) override
    {
        // The data may hold any bytes, so it is written as hex to stay readable and unbroken in
        // the line: the bytes 01 and ff become "01ff".
        record("importKeyPairsAndChatsHorizons", {QString::fromLatin1(importData.toHex()), password});
        return importResult;
    }

    // Test side.
    CoreApi::AccountStateResult state = CoreApi::AccountStateResult::NoAccountPresent;
    PendingRegistration pending;
    TwoFAKeyData twoFAKey;
    QByteArray exported;
    // Import succeeds unless the test chooses another result; the password and data are not looked
    // at.
    CoreApi::KeysImportResult importResult = CoreApi::KeysImportResult::Ok;
    std::shared_ptr<FakeAccountModel> internal = std::make_shared<FakeAccountModel>();
    // "name arg arg ...", with the device's hash, name and unique hash last
    // where the operation takes the device.
    QStringList calls;

private:
    // Joins the name and arguments with single spaces. Nothing is quoted or escaped: an empty
    // argument shows as two spaces in a row, and an argument with spaces can't be told from
    // several, so expected lines must be built the same way.
    void record(const char* name, QStringList args = {})
    {
        args.prepend(QLatin1String(name));
        calls << args.join(QLatin1Char(' '));
    }
    // Appends the three device values and leaves the joining to the other overload. With contact
    // 7, login "bob", password "pw" and a device of hash 5, name "pc" and unique hash "ab",
    // requestSignIn gives "requestSignIn 7 bob pw 5 pc ab".
    void record(const char* name, QStringList args, const DeviceIdentity& device)
    {
        args << QString::number(device.deviceHash) << device.deviceName << QString::fromLatin1(device.deviceUniqueHash);
        record(name, args);
    }
};
