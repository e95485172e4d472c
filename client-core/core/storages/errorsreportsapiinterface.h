#pragma once

#include "core/components/corecomponent.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

// Reports of failures in the message path and of address-book imports,
// queued for the front server. Callers on another thread post their calls to
// the component's thread.
class ErrorsReportsApiInterface : public CoreComponent
{
    Q_OBJECT

public:
    // Who sends the reports, stamped into each one when it is made.
    struct UserInfo
    {
        QString login;
        qint64 devId = 0;
        QString devName;
        QString platform;
        QString architecture;
    };

    using CoreComponent::CoreComponent;

public slots:
    // A failed local-storage write of the message the values identify.
    virtual void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                            qulonglong senderMessageId, QByteArray recieverHash, qlonglong gchatId,
                                            QString errorText) = 0;
    // A message whose fields are not valid.
    virtual void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                             qulonglong senderMessageId, QByteArray recieverHash,
                                             qlonglong gchatId, QString errorText) = 0;
    virtual void reportGetEncryptionCertsError(QString errorText, QByteArray senderHash = QByteArray(),
                                               QByteArray recieverHash = QByteArray(), qlonglong gchatId = 0) = 0;
    virtual void reportDownloadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                     QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                                     uint blockIndex) = 0;
    // A failed message-service request or block transfer (kind 3).
    virtual void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                   QByteArray recieverHash, qlonglong gchatId) = 0;
    virtual void reportEncryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                       QByteArray recieverHash, qlonglong gchatId, QString jsonDebugData) = 0;
    // Reported as a download error.
    virtual void reportDecryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                       QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                                       QString jsonDebugData) = 0;
    // The address-book import reports go out only when the server enabled them.
    virtual void reportContactsImportRequest(QString sessionId, int visibleContactsCount, int contactsForImportCount,
                                             int normalizedPhonesCount) = 0;
    virtual void reportContactsImportResult(QString sessionId, int visibleContactsCount, int importedContactsCount,
                                            int potentialContactsCount) = 0;
    virtual void reportContactsImportError(QString sessionId, QString errorText) = 0;
    virtual void setUserInfo(ErrorsReportsApiInterface::UserInfo info) = 0;

signals:
    // The server allows error reports.
    void callbackErrorsReportsAllowed();
};

Q_DECLARE_METATYPE(ErrorsReportsApiInterface::UserInfo)
