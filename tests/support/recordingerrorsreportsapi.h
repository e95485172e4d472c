#pragma once

#include "core/storages/errorsreportsapiinterface.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Keeps every error report it is given, in order.
class RecordingErrorsReportsApi : public ErrorsReportsApiInterface
{
public:
    // The report kinds of the error-report API.
    enum Kind { LocalStorageSqlError = 2, UploadError = 3, FieldsValidationError = 6 };

    struct Report
    {
        Kind kind;
        QByteArray senderHash;
        qulonglong senderDevHash;
        qulonglong senderMessageId;
        QByteArray receiverHash;
        qlonglong chatIdOnServer;
        QString errorText;
    };

    RecordingErrorsReportsApi() : ErrorsReportsApiInterface(false) {}

    void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash, qulonglong senderMessageId,
                                    QByteArray recieverHash, qlonglong gchatId, QString errorText) override
    {
        reports.append({LocalStorageSqlError, senderHash, senderDevHash, senderMessageId, recieverHash, gchatId,
                        errorText});
    }

    void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash, qulonglong senderMessageId,
                                     QByteArray recieverHash, qlonglong gchatId, QString errorText) override
    {
        reports.append({FieldsValidationError, senderHash, senderDevHash, senderMessageId, recieverHash, gchatId,
                        errorText});
    }

    void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                           QByteArray recieverHash, qlonglong gchatId) override
    {
        reports.append({UploadError, senderHash, 0, senderMessageId, recieverHash, gchatId, errorText});
    }

    QList<Report> reports;
};
