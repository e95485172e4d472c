/*
 * Logs in with a key and certificate handed over by the caller and reports once the connection is
 * online or the login is refused. start() keeps the data and sets the login going; after that
 * onConnectionStateChanged() repeats it whenever the connection drops, and onLoginError() ends the
 * attempt. engaged_ marks a running attempt, and finish() clears it before the callbacks run.
 */
#include "core/models/accounttasks/signinbycertificatetask.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/accounttaskslog.h"
#include "core/utils/secretbytes.h"

namespace {

constexpr quint64 kCertificateSignInCertNotFound = 0x4000000500000015ull;

}  // namespace

SignInByCertificateTask::SignInByCertificateTask(std::shared_ptr<FrontendConnectionInterface> connection)
    : connection_(std::move(connection))
{
}

SignInByCertificateTask::~SignInByCertificateTask()
{
    CoreApi::releaseSecret(loginPrivKey_);
}

void SignInByCertificateTask::start(QString login, QByteArray loginPrivKey, QByteArray loginCert, qint64 deviceHash,
                                    QString deviceName, QByteArray deviceUniqueHash, QString osDescription,
                                    std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
                                    std::function<void(CoreApi::SignInResult)> taskResultFunc)
{
    login_ = login.toLower();
    // A plain assignment would only share the caller's buffer and let go of the earlier key's, as
    // QByteArray is implicitly shared.
    CoreApi::replaceSecret(loginPrivKey_, loginPrivKey);
    loginCert_ = loginCert;
    deviceHash_ = deviceHash;
    deviceName_ = deviceName;
    deviceUniqueHash_ = deviceUniqueHash;
    osDescription_ = osDescription;
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    taskResultFunc_ = std::move(taskResultFunc);
    // A new attempt logs in even after an earlier refusal.
    stopRetry_ = false;

    if (!connection_ || !connection_->isInitialized())
        qCCritical(lcAccountTasks).noquote() << objectName() << "FrontendConnection is not initialized.";
    if (!connection_)
        return;
    // Set before the signals are connected, because both slots ignore what arrives while it is
    // false.
    engaged_ = true;
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &SignInByCertificateTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackLoginError, this, &SignInByCertificateTask::onLoginError,
            Qt::UniqueConnection);
    // If the login is not sent from here, the NotConnected branch of onConnectionStateChanged()
    // sends it later.
    AccountTasks::drive(c, [this] { loginWithCertificate(); }, nullptr);
}

void SignInByCertificateTask::loginWithCertificate(AccountTasks::ConnectMode mode)
{
    // The braces are filled by position and four of the five values are QByteArrays, so two
    // swapped ones would still compile.
    AccountTasks::postCertificateLogin(connection_.get(),
                                       {deviceHash_, osDescription_.toUtf8(), deviceUniqueHash_, deviceName_.toUtf8(),
                                        login_.toUtf8()},
                                       loginPrivKey_, loginCert_, mode);
}

void SignInByCertificateTask::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInWithCertificateTask::onConnectionStateChanged"
                                      << int(state);
    // A signal queued from another thread can still arrive after finish() has disconnected it;
    // this drops it.
    if (!engaged_)
        return;
    if (state == FrontendConnectionInterface::NotConnected) {
        if (!stopRetry_)
            loginWithCertificate(AccountTasks::ConnectMode::UnlessRetryDue);
    } else if (state == FrontendConnectionInterface::Online) {
        finish();
        if (taskResultFunc_)
            taskResultFunc_(CoreApi::SignInResult::Ok);
        if (onFinalSuccess_)
            onFinalSuccess_();
    }
}

void SignInByCertificateTask::onLoginError(quint64 resultCode, const QByteArray& extraData)
{
    Q_UNUSED(extraData);
    qCDebug(lcAccountTasks).noquote() << objectName() << "SignInWithCertificateTask::onLoginError"
                                      << AccountTasks::hexCode(resultCode);
    if (!engaged_)
        return;
    finish();
    CoreApi::SignInResult result = CoreApi::SignInResult::UnknownError;
    // A network condition leaves stopRetry_ false, so the owner can see that the same key may be
    // tried again. Other codes set it: 0x4000000500000015, if not a network condition, gives
    // CertNotFound, and the rest stay UnknownError.
    if (AccountTasks::isLoginNetworkCondition(resultCode)) {
        result = CoreApi::SignInResult::NetworkError;
    } else {
        stopRetry_ = true;
        if (resultCode == kCertificateSignInCertNotFound)
            result = CoreApi::SignInResult::CertNotFound;
    }
    // The specific result goes out first, then the general failure callback.
    if (taskResultFunc_)
        taskResultFunc_(result);
    if (onFinalFail_)
        onFinalFail_();
}

void SignInByCertificateTask::finish()
{
    // Only the task lets go; the connection is not told to disconnect, so a session that came
    // online stays up.
    engaged_ = false;
    AccountTasks::detach(connection_.get(), this);
}
