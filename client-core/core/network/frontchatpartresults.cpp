/*
 * Supplies the functions that read a chat answer once its parts have been joined. A request
 * registers one with its watchdog, which later calls it with the opaque number and the joined
 * bytes; the number is therefore not read from the body. Either way the function emits the
 * request's signal once: with the fields read, or with LocalResultDropped and empty values if the
 * bytes do not have their form. The functions keep the plain connection pointer, so the connection
 * must still exist when they run.
 */
#include "core/network/frontchatpartresults.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

namespace {

// Returns an empty list both for a count of zero and for a count that does not fit, so the caller
// has to check the reader afterwards.
QByteArrayList readFrontChatCertificates(FrontBodyReader& body)
{
    QByteArrayList certs;
    // An array takes at least the 4 bytes of its length. With 100 bytes left, a count of 25 is
    // accepted, while 26 gives -1 and a failed reader, and the loop does not run.
    const int count = body.readCount(4);
    // Stops at the first array that does not fit; otherwise the rest of the count would be filled
    // with default values.
    for (int i = 0; i < count && body.ok(); ++i)
        certs.append(body.readByteArray());
    return certs;
}

// Logs the command as four hexadecimal digits, such as 0x8a20, and the length of the answer, but
// not its content.
void warnMalformedChatPart(FrontendConnection* connection, quint16 command, const QByteArray& joined)
{
    qCWarning(FrontendConnection::logCategory()).noquote()
        << connection->objectName() << "malformed packet from server"
        << QStringLiteral("0x%1").arg(command, 4, 16, QLatin1Char('0')) << "len" << joined.size();
}

}  // namespace

// The form is a result, a match flag and the certificate list. The list's count is read even when
// the flag is true, so it must be present in both cases.
WatchDog::ResultHandler FrontChatPartResults::chatMembersInfoV2(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader body(joined);
        const quint64 result = body.readUInt64();
        const bool certsMatch = body.readBool();
        const QByteArrayList certs = readFrontChatCertificates(body);
        if (!body.finishedExactly()) {
            warnMalformedChatPart(connection, ChatMembersInfoV2Result, joined);
            emit connection->callbackGetChatMembersInfoV2Result(opaque, FrontendConnection::LocalResultDropped, {},
                                                                false);
            // Without this return the receivers would get a second signal for the same request,
            // made of partly default values.
            return;
        }
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetChatMembersInfoV2" << "result:" << QString::number(result, 16)
            << "certificates count:" << certs.size();
        emit connection->callbackGetChatMembersInfoV2Result(opaque, result, certs, certsMatch);
    };
}

// The form is a result, a group id and the avatar's bytes. In the dropped case the group id is
// reported as 0, so receivers must find the request by its opaque number.
WatchDog::ResultHandler FrontChatPartResults::groupAvatarV2(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader body(joined);
        const quint64 result = body.readUInt64();
        const qint64 groupId = body.readInt64();
        const QByteArray avatar = body.readByteArray();
        if (!body.finishedExactly()) {
            warnMalformedChatPart(connection, GroupAvatarV2Result, joined);
            emit connection->callbackGetGroupAvatarV2Result(opaque, FrontendConnection::LocalResultDropped, 0, {});
            return;
        }
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetGroupAvatarV2Result" << "result:" << QString::number(result, 16)
            << "groupId:" << groupId << "avatar size:" << avatar.size();
        emit connection->callbackGetGroupAvatarV2Result(opaque, result, groupId, avatar);
    };
}

// The parameters read themselves from the same reader and move its position, so the check after
// them covers the whole answer, including the two fields before them.
WatchDog::ResultHandler FrontChatPartResults::chatCommentsInfo(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader body(joined);
        const quint64 result = body.readUInt64();
        const qint64 groupId = body.readInt64();
        ChatCommentsInfoParams params;
        params.read(body);
        if (!body.finishedExactly()) {
            warnMalformedChatPart(connection, ChatCommentsInfoResult, joined);
            emit connection->callbackGetChatCommentsInfoResult(opaque, FrontendConnection::LocalResultDropped, 0, {});
            return;
        }
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetChatCommentsInfoResult" << "result:" << QString::number(result, 16)
            << "groupId:" << groupId << "comments:" << params.commentsCount;
        emit connection->callbackGetChatCommentsInfoResult(opaque, result, groupId, params);
    };
}

// Unlike the other three answers, this one starts with the group id. Receivers therefore see
// either 0 or LocalResultDropped as the result, and findResult carries what the server reported.
WatchDog::ResultHandler FrontChatPartResults::groupEncryptionCertsV4(FrontendConnection* connection)
{
    return [connection](quint64 opaque, const QByteArray& joined) {
        FrontBodyReader body(joined);
        const qint64 groupId = body.readInt64();
        const uchar findResult = uchar(body.readInt8());
        const QByteArrayList certs = readFrontChatCertificates(body);
        if (!body.finishedExactly()) {
            warnMalformedChatPart(connection, GroupEncryptionCertsV4Result, joined);
            emit connection->callbackGetGroupEncryptionCertsV4Result(opaque, FrontendConnection::LocalResultDropped, 0,
                                                                     {}, 0);
            return;
        }
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection->objectName() << "doGetGroupEncryptionCertsV4Result" << "groupId:" << groupId
            << "findResult:" << findResult << "certificates count:" << certs.size();
        // The answer carries no result of its own.
        emit connection->callbackGetGroupEncryptionCertsV4Result(opaque, 0, groupId, certs, findResult);
    };
}
