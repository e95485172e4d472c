#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One stored request as read back: its row id, which is also the request's
// identity towards the server, and its opaque payload.
struct CachedRequest
{
    qint64 id = 0;
    QByteArray request;
};

Q_DECLARE_METATYPE(CachedRequest)
Q_DECLARE_METATYPE(QList<CachedRequest>)
