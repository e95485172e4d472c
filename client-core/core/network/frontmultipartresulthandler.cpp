/*
 * Decodes one part of a result and forwards it to the connection. The three reads must keep this
 * order, since each starts where the one before it ended.
 */
#include "core/network/frontmultipartresulthandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

QVector<quint16> FrontMultiPartResultHandler::commands() const
{
    return {0x8A20, 0x8B0D, 0x8B2F, 0x8B45, 0x8B49, 0x8B51, 0x8C03, 0x8C05, 0x8C06};
}

bool FrontMultiPartResultHandler::handle(FrontendConnection& connection, quint16, FrontBodyReader& body)
{
    const quint64 opaque = body.readUInt64();
    const qint8 part = body.readInt8();
    const QByteArray chunk = body.readByteArray();
    // Checked before forwarding, so a short or overlong body never reaches the request's joined
    // bytes.
    if (!body.finishedExactly())
        return false;
    connection.processMultiPartResult(opaque, part, chunk);
    return true;
}
