#pragma once

#include "core/rtaudio/audiopacketcipher.h"

#include <openssl/evp.h>

#include <cstring>

// The call's packet protection as the calls code specifies it: AES-256 in
// OFB mode over an IV whose first four bytes are XORed with the packet
// number, little-endian, built from that rule alone: the audio engine's
// tests and benchmarks use it until the engine links the calls code's cipher.
class OfbTestCipher : public AudioPacketCipher
{
public:
    bool initEncrypt(const QByteArray& key, const QByteArray& iv) override { return init(key, iv); }
    bool initDecrypt(const QByteArray& key, const QByteArray& iv) override { return init(key, iv); }
    QByteArray encrypt(const QByteArray& data, quint32 number) override { return transform(data, number); }
    QByteArray decrypt(const QByteArray& data, quint32 number) override { return transform(data, number); }

private:
    bool init(const QByteArray& key, const QByteArray& iv)
    {
        if (key.size() != 32 || iv.size() != 16)
            return false;
        key_ = key;
        iv_ = iv;
        return true;
    }
    QByteArray transform(const QByteArray& data, quint32 number)
    {
        if (data.isEmpty() || key_.isEmpty())
            return {};
        unsigned char iv[16];
        std::memcpy(iv, iv_.constData(), 16);
        for (int i = 0; i < 4; ++i)
            iv[i] ^= static_cast<unsigned char>(number >> (8 * i));
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, EVP_aes_256_ofb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), iv);
        QByteArray out(data.size(), '\0');
        int length = 0;
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(data.constData()), data.size());
        EVP_CIPHER_CTX_free(context);
        return out;
    }
    QByteArray key_;
    QByteArray iv_;
};

