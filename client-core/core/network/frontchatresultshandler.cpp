/*
 * Turns the answers to chat requests into signals, in two stages. The opaque number comes first in
 * all of them; two commands whose next field is not the result are finished in a first switch. For
 * the others the result is read next, and a second switch reads the fields peculiar to the
 * command. Answers with nothing more go to handlePlain(). In each path the body is checked before
 * the watchdog is removed and the signal emitted, so a malformed answer leaves its request
 * waiting.
 */
#include "core/network/frontchatresultshandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

#include <QStringList>

// Uses connection, opaque and result from the surrounding function, so it can stand only where the
// result has already been read.
#define CHAT_RESULT_LOG(name)                                                                                     \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << "opaque:"        \
                                                         << QString::number(opaque, 16) << "result:"            \
                                                         << QString::number(result, 16)

// Of these 22 commands, two are handled in the first switch of handle(), eight in the second and
// twelve in handlePlain(). A new command needs an entry here and a case in one of them.
QVector<quint16> FrontChatResultsHandler::commands() const
{
    return {DeleteChatForAllResult,  ExcludeGroupChatUserResult, CloseGroupChatResult,
            UpdateGroupChatMembersResult, UnsubscribeGroupChatResult, UpdateGroupAvatarV2Result,
            UpdateGroupNameResult,   AcceptGroupChatInviteResult, GetUserGroupChatsResult,
            SetGroupChatMuteResult,  SetGroupChatAdminResult,    NewGroupChatV4Result,
            AddNewGroupChatUserResult, JoinToChatResult,         GetShortUrlToChatResult,
            NewSingleChatResult,     CreateOrJoinNewGroupChatResult, GetPreviewForUrlResult,
            WhichUrlResult,          GetChatInfoByChatUrlResult, DeleteGroupChatResult,
            ScreenshotTakenResult};
}

bool FrontChatResultsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    const quint64 opaque = body.readUInt64();

    // These two have to be taken out before the common read of the result below, which would
    // otherwise take another field for it.
    switch (command) {
    // The body is 24 bytes: the opaque number, a skipped number and the result. The skipped one
    // must still be read, or it would be taken for the result.
    case UpdateGroupChatMembersResult: {
        body.readUInt64();  // not used by the client
        const quint64 result = body.readUInt64();
        if (!body.finishedExactly())
            return false;
        CHAT_RESULT_LOG("processUpdateGroupChatMembersResult");
        connection.removeWatchDog(opaque);
        emit connection.callbackUpdateGroupChatMembersResult(opaque, result);
        return true;
    }
    case AcceptGroupChatInviteResult: {
        // The group id comes before the result here.
        const qint64 serverGroupId = body.readInt64();
        // Both fields are 64 bits wide, so reading them in the usual order would pass the length
        // check and report the group id as the result.
        const quint64 result = body.readUInt64();
        if (!body.finishedExactly())
            return false;
        CHAT_RESULT_LOG("processAcceptGroupChatInviteResult") << "groupId:" << serverGroupId;
        connection.removeWatchDog(opaque);
        emit connection.callbackAcceptGroupChatInviteResult(opaque, result, serverGroupId);
        return true;
    }
    default:
        break;
    }

    // From here on the result directly follows the opaque number. If either read failed, the
    // reader stays failed and the checks below refuse the packet.
    const quint64 result = body.readUInt64();
    switch (command) {
    case GetUserGroupChatsResult: {
        QList<quint64> chatIds;
        // An id takes 8 bytes, so 24 remaining bytes allow a count of up to 3; a count of 4 gives
        // -1, the loop is skipped and the failed reader refuses the packet.
        const int count = body.readCount(8);
        for (int i = 0; i < count && body.ok(); ++i)
            chatIds.append(body.readUInt64());
        if (!body.finishedExactly())
            return false;
        // The text form serves only the log; the signal carries the numbers.
        QStringList ids;
        for (quint64 id : chatIds)
            ids << QString::number(id);
        CHAT_RESULT_LOG("processGetUserGroupChatsResult") << "chatIds:" << ids.join(QLatin1Char(','));
        connection.removeWatchDog(opaque);
        emit connection.callbackGetUserGroupChatsResult(opaque, result, chatIds);
        return true;
    }
    // Both answers carry just a group id after the result, so only the log name and the signal
    // depend on the command.
    case NewGroupChatV4Result:
    case CreateOrJoinNewGroupChatResult: {
        const qint64 groupId = body.readInt64();
        if (!body.finishedExactly())
            return false;
        connection.removeWatchDog(opaque);
        if (command == NewGroupChatV4Result) {
            CHAT_RESULT_LOG("processNewGroupChatV4Result") << "groupId:" << groupId;
            emit connection.callbackNewGroupChatV4Result(opaque, result, groupId);
        } else {
            CHAT_RESULT_LOG("processCreateOrJoinNewGroupChatV2Result") << "groupId:" << groupId;
            emit connection.callbackCreateOrJoinNewGroupChatResult(opaque, result, groupId);
        }
        return true;
    }
    case GetShortUrlToChatResult: {
        const qint64 chatServerId = body.readInt64();
        const QByteArray url = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        CHAT_RESULT_LOG("processGetShortUrlToChatResult") << "chatServerId:" << chatServerId;
        connection.removeWatchDog(opaque);
        emit connection.callbackGetShortUrlToChatResult(opaque, result, chatServerId, url);
        return true;
    }
    case NewSingleChatResult: {
        const qint64 chatId = body.readInt64();
        const qint64 messageHorizon = body.readInt64();
        const QByteArray serviceMessageHorizon = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        CHAT_RESULT_LOG("processCreateOrJoinNewSingleChat") << "chatId:" << chatId;
        connection.removeWatchDog(opaque);
        emit connection.callbackNewSingleChatResult(opaque, result, chatId, messageHorizon, serviceMessageHorizon);
        return true;
    }
    case GetPreviewForUrlResult: {
        // This case cannot rely on finishedExactly(), because any length is allowed. Without the
        // check a packet cut off within the first 16 bytes would pass as a good answer with an
        // empty preview, since remaining() is 0 for a failed reader.
        if (!body.ok())
            return false;
        // The rest of the body, without a length.
        QByteArray previewData;
        // Taken once before the loop, because remaining() shrinks with every byte read. Compared
        // anew each time, a rest of 10 bytes would end the loop after 5.
        const int rest = body.remaining();
        for (int i = 0; i < rest; ++i)
            previewData.append(char(body.readInt8()));
        CHAT_RESULT_LOG("processGetPreviewForUrlResult") << "size:" << previewData.size();
        connection.removeWatchDog(opaque);
        emit connection.callbackGetPreviewForUrlResult(opaque, result, previewData);
        return true;
    }
    case WhichUrlResult: {
        const int type = body.readInt32();
        const QByteArray url = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        CHAT_RESULT_LOG("processWhichUrlResult") << "type:" << type;
        connection.removeWatchDog(opaque);
        emit connection.callbackWhichUrlResult(opaque, result, type, url);
        return true;
    }
    case GetChatInfoByChatUrlResult: {
        // Read to keep the fields in order; only the link, title and avatar
        // are passed on.
        body.readInt64();
        const QByteArray url = body.readByteArray();
        const QByteArray title = body.readByteArray();
        const QByteArray avatar = body.readByteArray();
        body.readInt64();
        // The date's length depends on its time kind, so it has to be decoded, not skipped by a
        // fixed size, for the check below to find the end of the body.
        body.readDateTime();
        if (!body.finishedExactly())
            return false;
        CHAT_RESULT_LOG("processGetChatInfoByChatUrlResult") << "avatar size:" << avatar.size();
        connection.removeWatchDog(opaque);
        emit connection.callbackGetChatInfoByChatUrlResult(opaque, result, url, title, avatar);
        return true;
    }
    default:
        // The remaining commands end after the result, so their body is exactly 16 bytes. The
        // check is made here because handlePlain() does not get the reader.
        if (!body.finishedExactly())
            return false;
        return handlePlain(connection, command, opaque, result);
    }
}

