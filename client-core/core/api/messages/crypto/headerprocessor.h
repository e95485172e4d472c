#pragma once

#include "core/api/messages/crypto/parseresult.h"
#include "core/api/messages/records/cachedpublicheaderinfo.h"
#include "core/api/messages/records/filefordeviceexinternal2.h"
#include "core/api/messages/records/messagedownloadattributes.h"
#include "core/api/messages/records/pendingupload.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class QDataStream;

namespace CoreApi {

class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

class MessageDecryptor;
class MessageEncryptor;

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

    // Builds the public header for the encryptor's key and aad, addressed to
    // the upload's own certificates and the receivers' (certificatesInfo's
    // known certificates), into certificatesInfo. The upload is unchanged on
    // failure.
    static bool createPublicHeader(const MessageEncryptor& encryptor, PendingUpload& upload);

    // The encrypted header body of the upload, padded to a multiple of 16 and
    // encrypted with a fresh IV; the encryptor keeps the IV and the tag.
    static QByteArray makeEncryptedHeaderBody(MessageEncryptor& encryptor, const PendingUpload& upload);

    // The plaintext body: fields 1 to 12, the length field counting what
    // follows it, padding included.
    static QByteArray encodeEncryptedHeaderBody(const PendingUpload& upload);

    // Reads file "1" of the download's block directory, takes the key from the
    // cache or from file "0", decrypts and fills the attributes.
    static ParseResult parseEncryptedHeader(FileForDeviceExInternal2& download, MessageDownloadAttributes& attributes,
                                            MessageDecryptor& decryptor, const OwnEcKeys& ownECKeys,
                                            const QString& blocksBaseDirectory,
                                            LocalCachedCertificatesStorageInterface& cache, QByteArray& errorDetails);

    // Decrypts an encrypted header (file "1", or the leading part of it that
    // a push payload carries) with cached key material. The tag is always
    // checked; only when the caller says the payload may be cut and the check
    // fails is an unverified preview read, and `incomplete` then comes back
    // set, so that the verified message replaces it.
    static bool decryptWithCachedKey(const QByteArray& payload, bool skipTagCheck, const CachedPublicHeaderInfo& info,
                                     MessageDownloadAttributes& attributes, bool* incomplete);

    // Fields 2 to 11 of a decrypted body without its length field. With
    // `incomplete`, data that ends inside inlineData or text is accepted and
    // flagged. False when the body does not read.
    static bool readEncryptedHeaderBody(const QByteArray& bytes, MessageDownloadAttributes& attributes,
                                        bool* incomplete = nullptr);

    // A byte array that may end early: true when it did.
    static bool readByteArrayPartial(QDataStream& stream, QByteArray& out);

    // Marks a block file of the download to be fetched again.
    static void markForRefetch(FileForDeviceExInternal2& download, int fileNumber);

    // Reads the public header file, checks it against its expected SHA-256 and
    // gives the decryptor the private key of the first own identifier found,
    // the ephemeral point and the matching entry. Corrupt files are deleted.
    static ParseResult parsePublicHeader(const QString& filePath, const QByteArray& expectedHash,
                                         MessageDecryptor& decryptor, const OwnEcKeys& ownECKeys,
                                         QByteArray& errorDetails);
};

}  // namespace ApiV2
}  // namespace CoreApi
