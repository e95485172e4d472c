/*
 * Passes the results of message requests on to the connection's callbacks. Opaque and result come
 * first in the body; the unread count and the chat list read more and return early, while the
 * remaining commands share one length check and a switch. A body of the wrong length returns false
 * before a watchdog or signal is touched. The result code is forwarded without being examined.
 */
#include "core/network/frontmessageresultshandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

#include <QStringList>

// Relies on connection, opaque and result being in scope where it is used. The missing semicolon
// lets a caller stream further values, as the unread count does.
#define MESSAGE_RESULT_LOG(name)                                                                                  \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << "opaque:"        \
                                                         << QString::number(opaque, 16) << "result:"            \
                                                         << QString::number(result, 16)

QVector<quint16> FrontMessageResultsHandler::commands() const
{
    return {UpdateChatLastReadPtrResult,        ChatUnreadMessageCountResult,   MoveChatDeviceHorizonsResult,
            ChatsWithUnreadServiceMessageResult, SetChatsLastReadServiceMessageResult, SendNonSecretChatMessageResult,
            DeleteMessagesResult};
}

bool FrontMessageResultsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();

    if (command == ChatUnreadMessageCountResult) {
        const qint64 count = body.readInt64();
        if (!body.finishedExactly())
            return false;
        MESSAGE_RESULT_LOG("processGetChatUnreadMessageCountResult") << "count:" << count;
        connection.removeWatchDog(opaque);
        emit connection.callbackGetChatUnreadMessageCountResult(opaque, result, count);
        return true;
    }

    if (command == ChatsWithUnreadServiceMessageResult) {
        QList<qint64> chatIds;
        // 8 is the size in bytes of one chat id, so three ids need 24 bytes after the count.
        const int count = body.readCount(8);
        for (int i = 0; i < count; ++i)
            chatIds.append(body.readInt64());
        // The ids are not used before this check, so a list that was cut short is not passed on as
        // a shorter one.
        if (!body.finishedExactly())
            return false;
        QStringList ids;
        for (qint64 id : chatIds)
            ids << QString::number(id);
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "processGetChatsWithUnreadServiceMessageForDeviceResult"
            << "result:" << QString::number(result, 16) << "(" + ids.join(", ") + ")";
        // Asked for right after login, without a watchdog.
        emit connection.callbackGetChatsWithUnreadServiceMessageForDeviceResult(opaque, result, chatIds);
        return true;
    }

    // The other commands carry no more than opaque and result, 16 bytes together; a body with one
    // byte more or less is refused.
    if (!body.finishedExactly())
        return false;
    // Removed ahead of the signal: a directly connected slot runs inside the emit and then finds
    // the watchdog already gone.
    connection.removeWatchDog(opaque);
    switch (command) {
    case UpdateChatLastReadPtrResult:
        MESSAGE_RESULT_LOG("processUpdateChatLastReadPtrResult");
        emit connection.callbackUpdateChatLastReadPtrResult(opaque, result);
        break;
    case MoveChatDeviceHorizonsResult:
        MESSAGE_RESULT_LOG("processMoveChatDeviceHorizonsResilt");
        emit connection.callbackMoveChatDeviceHorizonsResult(opaque, result);
        break;
    case SetChatsLastReadServiceMessageResult:
        MESSAGE_RESULT_LOG("processSetChatsLastReadServiceMessageForDeviceResult");
        emit connection.callbacketSetChatsLastReadServiceMessageForDevice(opaque, result);
        break;
    case SendNonSecretChatMessageResult:
        MESSAGE_RESULT_LOG("processSendNonSecretChatMessageResult");
        emit connection.callbackSendNonSecretChatMessageResult(opaque, result);
        break;
    case DeleteMessagesResult:
        MESSAGE_RESULT_LOG("processDeleteMessagesResult");
        emit connection.callbackDeleteMessagesResult(opaque, result);
        break;
    // Not reached for the commands listed in commands(): two have returned earlier and the other
    // five have a case. One added there without a case would end its watchdog and emit nothing.
    default:
        break;
    }
    return true;
}

#undef MESSAGE_RESULT_LOG
