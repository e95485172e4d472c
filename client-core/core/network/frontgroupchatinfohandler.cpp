/*
 * Decodes the answers that describe a group chat and hands them on as signals of the connection. A
 * body starts with the 64-bit opaque and the result; the command then picks the form of the rest,
 * whose fields a parameter type reads. Only a body that is used up exactly is logged, emits its
 * callback and ends the request's watchdog; otherwise handle returns false with nothing emitted.
 * The result code is forwarded without being examined, so receivers must check it.
 */
#include "core/network/frontgroupchatinfohandler.h"

#include "core/network/chatinfoparams.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"
#include "core/network/getgroupchatresultparamsv4.h"

// Takes connection, opaque and result from the scope it is used in, and ends without a semicolon
// so that more values can be streamed after it. qCDebug skips the whole chain when the category is
// off, so nothing with a side effect may go there.
#define GROUP_INFO_LOG(name)                                                                                      \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << "opaque:"        \
                                                         << QString::number(opaque, 16) << "result:"            \
                                                         << QString::number(result, 16)

QVector<quint16> FrontGroupChatInfoHandler::commands() const
{
    return {GetGroupChatV4Result, GetChatInfoByChatIdResult, GetLinkedChatInfoByUrlResult,
            CheckAndGetChatInfoIfChangedResult};
}

bool FrontGroupChatInfoHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();

    // This form has no group id: the fieldPresence byte follows the two 8-byte numbers directly,
    // at offset 16. The branch must therefore come before the groupId read.
    if (command == CheckAndGetChatInfoIfChangedResult) {
        const uchar fieldPresence = uchar(body.readInt8());
        CheckAndGetChatInfoIfChangedResultParams params;
        params.read(body, fieldPresence);
        if (!body.finishedExactly())
            return false;
        GROUP_INFO_LOG("processCheckAndGetChatInfoIfChangedResult")
            << "chatName:" << QString::fromUtf8(params.chatName) << "image:" << params.image.size()
            << "memberCount:" << params.members.size();
        emit connection.callbackCheckAndGetChatInfoIfChangedResult(opaque, result, fieldPresence, params);
        connection.removeWatchDog(opaque);
        return true;
    }

    const qint64 groupId = body.readInt64();
    if (command == GetGroupChatV4Result) {
        GetGroupChatResultParamsV4 params;
        params.read(body);
        if (!body.finishedExactly())
            return false;
        GROUP_INFO_LOG("processGetGroupChatV4Result")
            << "groupId:" << groupId << "chatName:" << QString::fromUtf8(params.chatName)
            << "image:" << params.image.size() << "contactsCount:" << params.members.size() << "properties"
            << QString::number(params.properties, 16);
        emit connection.callbackGetGroupChatV4Result(opaque, result, groupId, params);
        connection.removeWatchDog(opaque);
        return true;
    }

    ChatInfoParams params;
    params.read(body);
    if (!body.finishedExactly())
        return false;
    // The two answers left share one layout, so from here the command matters only for the log
    // name and the signal.
    const bool byId = command == GetChatInfoByChatIdResult;
    GROUP_INFO_LOG(QString::fromLatin1(byId ? "processGetChatInfoByChatIdResult" : "processGetLinkedChatInfoByUrlResult"))
        << "groupId:" << groupId << "chatName:" << params.chatName << "image:" << params.image.size()
        << "contactsCount:" << params.members.size() << "properties" << QString::number(params.properties, 16)
        << "parentUrl" << QString::fromUtf8(params.parentUrl) << "referrer" << QString::fromUtf8(params.referrer);
    connection.removeWatchDog(opaque);
    if (byId)
        emit connection.callbackGetChatInfoByChatIdResult(opaque, result, groupId, params);
    else
        emit connection.callbackGetLinkedChatInfoByUrlResult(opaque, result, groupId, params);
    return true;
}

#undef GROUP_INFO_LOG
