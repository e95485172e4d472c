/*
 * Decodes two account notifications and passes their contents to the connection. Each body is read
 * in full first, and the connection is called just when the reader finished exactly, so a short or
 * overlong body returns false with no effect.
 */
#include "core/network/frontaccountnotificationshandler.h"

#include "core/network/frontbodylists.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

QVector<quint16> FrontAccountNotificationsHandler::commands() const
{
    return {ConnectionPreemptedNotification, ClientSettingsNotification};
}

bool FrontAccountNotificationsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    if (command == ConnectionPreemptedNotification) {
        const QByteArray otherDeviceName = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        connection.processConnectionPreempted(otherDeviceName);
        return true;
    }
    // Any command other than the preemption lands here, so a command added to commands() needs its
    // own branch above.
    const quint8 contourInfo = quint8(body.readInt8());
    const QMap<QString, QString> settings = readFrontStringMap(body);
    const qulonglong hash = body.readUInt64();
    if (!body.finishedExactly())
        return false;
    connection.processClientSettings(contourInfo, settings, hash);
    return true;
}
