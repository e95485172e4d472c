#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>

// One received push message kept for later processing.
struct PushMessage
{
    qint64 id = 0;
    qint64 chatId = 0;
    qint64 messageId = 0;
    QDateTime timestamp;
    QByteArray data;
};

Q_DECLARE_METATYPE(PushMessage)
