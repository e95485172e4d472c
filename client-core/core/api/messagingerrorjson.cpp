/*
 * Turns one messaging error record into a line of JSON text. makeMessagingErrorJson copies the
 * record's fields into an inner object, takes the word for the numeric type from
 * messagingErrorTypeName, and wraps the object under a single key. Neither function changes shared
 * state, so they can be called in any order.
 */
#include "core/api/messagingerrorjson.h"

#include <QJsonDocument>
#include <QJsonObject>

QString messagingErrorTypeName(int type)
{
    // The position in the table is the value of MessagingErrorType, so a new name goes at its
    // enumerator's index: names[3] is UploadError, whose value is 3.
    static const char* const names[] = {
        "EncryptionError",         "DecryptionError",       "LocalStorageSqlError", "UploadError",
        "DownloadError",           "GetEncryptionCertsError", "FieldsValidationError", "TestInfoNotError",
        "ContactsImportRequest",   "ContactsImportResult",  "ContactsImportError",
    };
    // The bound follows the table's length: with eleven entries 0 to 10 pass, while -1 and 11 give
    // an empty name.
    if (type < 0 || type >= int(sizeof names / sizeof names[0]))
        return QString();
    return QString::fromLatin1(names[type]);
}

QByteArray makeMessagingErrorJson(const MessagingErrorInfo& info)
{
    QJsonObject message;
    message.insert(QStringLiteral("login"), info.login);
    message.insert(QStringLiteral("devId"), double(info.devId));
    message.insert(QStringLiteral("devName"), info.devName);
    message.insert(QStringLiteral("platform"), info.platform);
    message.insert(QStringLiteral("architecture"), info.architecture);
    message.insert(QStringLiteral("type"), messagingErrorTypeName(info.type));
    message.insert(QStringLiteral("dateTime"), info.dateTime.toString(Qt::TextDate));
    message.insert(QStringLiteral("gchatId"), double(info.gchatId));
    message.insert(QStringLiteral("fileId"), double(info.fileId));
    message.insert(QStringLiteral("fname"), double(info.fname));
    message.insert(QStringLiteral("blockIndex"), info.blockIndex);
    // Raw hash bytes are not text, so they go out as two lower-case hex digits each: 0x0A 0xFF
    // becomes "0aff".
    message.insert(QStringLiteral("senderHash"), QString::fromLatin1(info.senderHash.toHex()));
    message.insert(QStringLiteral("recieverHash"), QString::fromLatin1(info.recieverHash.toHex()));
    message.insert(QStringLiteral("senderMessageId"), double(info.senderMessageId));
    message.insert(QStringLiteral("senderDevHash"), double(info.senderDevHash));
    message.insert(QStringLiteral("errorText"), info.errorText);
    message.insert(QStringLiteral("debugDataJson"), info.debugDataJson);
    message.insert(QStringLiteral("errorInfoVersion"), 2);
    QJsonObject root;
    root.insert(QStringLiteral("message"), message);
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}
