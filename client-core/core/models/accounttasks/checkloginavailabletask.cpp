/*
 * Checks a login with one request and one matching answer. start hashes the login, attaches to the
 * connection's signals and takes the step that fits the current state; on an encrypted session
 * sendCheck posts the request under a fresh opaque. A drop before the answer leads to a reconnect
 * and a new request. The answer detaches the task before finished is emitted.
 */
#include "core/models/accounttasks/checkloginavailabletask.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/accounttaskslog.h"

#include <QCryptographicHash>

CheckLoginAvailableTask::CheckLoginAvailableTask(std::shared_ptr<FrontendConnectionInterface> connection)
    : connection_(std::move(connection))
{
}

void CheckLoginAvailableTask::start(QString login, DeviceIdentity device)
{
    // An uninitialized connection is logged and still used; only a null one ends the start.
    if (!connection_ || !connection_->isInitialized())
        qCCritical(lcAccountTasks).noquote() << objectName() << "FrontendConnection is not initialized.";
    if (!connection_)
        return;
    // Set before any step, since the slots ignore everything while engaged_ is false.
    engaged_ = true;
    pendingOpaque_ = 0;
    FrontendConnectionInterface* c = connection_.get();
    // UniqueConnection keeps a second start from having each signal delivered twice.
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &CheckLoginAvailableTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCheckLoginResult, this, &CheckLoginAvailableTask::onCheckLoginResult,
            Qt::UniqueConnection);
    // Lowered before hashing, so "Alice" and "alice" ask about the same login.
    const QString lowered = login.toLower();
    loginHash_ = QCryptographicHash::hash(lowered.toUtf8(), QCryptographicHash::Sha256);
    device_ = device;
    qCDebug(lcAccountTasks).noquote() << objectName() << "CheckLoginAvailableTask::start login:" << lowered
                                      << "LoginHash:" << QString::fromLatin1(loginHash_.toHex());
    AccountTasks::drive(c, [this] { AccountTasks::connectAnonymously(connection_.get(), device_, nullptr); },
                        [this] { sendCheck(); });
}

void CheckLoginAvailableTask::sendCheck()
{
    const quint64 opaque = connection_->nextOpaque();
    // Each send replaces the awaited opaque: if 7 is followed by 8, the answer to 7 is ignored.
    pendingOpaque_ = opaque;
    const QByteArray hash = loginHash_;
    AccountTasks::post(connection_.get(),
                       [opaque, hash](FrontendConnectionInterface* c) { c->sendCheckLoginV2(opaque, hash); },
                       "sendCheckLoginV2");
}

void CheckLoginAvailableTask::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "CheckLoginAvailableTask::onConnectionStateChanged"
                                      << int(state);
    if (!engaged_)
        return;
    if (state == 0)
        AccountTasks::connectAnonymously(connection_.get(), device_, nullptr, AccountTasks::ConnectMode::UnlessRetryDue);
    else if (state == 2 || state == 3)
        sendCheck();
}

void CheckLoginAvailableTask::onCheckLoginResult(quint64 opaqueData, quint64 resultCode)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "CheckLoginAvailableTask::onCheckLoginResult" << resultCode;
    // 0 means no request is pending, so an answer carrying opaque 0 cannot match by accident.
    if (!engaged_ || pendingOpaque_ == 0 || opaqueData != pendingOpaque_)
        return;
    // Codes that fit no branch, 0 among them, stay UnknownError.
    CoreApi::CheckLoginResult result = CoreApi::CheckLoginResult::UnknownError;
    if (resultCode == 2)
        result = CoreApi::CheckLoginResult::Free;
    else if (resultCode == 1)
        result = CoreApi::CheckLoginResult::Taken;
    else if (AccountTasks::isNetworkError(resultCode))
        result = CoreApi::CheckLoginResult::NetworkError;
    // Cleared before the signal, so a receiver that calls start again from finished does not have
    // its new state wiped.
    engaged_ = false;
    pendingOpaque_ = 0;
    AccountTasks::detach(connection_.get(), this);
    emit finished(result);
}
