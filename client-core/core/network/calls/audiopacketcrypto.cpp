/*
 * Encrypts and decrypts call audio with AES-256 in output feedback mode. An init call has to
 * succeed first; it puts the key into the context and keeps the base IV. Each packet then gets its
 * own IV from its number, so packets can be lost or reordered without disturbing the others,
 * provided both sides use the same number.
 */
#include "core/network/calls/audiopacketcrypto.h"

#include "core/network/calls/calllogging.h"

#include <openssl/evp.h>

AudioPacketCrypto::AudioPacketCrypto()
    : context_(EVP_CIPHER_CTX_new())
{
}

AudioPacketCrypto::~AudioPacketCrypto() { EVP_CIPHER_CTX_free(context_); }

bool AudioPacketCrypto::initEncrypt(const QByteArray& key, const QByteArray& iv) { return init(key, iv); }

bool AudioPacketCrypto::initDecrypt(const QByteArray& key, const QByteArray& iv) { return init(key, iv); }

bool AudioPacketCrypto::init(const QByteArray& key, const QByteArray& iv)
{
    // Cleared first, so that after a failed change of key packets are refused and not processed
    // with the former key.
    keyed_ = false;
    if (key.size() != kKeySize || iv.size() != kIvSize) {
        qCCritical(lcCallsAp) << "AudioPacketCrypto" << "Wrong key or IV length!" << key.size() << iv.size();
        return false;
    }
    // Output feedback needs the block cipher's forward direction on both
    // sides, so decryption is set up as encryption too. The key schedule is
    // made once here; each packet only sets its IV.
    if (!context_
        || EVP_EncryptInit_ex(context_, EVP_aes_256_ofb(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()), nullptr)
               != 1) {
        qCCritical(lcCallsAp) << "AudioPacketCrypto" << "Failed to init context!";
        return false;
    }
    memcpy(iv_, iv.constData(), kIvSize);
    keyed_ = true;
    return true;
}

QByteArray AudioPacketCrypto::encrypt(const QByteArray& data, quint32 packetNumber)
{
    return transform(data, packetNumber);
}

QByteArray AudioPacketCrypto::decrypt(const QByteArray& data, quint32 packetNumber)
{
    return transform(data, packetNumber);
}

QByteArray AudioPacketCrypto::transform(const QByteArray& data, quint32 packetNumber)
{
    // An empty result stands for empty input as well as for failure.
    if (!keyed_ || data.isEmpty())
        return QByteArray();
    unsigned char iv[kIvSize];
    memcpy(iv, iv_, kIvSize);
    // The number goes in lowest byte first: 0x01020304 changes iv[0] to iv[3] by 04, 03, 02 and
    // 01. A repeated number would repeat the keystream under the same key and IV.
    for (int i = 0; i < 4; ++i)
        iv[i] ^= static_cast<unsigned char>(packetNumber >> (8 * i));
    QByteArray output(data.size(), Qt::Uninitialized);
    int written = 0;
    if (EVP_EncryptInit_ex(context_, nullptr, nullptr, nullptr, iv) != 1
        || EVP_EncryptUpdate(context_, reinterpret_cast<unsigned char*>(output.data()), &written,
                             reinterpret_cast<const unsigned char*>(data.constData()), data.size())
               != 1
        || written != data.size()) {
        qCCritical(lcCallsAp) << "AudioPacketCrypto" << "Transform failed!";
        return QByteArray();
    }
    return output;
}
