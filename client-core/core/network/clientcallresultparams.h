#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>

class FrontBodyReader;

// The rest of the server's answer to a client call, kept in order and passed
// on as it came: nothing reads its fields.
struct ClientCallResultParams
{
    qint64 field1 = 0;
    qint8 field2 = 0;
    qint16 field3 = 0;
    QByteArray field4;
    QHostAddress address;
    qint16 field6 = 0;
    qint64 field7 = 0;
    QByteArray field8;
    qint64 field9 = 0;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(ClientCallResultParams)
