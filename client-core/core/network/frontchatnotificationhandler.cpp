/*
 * Reads two chat notifications, which carry no opaque number and so touch no watchdog. Both must
 * fill their body exactly, or the packet is refused with false before anything is logged or
 * emitted.
 */
#include "core/network/frontchatnotificationhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

QVector<quint16> FrontChatNotificationHandler::commands() const
{
    return {GroupChatActivityStatus, NewChatUrl};
}

bool FrontChatNotificationHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    // Whatever is not NewChatUrl is read below as an activity status, so a command added to
    // commands() needs its own branch here.
    if (command == NewChatUrl) {
        const qint64 chatId = body.readInt64();
        const QByteArray url = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "processNewChatUrl chatId, url:" << chatId << QString::fromUtf8(url);
        // True reports the packet as handled, although no signal is emitted.
        return true;
    }
    const QByteArray loginHash = body.readByteArray();
    const qint64 serverGroupId = body.readInt64();
    const ushort status = ushort(body.readInt16());
    if (!body.finishedExactly())
        return false;
    qCDebug(FrontendConnection::logCategory()).noquote()
        << connection.objectName() << "processGroupChatActivityStatusChanged" << serverGroupId << status;
    emit connection.callbackGroupChatActivityStatusChanged(loginHash, serverGroupId, status);
    return true;
}
