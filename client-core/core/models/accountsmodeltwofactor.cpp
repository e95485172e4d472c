// The accounts model's two-factor authentication and password change.

#include "core/models/accountsmodel.h"

#include "core/models/accountsmodellog.h"
#include "core/models/accounttasks/totpsecret.h"
#include "core/network/frontendconnection.h"

#include <QCryptographicHash>

namespace {

// The issuer written into the provisioning URI, which authenticator apps commonly show beside the
// account.
const char kAccountsModelTotpIssuer[] = "Zorvek";

// The result codes are compared as whole 64-bit values, so a code that differs in any bit falls
// through to the general error of its handler.
constexpr quint64 kAccountsModelNewKeyCodeMismatch = 0x400000020000003Bull;
constexpr quint64 kAccountsModelOldKeyCodeMismatch = 0x400000020000003Dull;
constexpr quint64 kAccountsModelOldPasswordRejected = 0x4000000200000020ull;

// Gives the raw 32-byte digest of the UTF-8 text, not a hex string. Both the old and the new
// password pass through here, so the request carries two values of the same form and not the
// texts.
QByteArray accountsModelPasswordHash(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

// Only makes and returns the key: nothing is stored in the model or sent. The key reaches the
// server when it is passed to setAccount2FAKey.
TwoFAKeyData AccountsModel::generateTwoFAKey()
{
    const QByteArray secret = generateTotpSecret();
    const QByteArray uri = makeTotpProvisioningUri(secret, getCurrentCredentialOrigin().toUtf8(),
                                                   QByteArray(kAccountsModelTotpIssuer));
    return TwoFAKeyData{QString::fromLatin1(secret), QString::fromUtf8(uri)};
}

void AccountsModel::setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode)
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::setAccount2FAKey";
    // Two forms are accepted. A new key needs its own code and no code for the old key; an empty
    // key needs the old key's code. A key with both codes is refused as InvalidParams before
    // anything is sent.
    const bool valid = secretKey.isEmpty() ? !oldKeyVerificationCode.isEmpty()
                                           : !verificationCode.isEmpty() && oldKeyVerificationCode.isEmpty();
    if (!valid) {
        emit callbackAccountSet2FAKeyResultReceived(CoreApi::Set2FAKeyResult::InvalidParams);
        return;
    }
    if (!frontendConnection_)
        return;
    const quint64 opaque = frontendConnection_->nextOpaque();
    // Noted before the request is posted, so the answer finds it. A second request overwrites it,
    // and the answer to the first is then ignored.
    set2FAKeyOpaque_ = opaque;
    const QByteArray secret = secretKey.toUtf8();
    const QByteArray code = verificationCode.toUtf8();
    const QByteArray oldCode = oldKeyVerificationCode.toUtf8();
    postToConnection(
        [opaque, secret, code, oldCode](FrontendConnection* c) { c->sendSetAccount2FAKey(opaque, secret, code, oldCode); },
        "sendSetAccount2FAKey");
}

void AccountsModel::onCallbackSet2FAKeyResultReceived(qulonglong opaqueData, qulonglong resultCode)
{
    if (opaqueData != set2FAKeyOpaque_)
        return;
    // Cleared so that a repeated answer with the same number is not reported twice.
    set2FAKeyOpaque_ = 0;
    // The result for any nonzero code that is not one of the two known mismatches.
    CoreApi::Set2FAKeyResult result = CoreApi::Set2FAKeyResult::InternalServerError;
    if (resultCode == 0)
        result = CoreApi::Set2FAKeyResult::Ok;
    else if (resultCode == kAccountsModelNewKeyCodeMismatch)
        result = CoreApi::Set2FAKeyResult::NewKeyVerificationCodeNotMatch;
    else if (resultCode == kAccountsModelOldKeyCodeMismatch)
        result = CoreApi::Set2FAKeyResult::OldKeyVerificationCodeNotMatch;
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::onCallbackSet2FAKeyResultReceived"
                                       << AccountsModelNames::name(result);
    emit callbackAccountSet2FAKeyResultReceived(result);
}

void AccountsModel::requestTwoFAEnabled()
{
    if (!frontendConnection_)
        return;
    const quint64 opaque = frontendConnection_->nextOpaque();
    isTwoFAEnabledOpaque_ = opaque;
    postToConnection([opaque](FrontendConnection* c) { c->sendIsTwoFAEnabled(opaque); }, "sendIsTwoFAEnabled");
}

void AccountsModel::onCallbackIs2FAEnabledResultReceived(qulonglong opaqueData, qulonglong resultCode, bool enabled)
{
    if (opaqueData != isTwoFAEnabledOpaque_)
        return;
    isTwoFAEnabledOpaque_ = 0;
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::onCallbackIs2FAEnabledResultReceived enabled:"
                                       << enabled;
    using Result = CoreApi::TwoFAEnabledResult;
    // A nonzero result code wins over the flag: the answer is then Error, even if enabled is true.
    emit callbackTwoFAEnabledResultReceived(resultCode != 0 ? Result::Error : enabled ? Result::Enabled : Result::Disabled);
}

void AccountsModel::requestChangeLoginPassword(QString oldPassword, QString newPassword)
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::requestChangeLoginPassword";
    // Compared before the connection is looked at, so SamePassword is reported even when there is
    // none.
    if (oldPassword == newPassword) {
        emit callbackChangeLoginPasswordResult(CoreApi::ChangeLoginPasswordResult::SamePassword);
        return;
    }
    if (!frontendConnection_)
        return;
    // This runs at every password change. Qt::UniqueConnection keeps the slot from being connected
    // twice, which would call it twice for each answer. A repeated connect returns an invalid
    // handle, so only the first one is added to connections_.
    const QMetaObject::Connection connection =
        connect(frontendConnection_.get(), &FrontendConnectionInterface::callbackChangeLoginPasswordResult, this,
                &AccountsModel::onCallbackChangeLoginPasswordResult, Qt::UniqueConnection);
    if (connection)
        connections_ << connection;
    const QByteArray oldHash = accountsModelPasswordHash(oldPassword);
    const QByteArray newHash = accountsModelPasswordHash(newPassword);
    const quint64 opaque = frontendConnection_->nextOpaque();
    changePasswordOpaque_ = opaque;
    postToConnection(
        [opaque, oldHash, newHash](FrontendConnection* c) { c->sendChangeLoginPassword(opaque, oldHash, newHash); },
        "sendChangeLoginPassword");
}

// Takes only the answer to the latest request. Three codes defined by the connection interface
// become NetworkError, so a request that was dropped or timed out is told apart from one the
// server refused; other unlisted codes become UnknownError.
void AccountsModel::onCallbackChangeLoginPasswordResult(qulonglong opaqueData, qulonglong result)
{
    if (opaqueData != changePasswordOpaque_)
        return;
    changePasswordOpaque_ = 0;
    using Result = CoreApi::ChangeLoginPasswordResult;
    Result mapped = Result::UnknownError;
    if (result == 0)
        mapped = Result::Ok;
    else if (result == kAccountsModelOldPasswordRejected)
        mapped = Result::OldPasswordRejected;
    else if (result == FrontendConnectionInterface::LocalResultDropped
             || result == FrontendConnectionInterface::LocalResultTimedOut
             || result == FrontendConnectionInterface::LocalResultWrongState)
        mapped = Result::NetworkError;
    emit callbackChangeLoginPasswordResult(mapped);
}
