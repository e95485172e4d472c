/*
 * Registers an account on an anonymous session and passes the outcome to a callback. start keeps
 * the lowered login, the password, its digest and the callbacks, then connects or sends according
 * to the current state. sendNewUser posts the request, and the result slot accepts only the answer
 * to the latest one. onFinalSuccess_ and onFinalFail_ are not run here, only handed on through
 * taskResultFunc_.
 */
#include "core/models/accounttasks/registeruserwithlogintask.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/accounttaskslog.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/secretbytes.h"

RegisterUserWithLoginTask::RegisterUserWithLoginTask(std::shared_ptr<FrontendConnectionInterface> connection,
                                                     std::shared_ptr<LocalAccountStorageInterface> accountStorage)
    : connection_(std::move(connection))
    , accountStorage_(std::move(accountStorage))
{
}

RegisterUserWithLoginTask::~RegisterUserWithLoginTask()
{
    CoreApi::releaseSecret(password_);
    CoreApi::releaseSecret(passwordDigest_);
}

void RegisterUserWithLoginTask::start(QString login, QString password, qint64 deviceHash, QString deviceName,
                                      QByteArray deviceUniqueHash, QString osDescription,
                                      std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
                                      TaskResultFunc taskResultFunc)
{
    if (!connection_ || !connection_->isInitialized())
        qCCritical(lcAccountTasks).noquote() << objectName() << "FrontendConnection is not initialized.";
    login_ = login.toLower();
    password_ = password;
    // Computed once, so a request repeated after a reconnect carries the same digest.
    passwordDigest_ = AccountTasks::passwordDigest(password);
    device_ = DeviceIdentity{deviceHash, deviceName, deviceUniqueHash};
    osDescription_ = osDescription;
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    taskResultFunc_ = std::move(taskResultFunc);
    // Type 0 goes with a plain login; the phone or email registration stores 1 or 2 here. This
    // happens even without a connection.
    if (accountStorage_)
        accountStorage_->setCurrentCredential(0, login_);
    if (!connection_)
        return;
    engaged_ = true;
    pendingOpaque_ = 0;
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &RegisterUserWithLoginTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult, this,
            &RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult, Qt::UniqueConnection);
    // The OS description is passed by pointer and is not null, so the connection's client info is
    // set even when the text is empty.
    AccountTasks::drive(c, [this] { AccountTasks::connectAnonymously(connection_.get(), device_, &osDescription_); },
                        [this] { sendNewUser(); });
}

void RegisterUserWithLoginTask::sendNewUser()
{
    const quint64 opaque = connection_->nextOpaque();
    // Remembered before posting, so the answer cannot come back ahead of the number it is compared
    // with.
    pendingOpaque_ = opaque;
    const QByteArray login = login_.toUtf8();
    const QByteArray digest = passwordDigest_;
    AccountTasks::post(connection_.get(),
                       [opaque, login, digest](FrontendConnectionInterface* c) {
                           c->sendNewUserLoginWithoutCaptcha(opaque, login, digest);
                       },
                       "sendNewUserLoginWithoutCaptcha");
}

void RegisterUserWithLoginTask::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithLoginTask::onConnectionStateChanged"
                                      << int(state);
    if (!engaged_)
        return;
    // Only state 2 sends from here, so moving on to state 3 does not repeat the registration.
    // State 0 connects again unless the connection has a retry due.
    if (state == 0)
        AccountTasks::connectAnonymously(connection_.get(), device_, &osDescription_,
                                         AccountTasks::ConnectMode::UnlessRetryDue);
    else if (state == 2 && !succeeded_)
        sendNewUser();
}

void RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult(quint64 opaqueData, quint64 result)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult result:"
                                      << AccountTasks::hexCode(result);
    // After a reconnect a late answer to the earlier request no longer matches. With 7 sent first
    // and 8 sent after the drop, only 8 counts.
    if (!engaged_ || pendingOpaque_ == 0 || opaqueData != pendingOpaque_)
        return;
    // Closed and detached before the callback, so later state changes do not bring this task back.
    // Otherwise the state 0 that follows the disconnect below would make it connect anonymously
    // again.
    engaged_ = false;
    pendingOpaque_ = 0;
    AccountTasks::detach(connection_.get(), this);
    // Refusals other than the network codes are all reported as UnknownError.
    CoreApi::NewAccountResult newAccountResult = CoreApi::NewAccountResult::UnknownError;
    if (result == 0) {
        succeeded_ = true;
        newAccountResult = CoreApi::NewAccountResult::Ok;
    } else if (AccountTasks::isNetworkError(result)) {
        newAccountResult = CoreApi::NewAccountResult::NetworkError;
    }
    // The callbacks are copied into temporaries because the signature takes rvalue references; the
    // members keep their own.
    if (taskResultFunc_)
        taskResultFunc_(newAccountResult, login_, password_, false, std::function<void()>(onFinalSuccess_),
                        std::function<void()>(onFinalFail_));
    // Only success drops the anonymous session, and only after the callback has returned.
    if (result == 0)
        AccountTasks::postDisconnect(connection_.get());
}
