#pragma once

#include <QByteArray>
#include <QtGlobal>

// One part of a large payload waiting in the send queue.
struct QueuedPacketPart
{
    quint64 opaque = 0;
    quint16 command = 0;
    int part = 0;  // as written into the envelope: 0, 1, ... or 127 for the last
    QByteArray data;
};
