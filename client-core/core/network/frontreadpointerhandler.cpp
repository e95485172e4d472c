/*
 * Turns a read pointer notification into a signal on the connection. The body is decoded and
 * checked first, then the fields that the server does not decide are set, and the result is logged
 * and emitted.
 */
#include "core/network/frontreadpointerhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"
#include "core/network/readpointerdata.h"

QVector<quint16> FrontReadPointerHandler::commands() const
{
    return {ReadPointerNotification};
}

bool FrontReadPointerHandler::handle(FrontendConnection& connection, quint16, FrontBodyReader& body)
{
    ReadPointerData data;
    data.read(body);
    // A malformed body is refused before anything is logged or emitted.
    if (!body.finishedExactly())
        return false;
    // A pointer from the server: no local chat yet, no message time.
    data.localChatId = 0;
    // An invalid date-time, which the log line below prints as an empty string.
    data.messageDateTime = QDateTime();
    data.pointerType = ReadPointerData::ServerPointer;
    qCDebug(FrontendConnection::logCategory()).noquote()
        << connection.objectName() << "processChatReadPtrNotification" << "chatIdOnServer:" << data.chatIdOnServer
        << "lastReadMessageId:" << data.lastReadMessageId
        << "messageDateTime:" << data.messageDateTime.toString(Qt::ISODateWithMs);
    emit connection.callbackChatReadPtrNotification(data);
    return true;
}
