#pragma once

#include "core/api/messages/crypto/parseresult.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace CoreApi {
namespace ApiV2 {

class MessageDecryptor;

// Key identifier (the 20-byte subjectKeyId of an own certificate) to the PEM
// text of its private key.
using OwnEcKeys = QHash<QByteArray, QByteArray>;

// The two headers of an encrypted message.
//
// Public header (big-endian): count word (bit 15 set, bits 0-14 the number n
// of entries), n 20-byte key identifiers, the ephemeral point's length L (one
// byte) and the point, the entry length W (one byte), n wrapped entries of W
// bytes. Entries: the sender's own EC certificates, then the receivers'; RSA
// certificates take none.
class HeaderProcessor
{
public:
    static constexpr int kKeyIdSize = 20;
    static constexpr int kMaxEntries = 2999;

    struct PublicHeader
    {
        QByteArray bytes;
        QList<qint64> ownDeviceSerials;
        QList<qint64> receiverDeviceSerials;
        // Group chats: the subject serial numbers of each receiver user.
        QList<QPair<QByteArray, QList<qint64>>> devicesByLogin;
    };

    // Wraps the 48 bytes of key material for every usable certificate (PEM).
    // In a group chat a receiver certificate whose commonName (hex) decodes to
    // `senderHash` is skipped.
    static bool buildPublicHeader(const QByteArray& keyMaterial, const QByteArrayList& ownCertificates,
                                  const QByteArrayList& receiverCertificates, bool isGroupChat,
                                  const QByteArray& senderHash, PublicHeader& header);

    // Reads the public header file, checks it against its expected SHA-256 and
    // gives the decryptor the private key of the first own identifier found,
    // the ephemeral point and the matching entry. Corrupt files are deleted.
    static ParseResult parsePublicHeader(const QString& filePath, const QByteArray& expectedHash,
                                         MessageDecryptor& decryptor, const OwnEcKeys& ownECKeys,
                                         QByteArray& errorDetails);
};

}  // namespace ApiV2
}  // namespace CoreApi
