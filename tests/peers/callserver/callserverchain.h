/*
 * Frames call server records and runs a cipher whose CBC state carries over from one call to the
 * next. Blocks must therefore go through in stream order, with one object per direction and login.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <openssl/evp.h>

// A record's header: its 16-bit type and length, big-endian.
inline QByteArray callServerHeader(quint16 type, int length)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint16>(type, bytes.data());
    qToBigEndian<quint16>(quint16(length), bytes.data() + 2);
    return bytes;
}

// One direction's running AES-256-CBC chain, no padding.
class CallServerChain
{
public:
    CallServerChain(const QByteArray& key, const QByteArray& iv, bool encrypt)
        : context_(EVP_CIPHER_CTX_new())
    {
        EVP_CipherInit_ex(context_, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const uchar*>(key.constData()),
                          reinterpret_cast<const uchar*>(iv.constData()), encrypt ? 1 : 0);
        // With padding on, decryption would hold back the last block, and a record would wait for
        // the one after it.
        EVP_CIPHER_CTX_set_padding(context_, 0);
    }
    ~CallServerChain() { EVP_CIPHER_CTX_free(context_); }
    CallServerChain(const CallServerChain&) = delete;
    CallServerChain& operator=(const CallServerChain&) = delete;

    QByteArray run(const QByteArray& blocks)
    {
        // One spare block, as EVP may write up to a block more than it is given.
        QByteArray out(blocks.size() + 16, '\0');
        int written = 0;
        EVP_CipherUpdate(context_, reinterpret_cast<uchar*>(out.data()), &written,
                         reinterpret_cast<const uchar*>(blocks.constData()), blocks.size());
        out.resize(written);
        return out;
    }

private:
    EVP_CIPHER_CTX* context_;
};
