#pragma once

// The tests' own encoder of call records, written from the record table, and
// OpenSSL's AES-256-CBC without padding as the reference cipher. Header-only.

#include <QByteArray>
#include <QtGlobal>

#include <openssl/evp.h>

namespace CallRecordsReference {

inline QByteArray bytesFrom(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

inline const QByteArray kKey = bytesFrom(0x00, 32);
inline const QByteArray kClientIv = bytesFrom(0xA0, 16);  // client to server
inline const QByteArray kServerIv = bytesFrom(0xB0, 16);  // server to client

inline QByteArray cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray output(input.size() + 16, '\0');
    int written = 0;
    EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                      reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(output.data()), &written,
                     reinterpret_cast<const unsigned char*>(input.constData()), input.size());
    EVP_CIPHER_CTX_free(context);
    output.resize(written);
    return output;
}

inline QByteArray be16(quint16 v)
{
    const char bytes[] = {char(v >> 8), char(v)};
    return QByteArray(bytes, 2);
}
inline QByteArray be32(quint32 v) { return be16(quint16(v >> 16)) + be16(quint16(v)); }
inline QByteArray be64(quint64 v) { return be32(quint32(v >> 32)) + be32(quint32(v)); }
// A byte array on the data stream: 32-bit length, then the bytes.
inline QByteArray streamBytes(const QByteArray& v) { return be32(quint32(v.size())) + v; }
// An IPv4 host address on the data stream: protocol 0 (qint8), then the address.
inline QByteArray streamIpv4(quint32 address) { return QByteArray(1, '\0') + be32(address); }

// Header with the payload's own length, then the payload.
inline QByteArray record(quint16 type, const QByteArray& payload)
{
    return be16(type) + be16(quint16(payload.size())) + payload;
}

// Padded with zeros to whole 16-byte blocks; the length counts the padding.
inline QByteArray paddedRecord(quint16 type, const QByteArray& payload)
{
    const int size = 4 + payload.size();
    const int padded = qMax(16, (size + 15) / 16 * 16);
    return be16(type) + be16(quint16(padded - 4)) + payload + QByteArray(padded - size, '\0');
}

// The header of a decrypted record.
inline quint16 typeOf(const QByteArray& plain) { return quint16((quint8(plain[0]) << 8) | quint8(plain[1])); }
inline int lengthOf(const QByteArray& plain) { return (quint8(plain[2]) << 8) | quint8(plain[3]); }

}  // namespace CallRecordsReference
