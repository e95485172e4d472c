#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Call-signalling bodies as the front server writes them, from the
// protocol's layout (big-endian; host addresses in Qt's stream form).
class FrontPeerCallBytes
{
public:
    // Protocol byte 0 and the four bytes of a dotted IPv4 address.
    static QByteArray ipv4(quint8 a, quint8 b, quint8 c, quint8 d);
    // Protocol byte 1, sixteen bytes and the scope text.
    static QByteArray ipv6(const QByteArray& sixteen, const QString& scope);

    struct CallDefinition
    {
        quint64 opaque = 0;
        quint64 result = 0;
        qint64 callId = 0;
        qint64 loginKey = 0;
        QByteArray key;
        QByteArray sendIv;
        QByteArray receiveIv;
        QString host;
        quint16 port = 0;
    };
    static QByteArray callDefinition(const CallDefinition& d);

    // The group call's server keys.
    static QByteArray serverKeys(quint64 result, qint64 groupCallId, qint64 loginKey, const QByteArray& keys,
                                 const QString& host, quint16 port);
    // A server-call notification with the given ids and recognisable values
    // in the fields nothing reads.
    static QByteArray serverCall(qint64 callId, qint64 oldCallId);
    // The rest of a client-call result.
    static QByteArray clientCallResult();
    // The notice that a call rings for the callee, and that it rings no more.
    static QByteArray startRinging(qint64 callId, const QByteArray& callerLoginHash, qint64 callerDeviceHash);
    static QByteArray stopRinging(qint64 callId, quint64 reason);
};
