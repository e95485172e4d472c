#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

class FrontBodyReader;

// What the front server answers to starting or accepting a call: the call
// server to connect to and the keys of the session there.
struct CallDefinitionParams
{
    quint64 opaqueData = 0;
    quint64 resultCode = 0;
    qint64 callId = 0;
    qint64 loginKey = 0;
    QByteArray key;        // AES-256 key of the call-server session
    QByteArray sendIv;     // for the records the client sends
    QByteArray receiveIv;  // for the records the client receives
    QString host;
    quint16 port = 0;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(CallDefinitionParams)
