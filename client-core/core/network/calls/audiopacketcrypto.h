#pragma once

#include "core/rtaudio/audiopacketcipher.h"

#include <QByteArray>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// The cipher of one direction of call audio: AES-256 in output-feedback mode
// with the packet number XORed into the IV, so that every packet has its own
// key stream and packets decrypt in any order. Encryption and decryption are
// the same transform. OFB carries no integrity: replayed packets are the
// audio player's to drop. One object is used from one thread at a time.
class AudioPacketCrypto : public AudioPacketCipher
{
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;

    AudioPacketCrypto();
    ~AudioPacketCrypto() override;
    AudioPacketCrypto(const AudioPacketCrypto&) = delete;
    AudioPacketCrypto& operator=(const AudioPacketCrypto&) = delete;

    // Key and base IV of the direction; later calls replace them. False (and
    // no key) for a key of another length than 32 bytes or an IV not of 16.
    bool initEncrypt(const QByteArray& key, const QByteArray& iv) override;
    bool initDecrypt(const QByteArray& key, const QByteArray& iv) override;

    // Empty for empty data or before a key is set.
    QByteArray encrypt(const QByteArray& data, quint32 packetNumber) override;
    QByteArray decrypt(const QByteArray& data, quint32 packetNumber) override;

private:
    bool init(const QByteArray& key, const QByteArray& iv);
    QByteArray transform(const QByteArray& data, quint32 packetNumber);

    EVP_CIPHER_CTX* context_ = nullptr;
    bool keyed_ = false;
    unsigned char iv_[kIvSize] = {};
};
