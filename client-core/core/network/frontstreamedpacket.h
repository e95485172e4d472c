#pragma once

#include <QByteArray>
#include <QDataStream>

#include <functional>

// A request packet whose body is written first (frontStreamBytes), so that
// a body too large for the 16-bit length field is refused (empty) instead of
// framed with a wrong length.
class FrontStreamedPacket
{
public:
    static QByteArray packet(quint16 command, const std::function<void(QDataStream&)>& writeBody);
};
