#pragma once

#include "core/network/messagingerrorinfo.h"

#include <QByteArray>
#include <QString>

// What a report is about; the value travels in the stored record, the name in
// the JSON text.
enum class MessagingErrorType : int {
    EncryptionError = 0,
    DecryptionError = 1,
    LocalStorageSqlError = 2,
    UploadError = 3,
    DownloadError = 4,
    GetEncryptionCertsError = 5,
    FieldsValidationError = 6,
    TestInfoNotError = 7,
    ContactsImportRequest = 8,
    ContactsImportResult = 9,
    ContactsImportError = 10,
};

// The name sent for a type; empty for a value outside the eleven.
QString messagingErrorTypeName(int type);

// The JSON text of a report: {"message": {...}} in compact form with the keys
// of each object in ascending order, then a line feed. The 64-bit values are
// JSON numbers (doubles).
QByteArray makeMessagingErrorJson(const MessagingErrorInfo& info);
