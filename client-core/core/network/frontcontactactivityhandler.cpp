/*
 * Reads a sender hash and a 16-bit status and emits them as one signal if the body ends exactly
 * there. The packet carries no opaque, so no watchdog is involved.
 */
#include "core/network/frontcontactactivityhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

bool FrontContactActivityHandler::handle(FrontendConnection& connection, quint16, FrontBodyReader& body)
{
    const QByteArray senderHash = body.readByteArray();
    const ushort status = ushort(body.readInt16());
    if (!body.finishedExactly())
        return false;
    qCDebug(FrontendConnection::logCategory()).noquote()
        << connection.objectName() << "processContactActivityStatusChanged" << senderHash.toHex() << status;
    emit connection.callbackContactActivityStatusChanged(senderHash, status);
    return true;
}
