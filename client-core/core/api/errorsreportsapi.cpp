/*
 * Turns errors into stored reports and delivers them to the front server. A typed method fills a
 * MessagingErrorInfo and hands it to reportError, which stamps it, writes it to the cached
 * requests and, when connected, sends it with the row id as its opaque. The server's answer brings
 * that id back, and onSendMessagingErrorInfoResult deletes the row on success. Client settings
 * open the gate for new reports, while going online or receiving the user info starts a fetch of
 * the stored ones. The flags and the pending hash have no lock, so the methods belong on the
 * object's thread.
 */
#include "core/api/errorsreportsapi.h"

#include "core/api/messagingerrorjson.h"
#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QDataStream>
#include <QDateTime>

Q_LOGGING_CATEGORY(lcErrorsReportsApi, "c.utils.ap")

namespace {

// Used both for writing and for reading. Rows outlive the run that wrote them, so with another
// version here old rows could be misread or dropped by fetch.
constexpr int kErrorReportStreamVersion = QDataStream::Qt_5_4;

// A missing key counts as off. Case does not matter, so "True" and "TRUE" switch on, but "1" or
// "yes" does not.
bool errorReportsSwitchOn(const QMap<QString, QString>& settings, const QString& key)
{
    return settings.contains(key) && settings.value(key).toLower() == QLatin1String("true");
}

// A report of the given type made now, with the fields every typed report has.
MessagingErrorInfo newErrorReport(MessagingErrorType type, const QString& errorText)
{
    MessagingErrorInfo info;
    // Taken when the report is made, so a report that waits offline still shows the time of the
    // error and not of its delivery.
    info.dateTime = QDateTime::currentDateTime();
    info.type = int(type);
    info.errorText = errorText;
    return info;
}

// The same, about one message.
MessagingErrorInfo newMessageErrorReport(MessagingErrorType type, const QString& errorText,
                                         const QByteArray& senderHash, qulonglong senderMessageId,
                                         const QByteArray& recieverHash, qlonglong gchatId)
{
    MessagingErrorInfo info = newErrorReport(type, errorText);
    info.senderHash = senderHash;
    // The cast keeps the 64 bits but reads them as signed: an id of 2^64 - 1 is stored as -1, and
    // casting it back to unsigned gives the old id.
    info.senderMessageId = qint64(senderMessageId);
    info.recieverHash = recieverHash;
    info.gchatId = gchatId;
    return info;
}

}  // namespace

ErrorsReportsApi::ErrorsReportsApi(const std::shared_ptr<CoreThread>& thread,
                                   std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                                   std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequests)
    : ErrorsReportsApiInterface(true)
    , frontendConnection_(std::move(frontendConnection))
    , cachedRequests_(std::move(cachedRequests))
{
    // Without a thread the object stays on the one that created it. The move has to be made from
    // the object's current thread, which holds inside the constructor.
    if (thread)
        moveToThread(thread.get());
    // Qt cannot queue a call to another thread with argument types it does not know; it drops the
    // call with a warning.
    qRegisterMetaType<MessagingErrorInfo>("MessagingErrorInfo");
    // Written without a space after the comma, as Qt normalizes type names in signatures.
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<ErrorsReportsApiInterface::UserInfo>("ErrorsReportsApiInterface::UserInfo");
}

ErrorsReportsApi::~ErrorsReportsApi() = default;

