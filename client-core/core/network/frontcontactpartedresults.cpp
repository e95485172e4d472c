#include "core/network/frontcontactpartedresults.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

namespace {

// A contact-list record holds at least its hash length, the 64-bit value and the flags.
constexpr int kContactListRecordMinSize = 4 + 8 + 2;

}  // namespace

WatchDog::ResultHandler FrontContactPartedResults::userVCard(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        const QByteArray vCard = payload.readByteArray();
        emit connection->callbackGetUserVCardResult(opaque, result, vCard);
    };
}

WatchDog::ResultHandler FrontContactPartedResults::userAvatar(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        const QByteArray avatar = payload.readByteArray();
        emit connection->callbackGetUserAvatarResult(opaque, result, avatar);
    };
}

WatchDog::ResultHandler FrontContactPartedResults::contactList(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        QList<ContactListRecord> contacts;
        const int count = payload.readCount(kContactListRecordMinSize);
        if (count > 0) {
            contacts.reserve(count);
            for (int i = 0; i < count && payload.ok(); ++i) {
                ContactListRecord record;
                record.read(payload);
                contacts.append(record);
            }
            // One damaged record spoils the list: none of it is handed on.
            if (!payload.ok())
                contacts.clear();
        }
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetContactListResult" << "opaque:" << opaque << "result:"
            << QString::number(result, 16) << "contacts:" << contacts.size() << "msgPart.size:" << joined.size();
        emit connection->callbackGetContactListResult(opaque, result, contacts);
    };
}

WatchDog::ResultHandler FrontContactPartedResults::contactVCard(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        const QByteArray vCard = payload.readByteArray();
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetContactVCardResult" << "opaque:" << opaque << "size:" << vCard.size();
        emit connection->callbackGetContactVCardResult(opaque, result, vCard);
    };
}

WatchDog::ResultHandler FrontContactPartedResults::contactAvatar(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader payload(joined);
        const quint64 result = payload.readUInt64();
        const QByteArray avatar = payload.readByteArray();
        emit connection->callbackGetContactAvatarResult(opaque, result, avatar);
    };
}
