#pragma once

#include <QByteArray>

// Where a call's encoded, encrypted audio packets go; called on the audio
// device thread. The wire carries the number's low 15 bits.
class DirectConnectionSenderInterface
{
public:
    virtual ~DirectConnectionSenderInterface() = default;
    virtual void sendAudioPacket(QByteArray packet, int number) = 0;
};
