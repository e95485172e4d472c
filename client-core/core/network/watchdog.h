#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>

// One outstanding front request: ends with its result, its time-out, a drop
// at a disconnect or a cancellation.
struct WatchDog
{
    using Callback = std::function<void(bool timedOut, quint64 opaque)>;
    using ResultHandler = std::function<void(quint64 opaque, const QByteArray& joined)>;

    qint64 opaque = 0;
    QByteArray buffer;  // parts of a multi-part result received so far
    QTimer* timer = nullptr;
    Callback callback;
    QString name;
    ResultHandler resultHandler;
};
