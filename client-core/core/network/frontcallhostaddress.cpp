/*
 * Decodes a host address whose protocol byte decides how many bytes follow. Failures show in the
 * reader's state, since a null address is also a valid value.
 */
#include "core/network/frontcallhostaddress.h"

#include "core/network/frontbodyreader.h"

QHostAddress readFrontCallHostAddress(FrontBodyReader& body)
{
    const qint8 protocol = body.readInt8();
    // IPv4Protocol is 0, so the default value of a failed read could pass for an IPv4 address
    // without this check.
    if (!body.ok())
        return QHostAddress();
    switch (protocol) {
    case QAbstractSocket::IPv4Protocol:
        return QHostAddress(quint32(body.readInt32()));
    case QAbstractSocket::IPv6Protocol: {
        Q_IPV6ADDR ipv6;
        for (int i = 0; i < 16; ++i)
            ipv6[i] = quint8(body.readInt8());
        const QString scope = body.readString();
        if (!body.ok())
            return QHostAddress();
        QHostAddress address(ipv6);
        address.setScopeId(scope);
        return address;
    }
    case QAbstractSocket::AnyIPProtocol:
        return QHostAddress(QHostAddress::Any);
    case QAbstractSocket::UnknownNetworkLayerProtocol:
        return QHostAddress();
    default:
        body.fail();
        return QHostAddress();
    }
}
