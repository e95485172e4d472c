#pragma once

#include "core/network/calls/audiopacketcrypto.h"

#include <QByteArray>

// The receiving key of the call-audio target, which its seeds are encrypted
// under so that the player decodes real packets.
inline const QByteArray& fuzzCallAudioKey()
{
    static const QByteArray key(AudioPacketCrypto::kKeySize, '\x5a');
    return key;
}

inline const QByteArray& fuzzCallAudioIv()
{
    static const QByteArray iv(AudioPacketCrypto::kIvSize, '\x17');
    return iv;
}
