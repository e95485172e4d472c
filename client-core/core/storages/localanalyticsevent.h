#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

// One analytics event waiting to be sent.
struct LocalAnalyticsEvent
{
    qint64 id = 0;
    QByteArray type;
    QByteArray properties;
    QDateTime dateTime;
    QByteArray eventString;
};

Q_DECLARE_METATYPE(LocalAnalyticsEvent)
