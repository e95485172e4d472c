/*
 * Builds call-signalling bodies by chaining fields in wire order onto a byte writer. The address
 * helpers return finished pieces, which the larger bodies insert raw. Unsigned values are cast to
 * the writer's signed types, which leaves their bits unchanged.
 */
#include "peers/frontpeercallbytes.h"

#include "peers/frontpeermessagebytes.h"

QByteArray FrontPeerCallBytes::ipv4(quint8 a, quint8 b, quint8 c, quint8 d)
{
    // The casts are needed because braces reject a narrowing conversion from quint8 to a signed
    // char.
    const char ip[4] = {char(a), char(b), char(c), char(d)};
    return FrontPeerMessageBytes().i8(0).raw(QByteArray(ip, 4)).data();
}

QByteArray FrontPeerCallBytes::ipv6(const QByteArray& sixteen, const QString& scope)
{
    // The address goes in without a length or a check, so the caller must pass exactly sixteen
    // bytes.
    return FrontPeerMessageBytes().i8(1).raw(sixteen).text(scope).data();
}

QByteArray FrontPeerCallBytes::callDefinition(const CallDefinition& d)
{
    // Port 50000 becomes -15536 as qint16, which is still the bytes C3 50.
    return FrontPeerMessageBytes()
        .i64(qint64(d.opaque))
        .i64(qint64(d.result))
        .i64(d.callId)
        .i64(d.loginKey)
        .bytes(d.key)
        .bytes(d.sendIv)
        .bytes(d.receiveIv)
        .text(d.host)
        .i16(qint16(d.port))
        .data();
}

QByteArray FrontPeerCallBytes::serverKeys(quint64 result, qint64 groupCallId, qint64 loginKey, const QByteArray& keys,
                                          const QString& host, quint16 port)
{
    return FrontPeerMessageBytes()
        .i64(qint64(result))
        .i64(groupCallId)
        .i64(loginKey)
        .bytes(keys)
        .text(host)
        .i16(qint16(port))
        .data();
}

QByteArray FrontPeerCallBytes::serverCall(qint64 callId, qint64 oldCallId)
{
    // Most filler values name their field's position (2, 3, 4, "five", an address ending in 6), so
    // a field read out of place shows by its value. The old call id is the twelfth field.
    return FrontPeerMessageBytes()
        .i64(callId)
        .i8(2)
        .i16(3)
        .i16(4)
        .bytes("five")
        .raw(ipv4(192, 0, 2, 6))
        .raw(ipv6(QByteArray(15, '\0') + QByteArray(1, '\1'), QString()))
        .i16(8)
        .i64(9)
        .bytes("ten")
        .bytes("eleven")
        .i64(oldCallId)
        .bytes("thirteen")
        .i64(14)
        .data();
}

QByteArray FrontPeerCallBytes::clientCallResult()
{
    // Numbered by position in the same way, from 1 to 9.
    return FrontPeerMessageBytes()
        .i64(1)
        .i8(2)
        .i16(3)
        .bytes("four")
        .raw(ipv4(192, 0, 2, 5))
        .i16(6)
        .i64(7)
        .bytes("eight")
        .i64(9)
        .data();
}

QByteArray FrontPeerCallBytes::startRinging(qint64 callId, const QByteArray& callerLoginHash, qint64 callerDeviceHash)
{
    return FrontPeerMessageBytes().i64(callId).bytes(callerLoginHash).i64(callerDeviceHash).data();
}

QByteArray FrontPeerCallBytes::stopRinging(qint64 callId, quint64 reason)
{
    return FrontPeerMessageBytes().i64(callId).i64(qint64(reason)).data();
}