// Finishes the answers that consist of an opaque number and a result; the caller must have checked
// the body already.
bool FrontChatResultsHandler::handlePlain(FrontendConnection& connection, quint16 command, quint64 opaque,
                                          quint64 result)
{
    // Done once for all the cases below, before their signals, so a new case must not remove the
    // watchdog again.
    connection.removeWatchDog(opaque);
    switch (command) {
    case DeleteChatForAllResult:
        CHAT_RESULT_LOG("processDeleteChatForAllResult");
        emit connection.callbackDeleteChatForAllResult(opaque, result);
        break;
    case ExcludeGroupChatUserResult:
        CHAT_RESULT_LOG("processExcludeGroupChatUserResult");
        emit connection.callbackExcludeGroupChatUserResult(opaque, result);
        break;
    case CloseGroupChatResult:
        CHAT_RESULT_LOG("processCloseGroupChatResult");
        emit connection.callbackCloseGroupChatResult(opaque, result);
        break;
    case UnsubscribeGroupChatResult:
        CHAT_RESULT_LOG("processUnsubscribeGroupChatResult");
        emit connection.callbackUnsubscribeGroupChatResult(opaque, result);
        break;
    case UpdateGroupAvatarV2Result:
        CHAT_RESULT_LOG("processUpdateGroupChatAvatarV2Result");
        emit connection.callbackUpdateGroupChatAvatarV2Result(opaque, result);
        break;
    case UpdateGroupNameResult:
        CHAT_RESULT_LOG("processUpdateGroupChatNameResult");
        emit connection.callbackUpdateGroupChatNameResult(opaque, result);
        break;
    case SetGroupChatMuteResult:
        CHAT_RESULT_LOG("processSetGroupChatMuteResult");
        emit connection.callbackSetGroupChatMuteResult(opaque, result);
        break;
    case SetGroupChatAdminResult:
        CHAT_RESULT_LOG("processSetGroupChatAdminResult");
        emit connection.callbackSetGroupChatAdminResult(opaque, result);
        break;
    case AddNewGroupChatUserResult:
        CHAT_RESULT_LOG("processAddNewGroupChatUserResult");
        emit connection.callbackAddNewGroupChatUserResult(opaque, result);
        break;
    case JoinToChatResult:
        CHAT_RESULT_LOG("processJoinToChatResult");
        emit connection.callbackJoinToChatResult(opaque, result);
        break;
    case DeleteGroupChatResult:
        CHAT_RESULT_LOG("processDeleteGroupChatResult");
        emit connection.callbackDeleteGroupChatResult(opaque, result);
        break;
    case ScreenshotTakenResult:
        CHAT_RESULT_LOG("processScreenshotTakenResult");
        emit connection.callbackScreenshotTakenResult(opaque, result);
        break;
    // Reached only for a command that neither switch of handle() knows; commands() lists none of
    // that kind.
    default:
        return false;
    }
    return true;
}

#undef CHAT_RESULT_LOG