bool ErrorsReportsApi::doInitialize()
{
    // Both dependencies are checked before the first connect, so a failed start leaves no
    // connections behind. Casting a null pointer to the base keeps it null, so the test in the
    // loop sees it.
    for (const CoreComponent* dependency :
         {static_cast<const CoreComponent*>(frontendConnection_.get()),
          static_cast<const CoreComponent*>(cachedRequests_.get())}) {
        if (!dependency) {
            DCHECK(false) << "an instance of a dependent core component has not been created";
            return false;
        }
        if (!dependency->isInitialized()) {
            DCHECK(false) << "an instance of a dependent core component has not been initialized";
            return false;
        }
    }
    FrontendConnectionInterface* connection = frontendConnection_.get();
    // These are automatic connections: a signal emitted on another thread is queued, and the
    // handler runs on this object's thread.
    connections_ << connect(connection, &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult, this,
                            &ErrorsReportsApi::onSendMessagingErrorInfoResult);
    connections_ << connect(connection, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
                            &ErrorsReportsApi::onConnectionStateChanged);
    connections_ << connect(connection, &FrontendConnectionInterface::callbackOnlineStatusChanged, this,
                            &ErrorsReportsApi::onOnlineStatusChanged);
    connections_ << connect(connection, &FrontendConnectionInterface::callbackClientSettingsResult, this,
                            &ErrorsReportsApi::onClientSettingsResult);
    return ErrorsReportsApiInterface::doInitialize();
}

void ErrorsReportsApi::doDeinitialize()
{
    // After a new initialization reportError drops reports until the client settings grant them
    // again.
    reportsAllowed_ = false;
    ErrorsReportsApiInterface::doDeinitialize();
}

void ErrorsReportsApi::onClientSettingsResult(QMap<QString, QString> clientSettings, uchar, qulonglong, bool)
{
    // Neither switch is turned off again by later settings.
    if (errorReportsSwitchOn(clientSettings, QStringLiteral("isContactsImportReportsEnabled")))
        contactsImportReportsEnabled_ = true;
    // The signal goes out for each settings result that has the switch on, not just for the first.
    if (errorReportsSwitchOn(clientSettings, QStringLiteral("isErrorReportsAllowed"))) {
        reportsAllowed_ = true;
        emit callbackErrorsReportsAllowed();
    }
}

// States other than Online and NotConnected leave the flag as it was. Stored reports go out here
// if both the permission and the user info are already there; if the user info comes later,
// setUserInfo does the fetch.
void ErrorsReportsApi::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    if (state == FrontendConnectionInterface::Online) {
        connected_ = true;
        if (reportsAllowed_ && userInfoSet_)
            fetch();
    } else if (state == FrontendConnectionInterface::NotConnected) {
        connected_ = false;
    }
}

// This can clear the flag but not set it; a status other than zero changes nothing, and Online in
// onConnectionStateChanged is what sets it.
void ErrorsReportsApi::onOnlineStatusChanged(int status)
{
    if (status == 0)
        connected_ = false;
}

// The identity applies to reports made from now on. Rows already stored keep the identity they
// were stamped with, as fetch sends them unchanged. Each call made while connected sends the
// stored rows again under the same ids.
void ErrorsReportsApi::setUserInfo(ErrorsReportsApiInterface::UserInfo info)
{
    userInfo_ = info;
    userInfoSet_ = true;
    if (connected_)
        fetch();
}

void ErrorsReportsApi::reportError(MessagingErrorInfo error)
{
    // A report made without permission is dropped and not kept for later.
    if (!reportsAllowed_)
        return;
    // Stamped with the identity known now, not at the time it is sent.
    MessagingErrorInfo stamped = error;
    stamped.login = userInfo_.login;
    stamped.devId = userInfo_.devId;
    stamped.devName = userInfo_.devName;
    stamped.platform = userInfo_.platform;
    stamped.architecture = userInfo_.architecture;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kErrorReportStreamVersion);
    stream << stamped;
    // The row id links the stored row, the request and the answer. With row 7, the report goes out
    // with opaque 7, and the answer (7, 0) deletes row 7. An id of 0 counts as a failed store;
    // such a report is not sent either, since no row could be matched to its answer.
    const qint64 rowId = cachedRequests_->addNewRequest(CachedErrorReport, bytes);
    if (rowId == 0) {
        qCWarning(lcErrorsReportsApi) << "reportError" << "the report could not be stored";
        return;
    }
    // The stored row is enough for later delivery by fetch. No pending entry is made, so
    // callbackErrorReportSended will not be emitted for this report.
    if (!connected_)
        return;
    // Entered before the send, so that an answer cannot come ahead of its entry. The caller's own
    // report is kept, without the stamp.
    pendingReports_.insert(quint64(rowId), std::make_shared<MessagingErrorInfo>(error));
    send(rowId, stamped);
}

