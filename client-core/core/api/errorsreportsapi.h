/*
 * Holds the state that decides what happens to an error report: two permission switches, the
 * connection flag, the user's identity and the reports waiting for an answer. The reporting slots
 * read this state, and the slots for connection, settings and user info change it. Set the user
 * info before the first report, since a report is stamped when it is made and not corrected later.
 * Nothing here is locked, so the getters too belong on the object's thread.
 */
#pragma once

#include "core/network/frontendconnectioninterface.h"
#include "core/network/messagingerrorinfo.h"
#include "core/storages/errorsreportsapiinterface.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMap>

#include <memory>

class CoreThread;
class LocalCachedRequestsStorageInterface;

Q_DECLARE_LOGGING_CATEGORY(lcErrorsReportsApi)

// Sends error reports to the front server once it allows them. Each report is
// stamped with the user's identity and stored under its tag first; it is sent
// at once while online, and every stored report goes out again at each
// sign-in until the server has accepted it. Lives on the core's execution
// thread, beside the cached-requests storage.
class ErrorsReportsApi : public ErrorsReportsApiInterface
{
    Q_OBJECT

public:
    ErrorsReportsApi(const std::shared_ptr<CoreThread>& thread,
                     std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                     std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequests);
    ~ErrorsReportsApi() override;

    bool reportsAllowed() const { return reportsAllowed_; }
    bool contactsImportReportsEnabled() const { return contactsImportReportsEnabled_; }
    bool isConnected() const { return connected_; }
    // Counts reports that reportError sent at once and the server has not accepted, refused ones
    // included. Reports stored while offline are not in it, so zero does not mean that the storage
    // is empty.
    int pendingReportCount() const { return pendingReports_.size(); }

public slots:
    void reportError(MessagingErrorInfo error);
    void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash, qulonglong senderMessageId,
                                    QByteArray recieverHash, qlonglong gchatId, QString errorText) override;
    void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash, qulonglong senderMessageId,
                                     QByteArray recieverHash, qlonglong gchatId, QString errorText) override;
    // Default arguments follow the static type of the call, so calls through the interface use the
    // interface's defaults; keep the two alike.
    void reportGetEncryptionCertsError(QString errorText, QByteArray senderHash = QByteArray(),
                                       QByteArray recieverHash = QByteArray(), qlonglong gchatId = 0) override;
    void reportDownloadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                             QByteArray recieverHash, qlonglong gchatId, qulonglong fname, uint blockIndex) override;
    void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                           QByteArray recieverHash, qlonglong gchatId) override;
    void reportEncryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                               QByteArray recieverHash, qlonglong gchatId, QString jsonDebugData) override;
    void reportDecryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                               QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                               QString jsonDebugData) override;
    void reportContactsImportRequest(QString sessionId, int visibleContactsCount, int contactsForImportCount,
                                     int normalizedPhonesCount) override;
    void reportContactsImportResult(QString sessionId, int visibleContactsCount, int importedContactsCount,
                                    int potentialContactsCount) override;
    void reportContactsImportError(QString sessionId, QString errorText) override;
    void setUserInfo(ErrorsReportsApiInterface::UserInfo info) override;

    // The opaque is the row id of the stored report, not a separate counter.
    void onSendMessagingErrorInfoResult(qulonglong opaqueData, qulonglong result);
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onOnlineStatusChanged(int status);
    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contour, qulonglong clientSettingsHash,
                                bool changed);
    // Sends every stored report again, each under its row id.
    void fetch();

signals:
    // A report the server accepted, as its caller made it.
    void callbackErrorReportSended(MessagingErrorInfo error);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    void send(qint64 rowId, const MessagingErrorInfo& report);

    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequests_;
    // Gates reportError and is cleared by deinitialization.
    bool reportsAllowed_ = false;
    bool contactsImportReportsEnabled_ = false;
    // Decides whether a new report is sent at once or just stored.
    bool connected_ = false;
    // Needed beside userInfo_, because an empty identity could not be told from one that was never
    // set.
    bool userInfoSet_ = false;
    ErrorsReportsApiInterface::UserInfo userInfo_;
    // Keyed by row id. Holds the caller's unstamped report for callbackErrorReportSended; an entry
    // leaves when the server accepts the report, and a refusal keeps it.
    QHash<quint64, std::shared_ptr<MessagingErrorInfo>> pendingReports_;
};
