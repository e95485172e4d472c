/*
 * Renews an account's key pairs in two rounds with the server: start() checks the connection and
 * asks for certificates, onCallbackCertReq() uses the request id it gets to ask for their making,
 * and onCallbackCertMakeResult() takes the certificates and stores them. The keys and the numbers
 * of the open requests live in certificates_, which also tells this task's answers from others.
 * Once started, a failure or a success ends in finish(), which detaches from the connection before
 * it calls back.
 */
#include "core/models/accounttasks/renewcertificatestask.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/accounttaskslog.h"
#include "core/storages/localaccountstorageinterface.h"

RenewCertificatesTask::RenewCertificatesTask(std::shared_ptr<FrontendConnectionInterface> connection,
                                             std::shared_ptr<LocalAccountStorageInterface> accountStorage)
    : connection_(std::move(connection))
    , accountStorage_(std::move(accountStorage))
{
}

// A refused start calls back before start() returns, so the caller must be ready for the result by
// then. There is one callback_, which a further start() replaces.
void RenewCertificatesTask::start(QString login, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
                                  QString osDescription, std::function<void(CoreApi::RenewKeyPairsResult)> callback)
{
    login_ = login.toLower();
    deviceHash_ = deviceHash;
    deviceName_ = deviceName;
    deviceUniqueHash_ = deviceUniqueHash;
    osDescription_ = osDescription;
    callback_ = std::move(callback);
    // Answers to an earlier start are not this one's.
    certificates_.forgetRequests();

    if (!connection_ || !connection_->isInitialized()) {
        qCCritical(lcAccountTasks).noquote() << objectName() << "RenewCertificatesTask FrontendConnection is not initialized.";
        finish(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    const int state = connection_->connectionState();
    // The task cannot log in by itself, so a state other than these two ends it at once instead of
    // waiting for a better one.
    if (state != FrontendConnectionInterface::PasswordSession && state != FrontendConnectionInterface::Online) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "RenewCertificatesTask FrontendConnection invalid connection state.";
        finish(CoreApi::RenewKeyPairsResult::WrongOnlineState);
        return;
    }
    FrontendConnectionInterface* c = connection_.get();
    // Both slots are connected before the request goes out, so its answer cannot be missed.
    // Qt::UniqueConnection keeps a second start() without a finish() in between from running each
    // slot twice per signal.
    connect(c, &FrontendConnectionInterface::callbackCertReq, this, &RenewCertificatesTask::onCallbackCertReq,
            Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, this,
            &RenewCertificatesTask::onCallbackCertMakeResult, Qt::UniqueConnection);
    qCDebug(lcAccountTasks).noquote() << objectName() << "RenewCertificatesTask::start sending certReq";
    if (!certificates_.requestCertificates(c, deviceHash_, login_)) {
        qCCritical(lcAccountTasks).noquote() << objectName() << "RenewCertificatesTask::start key pairs not made.";
        finish(CoreApi::RenewKeyPairsResult::UnknownError);
    }
}

void RenewCertificatesTask::onCallbackCertReq(quint64 opaqueData, quint64 result, quint64 reqId)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "RenewCertificatesTask::onCallbackCertReq result:"
                                      << AccountTasks::hexCode(result) << "reqId:" << reqId;
    // The connection is shared and other tasks listen to the same signal. This check has to come
    // before the one on result, or another task's failure would end this renewal.
    if (!certificates_.isCertReqAnswer(opaqueData))
        return;
    if (result != 0) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "RenewCertificatesTask::onCallbackCertReq reqId = 0. Something wrong.";
        finish(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    // The server's reqId ties this second request to the one it has just accepted.
    certificates_.requestMaking(connection_.get(), reqId);
}

void RenewCertificatesTask::onCallbackCertMakeResult(quint64 opaqueData, quint64 result,
                                                     const CertMakeResultParams& params)
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "RenewCertificatesTask::onCallbackCertMakeResult result:"
                                      << AccountTasks::hexCode(result);
    if (!certificates_.isCertMakeAnswer(opaqueData))
        return;
    if (result != 0) {
        finish(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    // Certificates are checked against the new keys before anything is written, so a mismatch
    // leaves the stored account as it was.
    if (!certificates_.takeCertificates(params)) {
        qCCritical(lcAccountTasks).noquote()
            << objectName() << "RenewCertificatesTask::onCallbackCertMakeResult certificates missing or not of our keys.";
        finish(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    // The connection itself stays online.
    finish(storeAccountIntoLocalDataBase() ? CoreApi::RenewKeyPairsResult::Ok : CoreApi::RenewKeyPairsResult::UnknownError);
}

// Runs while finish()'s argument is worked out, so the keys are already written when the callback
// hears Ok.
bool RenewCertificatesTask::storeAccountIntoLocalDataBase()
{
    qCDebug(lcAccountTasks).noquote() << objectName() << "RenewCertificatesTask::storeAccountIntoLocalDataBase";
    if (!certificates_.store(accountStorage_.get())) {
        qCCritical(lcAccountTasks).noquote() << objectName() << "Failed to updateAccountKeysAndCertificates.";
        return false;
    }
    return true;
}

void RenewCertificatesTask::finish(CoreApi::RenewKeyPairsResult result)
{
    // Requests are forgotten and signals cut before the callback runs, so no late answer can
    // report a second result.
    certificates_.forgetRequests();
    AccountTasks::detach(connection_.get(), this);
    if (callback_)
        callback_(result);
}
