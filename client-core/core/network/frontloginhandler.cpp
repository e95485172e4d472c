/*
 * Turns the two incoming login packets into calls on the connection, which carries the login on
 * from there. A nonce packet must hold exactly one byte array. The login result may run on past
 * its known fields, so it is accepted without a finishedExactly check.
 */
#include "core/network/frontloginhandler.h"

#include "core/network/frontendconnection.h"
#include "core/network/frontloginpackets.h"
#include "core/network/frontloginresult.h"

QVector<quint16> FrontLoginHandler::commands() const
{
    return {FrontLoginPackets::NonceCommand, FrontLoginPackets::LoginResultCommand};
}

bool FrontLoginHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    if (command == FrontLoginPackets::NonceCommand) {
        const QByteArray nonce = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        connection.processNonce(nonce);
        return true;
    }
    FrontLoginResult result;
    if (!FrontLoginResult::read(body, &result))
        return false;
    connection.processPswdLoginResult(result);
    return true;
}
