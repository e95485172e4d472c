#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

// The cipher of one direction of call audio, as the call encoder and player
// use it: the call's AES-256-OFB packet protection stands behind it.
class AudioPacketCipher
{
public:
    virtual ~AudioPacketCipher() = default;
    virtual bool initEncrypt(const QByteArray& key, const QByteArray& iv) = 0;
    virtual bool initDecrypt(const QByteArray& key, const QByteArray& iv) = 0;
    virtual QByteArray encrypt(const QByteArray& data, quint32 packetNumber) = 0;
    virtual QByteArray decrypt(const QByteArray& data, quint32 packetNumber) = 0;
};

// Makes the cipher an encoder or player owns.
using AudioPacketCipherFactory = std::function<std::unique_ptr<AudioPacketCipher>()>;
