#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

class FrontBodyReader;

// The server and session keys of a group call.
struct GroupCallServerKeysParams
{
    quint64 resultCode = 0;
    qint64 groupCallId = 0;
    qint64 loginKey = 0;
    QByteArray serverKeys;
    QString host;
    quint16 port = 0;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(GroupCallServerKeysParams)
