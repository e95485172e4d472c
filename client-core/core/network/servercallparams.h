#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>

class FrontBodyReader;

// The server's notification of a call. Only the call ids are known to mean
// anything; the other fields are kept in order and passed on as they came.
struct ServerCallParams
{
    qint64 callId = 0;
    qint8 field2 = 0;
    qint16 field3 = 0;
    qint16 field4 = 0;
    QByteArray field5;
    QHostAddress address1;
    QHostAddress address2;
    qint16 field8 = 0;
    qint64 field9 = 0;
    QByteArray field10;
    QByteArray field11;
    qint64 oldCallId = 0;
    QByteArray field13;
    qint64 field14 = 0;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(ServerCallParams)
