/*
 * Stands in for the error-report API: each report method funnels into add(), which appends one
 * Report to a public list, and then fills in the fields that only its kind has. The parameters
 * arrive in differing orders, and the Report gives them one common shape for tests to check. User
 * info is kept apart from the reports, in its own field. Nothing locks the list, so reporting and
 * reading belong on one thread.
 */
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
    enum Kind {
        // The numbers are written out and have gaps (1 and 7 are not used here), so a new entry
        // needs its own explicit value rather than the next one in line.
        EncryptionError = 0,
        LocalStorageSqlError = 2,
        UploadError = 3,
        DownloadError = 4,
        GetEncryptionCertsError = 5,
        FieldsValidationError = 6,
        ContactsImportRequest = 8,
        ContactsImportResult = 9,
        ContactsImportError = 10,
    };

    // One shape for all the kinds. Fields that a report method does not receive keep the defaults
    // below, so a zero or an empty value can also mean "not part of this report".
    struct Report
    {
        // The default is itself a real kind, so a default-made Report looks like an encryption
        // error; check the size of the list before relying on the kind.
        Kind kind = EncryptionError;
        QByteArray senderHash;
        qulonglong senderDevHash = 0;
        qulonglong senderMessageId = 0;
        QByteArray receiverHash;
        qlonglong chatIdOnServer = 0;
        QString errorText;
        qulonglong fname = 0;
        uint blockIndex = 0;
        QString debugData;
        // The import reports: the session in errorText, the counts in parameter order.
        QList<int> counts;
    };

    RecordingErrorsReportsApi() : ErrorsReportsApiInterface(false) {}

    void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash, qulonglong senderMessageId,
                                    QByteArray recieverHash, qlonglong gchatId, QString errorText) override
    {
        // add() has no parameter for the device hash, as only this report and the
        // fields-validation one carry it; it is set through the returned reference, on the entry
        // already in the list.
        add(LocalStorageSqlError, errorText, senderHash, senderMessageId, recieverHash, gchatId).senderDevHash =
            senderDevHash;
    }

    void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash, qulonglong senderMessageId,
                                     QByteArray recieverHash, qlonglong gchatId, QString errorText) override
    {
        add(FieldsValidationError, errorText, senderHash, senderMessageId, recieverHash, gchatId).senderDevHash =
            senderDevHash;
    }

    void reportGetEncryptionCertsError(QString errorText, QByteArray senderHash, QByteArray recieverHash,
                                       qlonglong gchatId) override
    {
        // This report has no message id, so 0 is passed to reach the receiver and chat parameters
        // after it.
        add(GetEncryptionCertsError, errorText, senderHash, 0, recieverHash, gchatId);
    }

    void reportDownloadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                             QByteArray recieverHash, qlonglong gchatId, qulonglong fname, uint blockIndex) override
    {
        // The reference points into the list, so it is used only until the next add().
        Report& report = add(DownloadError, errorText, senderHash, senderMessageId, recieverHash, gchatId);
        report.fname = fname;
        report.blockIndex = blockIndex;
    }

    void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                           QByteArray recieverHash, qlonglong gchatId) override
    {
        add(UploadError, errorText, senderHash, senderMessageId, recieverHash, gchatId);
    }

    void reportEncryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                               QByteArray recieverHash, qlonglong gchatId, QString jsonDebugData) override
    {
        add(EncryptionError, errorText, senderHash, senderMessageId, recieverHash, gchatId).debugData = jsonDebugData;
    }

    // Recorded as the API sends it: a download error.
    void reportDecryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                               QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                               QString jsonDebugData) override
    {
        // Shares its kind with reportDownloadError(). The two differ in what they fill: this one
        // sets debugData and leaves blockIndex at 0, the other sets blockIndex and leaves
        // debugData empty.
        Report& report = add(DownloadError, errorText, senderHash, senderMessageId, recieverHash, gchatId);
        report.fname = fname;
        report.debugData = jsonDebugData;
    }

    void reportContactsImportRequest(QString sessionId, int visibleContactsCount, int contactsForImportCount,
                                     int normalizedPhonesCount) override
    {
        // Passing 12, 5 and 4 records counts as {12, 5, 4}; the meaning of a position depends on
        // the kind, as the result report puts other numbers there.
        add(ContactsImportRequest, sessionId).counts = {visibleContactsCount, contactsForImportCount,
                                                        normalizedPhonesCount};
    }

    void reportContactsImportResult(QString sessionId, int visibleContactsCount, int importedContactsCount,
                                    int potentialContactsCount) override
    {
        add(ContactsImportResult, sessionId).counts = {visibleContactsCount, importedContactsCount,
                                                       potentialContactsCount};
    }

    void reportContactsImportError(QString sessionId, QString errorText) override
    {
        // Session and text are joined in errorText, and counts stays empty: session "s1" with text
        // "timeout" is recorded as "s1: timeout".
        add(ContactsImportError, sessionId + ": " + errorText);
    }

    // Only the latest info is kept; a second call replaces the first and adds nothing to the
    // reports.
    void setUserInfo(ErrorsReportsApiInterface::UserInfo info) override { userInfo = info; }

    QList<Report> reports;
    ErrorsReportsApiInterface::UserInfo userInfo;

private:
    // Takes the text right after the kind, although some report methods receive it last. Both
    // hashes have the same type, so swapping them in a call would still compile. The defaults
    // serve the import reports, which have neither sender nor chat.
    Report& add(Kind kind, const QString& errorText, const QByteArray& senderHash = QByteArray(),
                qulonglong senderMessageId = 0, const QByteArray& receiverHash = QByteArray(), qlonglong chatId = 0)
    {
        Report report;
        report.kind = kind;
        report.errorText = errorText;
        report.senderHash = senderHash;
        report.senderMessageId = senderMessageId;
        report.receiverHash = receiverHash;
        report.chatIdOnServer = chatId;
        reports.append(report);
        // Returns the stored entry and not the local copy, so that callers' later assignments
        // reach the list. The next append may move the entries and make the reference invalid.
        return reports.last();
    }
};
