#pragma once

#include "core/network/queuedpacketpart.h"

#include <QList>

// Cuts a request payload into the parts of the large-payload envelope.
class FrontPayloadSplitter
{
public:
    static constexpr int kPartSize = 65000;
    static constexpr int kMaxPayloadSize = 8255000;  // this size and larger are refused
    static constexpr int kSinglePart = -1;
    static constexpr int kLastPart = 127;

    // False (and no parts) when the payload is too large. A payload below one
    // part size gives a single part with index -1; a larger one gives parts
    // 0, 1, ... of kPartSize bytes, the one that empties the payload being 127.
    static bool split(quint64 opaque, quint16 command, const QByteArray& payload, QList<QueuedPacketPart>* parts);
};