// Takes all rows with the report tag, including those sent before that still wait for an answer;
// the row id stays the same, so a later answer still finds its row.
void ErrorsReportsApi::fetch()
{
    for (const CachedRequest& request : cachedRequests_->getRequestsByTag(CachedErrorReport)) {
        QDataStream stream(request.request);
        stream.setVersion(kErrorReportStreamVersion);
        MessagingErrorInfo report;
        stream >> report;
        // The status catches a row that ends too early, and atEnd catches one with bytes left
        // over, as from a different field layout.
        if (stream.status() != QDataStream::Ok || !stream.atEnd()) {
            // It can never be sent: the row would come back at every sign-in.
            qCWarning(lcErrorsReportsApi) << "fetch" << "dropping a stored report that cannot be read, id:"
                                          << request.id;
            cachedRequests_->removeRequestById(request.id);
            continue;
        }
        send(request.id, report);
    }
}

void ErrorsReportsApi::send(qint64 rowId, const MessagingErrorInfo& report)
{
    // The lambda captures this shared pointer and not the object itself, so the connection lives
    // until the posted call has run, even if this object is gone by then.
    const std::shared_ptr<FrontendConnectionInterface> connection = frontendConnection_;
    postFunc(connection.get(), [connection, rowId, report] { connection->sendMessagingErrorInfo(quint64(rowId), report); },
             "sendMessagingErrorInfo");
}

// Zero is the one result that counts as accepted. After a refusal both the row and the pending
// entry stay, so a later success for the same id still emits the signal.
void ErrorsReportsApi::onSendMessagingErrorInfoResult(qulonglong opaqueData, qulonglong result)
{
    if (result != 0) {
        // Stays stored: it goes out again at the next fetch.
        qCDebug(lcErrorsReportsApi) << "onSendMessagingErrorInfoResult" << QString::number(result, 16);
        return;
    }
    // Done before the lookup, because reports stored offline or in an earlier run have a row but
    // no pending entry.
    cachedRequests_->removeRequestById(qint64(opaqueData));
    const auto pending = pendingReports_.find(opaqueData);
    if (pending == pendingReports_.end())
        return;
    // Copied out first, as erasing destroys the hash's own pointer. The signal comes last, so a
    // slot that reports a new error may change the hash freely.
    const std::shared_ptr<MessagingErrorInfo> report = pending.value();
    pendingReports_.erase(pending);
    emit callbackErrorReportSended(*report);
}

// --- typed reports ------------------------------------------------------------

void ErrorsReportsApi::reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                                  qulonglong senderMessageId, QByteArray recieverHash,
                                                  qlonglong gchatId, QString errorText)
{
    MessagingErrorInfo info = newMessageErrorReport(MessagingErrorType::LocalStorageSqlError, errorText, senderHash,
                                                    senderMessageId, recieverHash, gchatId);
    info.senderDevHash = qint64(senderDevHash);
    reportError(info);
}

void ErrorsReportsApi::reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                                   qulonglong senderMessageId, QByteArray recieverHash,
                                                   qlonglong gchatId, QString errorText)
{
    MessagingErrorInfo info = newMessageErrorReport(MessagingErrorType::FieldsValidationError, errorText, senderHash,
                                                    senderMessageId, recieverHash, gchatId);
    info.senderDevHash = qint64(senderDevHash);
    reportError(info);
}

