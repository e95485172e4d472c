/*
 * Reads the single-packet contact answers, ends the matching request's watchdog and emits the
 * result signal. Every answer starts with an opaque and a result; three codes carry more fields
 * and are finished inside the first switch, while the other six share one length check and differ
 * only in log name and signal. In every branch the order is the same: read all fields, check the
 * length, remove the watchdog, emit.
 */
#include "core/network/frontcontactresultshandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

// Uses the names connection, opaque and result from the place where it is expanded, so it works
// only inside handle() after both values are read.
#define CONTACT_RESULT_LOG(name) \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << opaque << result

// Must stay in step with the cases of handle(): a code listed here without a case would end its
// watchdog and emit nothing.
QVector<quint16> FrontContactResultsHandler::commands() const
{
    return {ImportContactsResult,  BlockedContactsListResult, AddToBlockListResult,
            RemoveFromBlockListResult, GetUserVCardResult,    SetUserVCardResult,
            AddToContactListResult, RemoveFromContactListResult, SaveContactVCardResult};
}

bool FrontContactResultsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    // A body too short for these two reads is not rejected here but by the finishedExactly() call
    // of the branch taken.
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();

    switch (command) {
    case ImportContactsResult: {
        const qint64 sessionId = body.readInt64();
        const qint8 partNumber = body.readInt8();
        const qint64 imported = body.readInt64();
        const qint64 potential = body.readInt64();
        if (!body.finishedExactly())
            return false;
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "FrontendConnection::processImportContactsFromAddressbookResult opaque"
            << opaque << "sessionId:" << sessionId << "partNumber:" << int(partNumber) << "imported:" << imported
            << "potential:" << potential;
        // The watchdog goes before the signal, so a directly connected slot already finds the
        // request ended and no timeout can follow the answer.
        connection.removeWatchDog(opaque);
        emit connection.callbackImportContactsResult(opaque, result, sessionId, partNumber, imported, potential);
        return true;
    }
    case BlockedContactsListResult: {
        QByteArrayList blocked;
        // Four bytes is the smallest entry: the length field of an empty byte string.
        const int count = body.readCount(4);
        for (int i = 0; i < count && body.ok(); ++i)
            blocked.append(body.readByteArray());
        if (!body.finishedExactly())
            return false;
        CONTACT_RESULT_LOG("processGetBlackListResult");
        connection.removeWatchDog(opaque);
        emit connection.callbackBlockedContactsListReceived(opaque, result, blocked);
        return true;
    }
    // Emits the same signal as the reader for the parted form in FrontContactPartedResults, so a
    // receiver need not know which way the vCard came.
    case GetUserVCardResult: {
        const QByteArray vCard = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        connection.removeWatchDog(opaque);
        emit connection.callbackGetUserVCardResult(opaque, result, vCard);
        return true;
    }
    default:
        break;
    }

    // The remaining forms hold the opaque and the result alone, so the body must be exactly 16
    // bytes.
    if (!body.finishedExactly())
        return false;
    connection.removeWatchDog(opaque);
    switch (command) {
    case AddToBlockListResult:
        CONTACT_RESULT_LOG("processInsertToBlackListResult");
        emit connection.callbackAddContactToBlockListResult(opaque, result);
        break;
    case RemoveFromBlockListResult:
        CONTACT_RESULT_LOG("processRemoveFromBlackListResult");
        emit connection.callbackRemoveContactFromBlockListResult(opaque, result);
        break;
    case SetUserVCardResult:
        CONTACT_RESULT_LOG("processSetUserVCardV2Result");
        emit connection.callbackSetUserVCardV2Result(opaque, result);
        break;
    case AddToContactListResult:
        CONTACT_RESULT_LOG("processAddToContactListResult");
        emit connection.callbackAddToContactListResult(opaque, result);
        break;
    case RemoveFromContactListResult:
        CONTACT_RESULT_LOG("processRemoveFromContactListResult");
        emit connection.callbackRemoveFromContactListResult(opaque, result);
        break;
    case SaveContactVCardResult:
        CONTACT_RESULT_LOG("processSaveContactVCardResult");
        emit connection.callbackSaveContactVCardResult(opaque, result);
        break;
    default:
        break;
    }
    return true;
}

#undef CONTACT_RESULT_LOG
