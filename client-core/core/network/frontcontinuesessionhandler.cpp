/*
 * Reads the fixed 20-byte answer (opaque 8, result 8, session state 4), ends the watchdog
 * registered by sendContinueSession or sendContinueSessionV2 under that opaque, and emits the
 * signal both requests share.
 */
#include "core/network/frontcontinuesessionhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"
#include "core/network/frontloginpackets.h"

QVector<quint16> FrontContinueSessionHandler::commands() const
{
    return {FrontLoginPackets::ContinueSessionResultCommand};
}

bool FrontContinueSessionHandler::handle(FrontendConnection& connection, quint16, FrontBodyReader& body)
{
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();
    const qint32 sessionState = body.readInt32();
    if (!body.finishedExactly())
        return false;
    connection.removeWatchDog(opaque);
    emit connection.callbackContinueSessionResult(opaque, result, sessionState);
    return true;
}
