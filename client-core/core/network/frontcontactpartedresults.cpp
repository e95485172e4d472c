/*
 * Builds the callbacks that read a contact result once its parts are joined. A request's watchdog
 * holds the callback, and FrontendConnection::processMultiPartResult calls it with the whole
 * payload after ending that watchdog. Each callback reads the result first and the content after
 * it, then emits its signal even when the payload was cut short, so the requester still gets an
 * answer.
 */
#include "core/network/frontcontactpartedresults.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

namespace {

// A contact-list record holds at least its hash length, the 64-bit value and the flags.
constexpr int kContactListRecordMinSize = 4 + 8 + 2;

// A result and one byte string, handed to the signal.
WatchDog::ResultHandler contactResultWithBytes(FrontendConnection* connection,
                                               void (FrontendConnectionInterface::*signal)(quint64, quint64,
                                                                                           const QByteArray&),
                                               const char* logName = nullptr)
{
    // The connection is captured as a plain pointer, so the callback must not outlive it. The
    // signal is captured as a member pointer, which lets four results share this one reader.
    return [connection, signal, logName](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        const QByteArray bytes = payload.readByteArray();
        if (logName)
            qCDebug(FrontendConnection::logCategory()).noquote()
                << connection->objectName() << logName << "opaque:" << opaque << "size:" << bytes.size();
        emit(connection->*signal)(opaque, result, bytes);
    };
}

}  // namespace

WatchDog::ResultHandler FrontContactPartedResults::userVCard(FrontendConnection* connection)
{
    return contactResultWithBytes(connection, &FrontendConnectionInterface::callbackGetUserVCardResult);
}

WatchDog::ResultHandler FrontContactPartedResults::userAvatar(FrontendConnection* connection)
{
    return contactResultWithBytes(connection, &FrontendConnectionInterface::callbackGetUserAvatarResult);
}

WatchDog::ResultHandler FrontContactPartedResults::contactVCard(FrontendConnection* connection)
{
    return contactResultWithBytes(connection, &FrontendConnectionInterface::callbackGetContactVCardResult,
                                  "doGetContactVCardResult");
}

WatchDog::ResultHandler FrontContactPartedResults::contactAvatar(FrontendConnection* connection)
{
    return contactResultWithBytes(connection, &FrontendConnectionInterface::callbackGetContactAvatarResult);
}

WatchDog::ResultHandler FrontContactPartedResults::contactList(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        QList<ContactListRecord> contacts;
        // The smallest record takes 14 bytes (4 + 8 + 2), and that size goes to readCount() along
        // with the read. A count of zero or less skips the loop and leaves the list empty.
        const int count = payload.readCount(kContactListRecordMinSize);
        if (count > 0) {
            contacts.reserve(count);
            // The ok() test ends the loop at the first failed read, so a large count in a short
            // payload does not go on adding blank records.
            for (int i = 0; i < count && payload.ok(); ++i) {
                ContactListRecord record;
                record.read(payload);
                // The record is appended before its read is checked, which is why a failure on the
                // last one must still be caught after the loop.
                contacts.append(record);
            }
            // One damaged record spoils the list: none of it is handed on.
            if (!payload.ok())
                contacts.clear();
        }
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetContactListResult" << "opaque:" << opaque << "result:"
            << QString::number(result, 16) << "contacts:" << contacts.size() << "msgPart.size:" << joined.size();
        // The result goes out as it was read even when the list was cleared, so a receiver can see
        // a result of success with no contacts.
        emit connection->callbackGetContactListResult(opaque, result, contacts);
    };
}