void ErrorsReportsApi::reportGetEncryptionCertsError(QString errorText, QByteArray senderHash,
                                                     QByteArray recieverHash, qlonglong gchatId)
{
    // The caller has no message id to give here, so it is set to 0.
    reportError(newMessageErrorReport(MessagingErrorType::GetEncryptionCertsError, errorText, senderHash, 0,
                                      recieverHash, gchatId));
}

void ErrorsReportsApi::reportDownloadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                           QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                                           uint blockIndex)
{
    MessagingErrorInfo info = newMessageErrorReport(MessagingErrorType::DownloadError, errorText, senderHash,
                                                    senderMessageId, recieverHash, gchatId);
    info.fname = qint64(fname);
    // A block index above 2147483647 would turn negative in the signed field.
    info.blockIndex = int(blockIndex);
    reportError(info);
}

void ErrorsReportsApi::reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                         QByteArray recieverHash, qlonglong gchatId)
{
    reportError(newMessageErrorReport(MessagingErrorType::UploadError, errorText, senderHash, senderMessageId,
                                      recieverHash, gchatId));
}

void ErrorsReportsApi::reportEncryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                             QByteArray recieverHash, qlonglong gchatId, QString jsonDebugData)
{
    MessagingErrorInfo info = newMessageErrorReport(MessagingErrorType::EncryptionError, errorText, senderHash,
                                                    senderMessageId, recieverHash, gchatId);
    info.debugDataJson = jsonDebugData;
    reportError(info);
}

void ErrorsReportsApi::reportDecryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                             QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                                             QString jsonDebugData)
{
    // The server files decryption failures with the downloads.
    MessagingErrorInfo info = newMessageErrorReport(MessagingErrorType::DownloadError, errorText, senderHash,
                                                    senderMessageId, recieverHash, gchatId);
    // Unlike reportDownloadError, this leaves blockIndex unset and fills the debug data.
    info.fname = qint64(fname);
    info.debugDataJson = jsonDebugData;
    reportError(info);
}

void ErrorsReportsApi::reportContactsImportRequest(QString sessionId, int visibleContactsCount,
                                                   int contactsForImportCount, int normalizedPhonesCount)
{
    // Import reports pass two gates: this switch, and then the general permission in reportError.
    if (!contactsImportReportsEnabled_)
        return;
    // The arg call with several strings replaces all markers in one pass, which is why the numbers
    // are made strings first. A session id of "a%2" stays as it is, while chained calls would put
    // the next value into it.
    reportError(newErrorReport(
        MessagingErrorType::ContactsImportRequest,
        QStringLiteral("session id: %1, visible contacts count: %2, contacts for import count: %3, "
                       "normalized phones count: %4")
            .arg(sessionId, QString::number(visibleContactsCount), QString::number(contactsForImportCount),
                 QString::number(normalizedPhonesCount))));
}

void ErrorsReportsApi::reportContactsImportResult(QString sessionId, int visibleContactsCount,
                                                  int importedContactsCount, int potentialContactsCount)
{
    if (!contactsImportReportsEnabled_)
        return;
    // For session "s1" with 5 visible, 3 imported and 2 potential contacts the text reads "session
    // id: s1, visible contacts count: 5, imported contacts count 3, potential contacts count: 2".
    reportError(newErrorReport(
        MessagingErrorType::ContactsImportResult,
        QStringLiteral("session id: %1, visible contacts count: %2, imported contacts count %3, "
                       "potential contacts count: %4")
            .arg(sessionId, QString::number(visibleContactsCount), QString::number(importedContactsCount),
                 QString::number(potentialContactsCount))));
}

void ErrorsReportsApi::reportContactsImportError(QString sessionId, QString errorText)
{
    if (!contactsImportReportsEnabled_)
        return;
    // The error text may contain percent markers of its own; the single pass leaves them alone.
    reportError(newErrorReport(MessagingErrorType::ContactsImportError,
                               QStringLiteral("session id: %1, error: %2").arg(sessionId, errorText)));
}
