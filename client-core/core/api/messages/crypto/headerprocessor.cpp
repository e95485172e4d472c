/*
 * Builds and reads the two headers that stand before a message's content. The public header wraps
 * one content key for several devices: buildPublicHeader collects key ids and wrapped entries from
 * certificates, and parsePublicHeader finds the entry for one of our own keys and hands it to the
 * decryptor. The encrypted header carries names, receivers and text, and its file starts with the
 * hash of the public header that opens it. parseEncryptedHeader joins the two: it takes the key
 * from the download, the cache or file 0, then verifies, decrypts and reads the fields.
 */
#include "core/api/messages/crypto/headerprocessor.h"

#include "core/api/messages/crypto/errordetails.h"
#include "core/api/messages/crypto/messagedecryptor.h"
#include "core/api/messages/crypto/messageencryptor.h"
#include "core/components/blockingcall.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/certificateutils.h"
#include "core/utils/coreconstants.h"
#include "core/utils/zrvecdh.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

Q_LOGGING_CATEGORY(lcHeaderProcessor, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

// The byte layout of streamed Qt types can depend on this value. encodeEncryptedHeaderBody and
// readEncryptedHeaderBody both set it and have to agree, also with headers written earlier.
constexpr int kHeaderStreamVersion = 16;  // QDataStream::Qt_5_6
constexpr int kCacheCallTimeoutMs = 30000;
// Upper bound for one growth step in readByteArrayPartial, so that memory follows the data present
// and not the length announced.
constexpr int kPartialReadStep = 1048576;

struct HeaderKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct HeaderCertFree { void operator()(X509* p) const { X509_free(p); } };
using HeaderCertPtr = std::unique_ptr<X509, HeaderCertFree>;

bool isRsaCertificate(X509* certificate)
{
    return EVP_PKEY_get_base_id(X509_get0_pubkey(certificate)) == EVP_PKEY_RSA;
}

void logCertificates(const QByteArrayList& certificates, const char* label)
{
    for (const QByteArray& pem : certificates) {
        HeaderCertPtr certificate(MessageEncryptor::readCertificate(pem));
        qCDebug(lcHeaderProcessor) << "createPublicHeader" << label
                                   << CertificateUtils::certificateSerialNumber(certificate.get())
                                   << "Cert subjectKeyId:" << CertificateUtils::subjectKeyId(certificate.get()).toHex(':');
    }
}

// Wraps the key material for one certificate after another with one
// ephemeral key, made on the curve of the first certificate.
class EntryWriter
{
public:
    explicit EntryWriter(const QByteArray& keyMaterial)
        : keyMaterial_(keyMaterial)
        , ephemeral_(EVP_PKEY_new())
    {
    }

    // False when the header cannot be built at all.
    bool add(X509* certificate)
    {
        // An empty point_ means that there is no ephemeral key yet. The first certificate makes it
        // and the later ones reuse it, which is why the header needs just one point for all its
        // entries.
        if (point_.isEmpty()) {
            unsigned char* point = nullptr;
            size_t length = 0;
            if (!ephemeral_ || ZRV_ECDH_make_ephimeral_key(certificate, ephemeral_.get(), &point, &length) != ZRV_ECDH_OK) {
                qCWarning(lcHeaderProcessor) << "ZRV_ECDH_make_ephimeral_key failed";
                return false;
            }
            // Copied first, because the buffer belongs to OpenSSL's allocator and is freed on the
            // next line; entry below is treated the same way.
            point_ = QByteArray(reinterpret_cast<const char*>(point), static_cast<int>(length));
            OPENSSL_free(point);
        }
        unsigned char* entry = nullptr;
        size_t length = 0;
        if (ZRV_ECDH_encrypt_internal(certificate, ephemeral_.get(), EVP_sha512(),
                                      reinterpret_cast<const unsigned char*>(keyMaterial_.constData()),
                                      static_cast<size_t>(keyMaterial_.size()), &entry, &length)
            != ZRV_ECDH_OK) {
            qCWarning(lcHeaderProcessor) << "ZRV_ECDH_encrypt_internal failed";
            return false;
        }
        entries_.append(QByteArray(reinterpret_cast<const char*>(entry), static_cast<int>(length)));
        OPENSSL_free(entry);
        const QByteArray keyId = CertificateUtils::subjectKeyId(certificate);
        qCDebug(lcHeaderProcessor) << "add subjectKeyId:" << keyId.toHex(':');
        // Grows in step with entries_: the reader finds its key id at index i and takes the entry
        // at the same index.
        keyIds_.append(keyId);
        return true;
    }

    // Lays out count word, key ids, point length, point, entry length and entries. The top bit of
    // the count word announces the part after the ids, so two entries give 0x8002. writable() has
    // to be asked before: first() needs an entry, and the two lengths have one byte each.
    QByteArray header() const
    {
        const int count = entries_.size();
        const int entryLength = entries_.first().size();
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::BigEndian);
        stream << quint16(0x8000 | count);
        for (const QByteArray& keyId : keyIds_)
            stream.writeRawData(keyId.constData(), keyId.size());
        stream << quint8(point_.size());
        stream.writeRawData(point_.constData(), point_.size());
        stream << quint8(entryLength);
        for (const QByteArray& entry : entries_)
            stream.writeRawData(entry.constData(), entry.size());
        return bytes;
    }

    // Every entry of one length that a byte holds, a point a byte can size,
    // and no more entries than a reader accepts.
    bool writable() const
    {
        if (entries_.isEmpty() || entries_.size() > HeaderProcessor::kMaxEntries || point_.size() > 255)
            return false;
        for (const QByteArray& entry : entries_) {
            if (entry.size() != entries_.first().size() || entry.size() > 255)
                return false;
        }
        return true;
    }

private:
    QByteArray keyMaterial_;
    std::unique_ptr<EVP_PKEY, HeaderKeyFree> ephemeral_;
    QByteArray point_;
    QByteArrayList keyIds_;
    QByteArrayList entries_;
};

// A certificate that can take an entry: readable, EC, with a 20-byte key
// identifier (the header has room for no other length).
HeaderCertPtr usableCertificate(const QByteArray& pem)
{
    HeaderCertPtr certificate(MessageEncryptor::readCertificate(pem));
    if (!certificate) {
        qCWarning(lcHeaderProcessor) << "createPublicHeader" << "unreadable certificate skipped";
        return nullptr;
    }
    if (isRsaCertificate(certificate.get())) {
        qCDebug(lcHeaderProcessor) << "createPublicHeader" << "RSA Certificate bypassed";
        return nullptr;
    }
    if (CertificateUtils::subjectKeyId(certificate.get()).size() != HeaderProcessor::kKeyIdSize) {
        qCWarning(lcHeaderProcessor) << "createPublicHeader" << "certificate without a 20-byte subjectKeyId skipped";
        return nullptr;
    }
    return certificate;
}

// Keeps the logins in the order of their first appearance. Serials 1 and 3 of login A with serial
// 2 of login B between them give A with 1 and 3, then B with 2.
void addDeviceOfLogin(QList<QPair<QByteArray, QList<qint64>>>& table, const QByteArray& login, qint64 serial)
{
    for (auto& row : table) {
        if (row.first == login) {
            row.second.append(serial);
            return;
        }
    }
    table.append(qMakePair(login, QList<qint64>{serial}));
}

}  // namespace

// Adds our own devices first, then the receivers', all through one writer. A certificate that
// cannot take an entry is skipped, so the header may cover fewer devices than were passed in; if
// none is left, writable() fails. An error while wrapping ends the whole build, because a device
// would otherwise be left out unnoticed.
bool HeaderProcessor::buildPublicHeader(const QByteArray& keyMaterial, const QByteArrayList& ownCertificates,
                                        const QByteArrayList& receiverCertificates, bool isGroupChat,
                                        const QByteArray& senderHash, PublicHeader& header)
{
    logCertificates(receiverCertificates, " Receiver Cert Number:");
    logCertificates(ownCertificates, " Sender Cert Number:");
    if (ownCertificates.isEmpty() && receiverCertificates.isEmpty()) {
        qCCritical(lcHeaderProcessor) << "ERROR: 0 certs for encryption";
        return false;
    }

    EntryWriter writer(keyMaterial);
    PublicHeader built;
    for (const QByteArray& pem : ownCertificates) {
        HeaderCertPtr certificate = usableCertificate(pem);
        if (!certificate)
            continue;
        if (!writer.add(certificate.get()))
            return false;
        built.ownDeviceSerials.append(static_cast<qint64>(CertificateUtils::subjectSerialNumber(certificate.get())));
    }
    for (const QByteArray& pem : receiverCertificates) {
        HeaderCertPtr certificate = usableCertificate(pem);
        if (!certificate)
            continue;
        const qint64 serial = static_cast<qint64>(CertificateUtils::subjectSerialNumber(certificate.get()));
        if (isGroupChat) {
            // In a group the common name holds the login in hex. Certificates of the sender's own
            // login are passed over here, since the first loop is the one that deals with own
            // devices.
            const QByteArray login = QByteArray::fromHex(CertificateUtils::subjectCommonName(certificate.get()));
            if (login == senderHash)
                continue;
            addDeviceOfLogin(built.devicesByLogin, login, serial);
        } else {
            built.receiverDeviceSerials.append(serial);
        }
        if (!writer.add(certificate.get()))
            return false;
    }
    if (!writer.writable()) {
        qCCritical(lcHeaderProcessor) << "ERROR: 0 certs for encryption";
        return false;
    }
    built.bytes = writer.header();
    // Assigned at the end, so a failure leaves the caller's header as it was.
    header = built;
    return true;
}

// Checks file 0 against the hash named in the encrypted header, finds the first key id that we own
// and gives the decryptor the private key, wrapped entry and point; unwrapping is left to the
// caller. ResultHashFailed covers a file that cannot be opened or does not match, and makes the
// caller ask for it again. ResultParseFailed is for matching bytes that cannot be used. A file
// that was read but rejected is deleted.
ParseResult HeaderProcessor::parsePublicHeader(const QString& filePath, const QByteArray& expectedHash,
                                               MessageDecryptor& decryptor, const OwnEcKeys& ownECKeys,
                                               QByteArray& errorDetails)
{
    int index = 0;
    for (auto it = ownECKeys.constBegin(); it != ownECKeys.constEnd(); ++it, ++index)
        qCDebug(lcHeaderProcessor) << ">>>>> HeaderProcessor::parsePublicHeader ownECKeys keyID:" << index
                                   << it.key().toHex(':');
    qCDebug(lcHeaderProcessor) << "parsePublicHeader" << filePath;

    QFile file(filePath);
    const QString fileName = QFileInfo(filePath).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcHeaderProcessor) << "ERROR: open file:" << fileName;
        errorDetails = ErrorDetails(QStringLiteral("ERROR: open file")).toJson();
        return ResultHashFailed;
    }
    const QByteArray data = file.readAll();
    file.close();

    const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // Compared before any field is read, so lengths and counts are only taken from bytes that
    // match the hash.
    if (hash != expectedHash) {
        QFile::remove(filePath);
        qCCritical(lcHeaderProcessor) << "ERROR: check hash failed headerHash:" << expectedHash.toHex()
                                      << "blockHash:" << hash.toHex() << "fileName:" << fileName << " fileSize:"
                                      << data.size();
        errorDetails = ErrorDetails(QStringLiteral("check hash failed"))
                           .addHex(QStringLiteral("headerHash should be"), expectedHash)
                           .addHex(QStringLiteral("headerHash have"), hash)
                           .toJson();
        return ResultHashFailed;
    }
    const qint64 size = data.size();
    if (size < 2) {
        QFile::remove(filePath);
        qCCritical(lcHeaderProcessor) << "Invalid headerdata size (1)";
        errorDetails = ErrorDetails(QStringLiteral("Invalid headerdata size"))
                           .add(QStringLiteral("headerData.size()"), size)
                           .toJson();
        return ResultParseFailed;
    }

    // The cast keeps bytes from 0x80 up positive where char is signed. The bytes 0x80 0x02 give
    // the word 0x8002: a count of 2, and the top bit for the entry section.
    const auto byteAt = [&data](qint64 offset) { return static_cast<quint8>(data[static_cast<int>(offset)]); };
    const quint16 countWord = static_cast<quint16>(byteAt(0) << 8 | byteAt(1));
    const int count = countWord & 0x7fff;
    if (count > kMaxEntries) {
        qCCritical(lcHeaderProcessor) << "decrypt FAILED!!! certificates LIMIT:" << count;
        QFile::remove(filePath);
        errorDetails = ErrorDetails(QStringLiteral("decrypt FAILED!!! certificates LIMIT"))
                           .add(QStringLiteral("keysInHeader"), count)
                           .toJson();
        return ResultParseFailed;
    }

    int found = -1;
    // Stops at the first key id that does not fit the data: with 41 bytes and a count of 2, the id
    // at offsets 2 to 21 is read, while the next would need 42 bytes. The index of the match later
    // selects the entry.
    for (int i = 0; i < count && 2 + qint64(kKeyIdSize) * (i + 1) <= size; ++i) {
        const QByteArray keyId = data.mid(2 + kKeyIdSize * i, kKeyIdSize);
        qCDebug(lcHeaderProcessor) << "parsePublicHeader" << "key in header:" << keyId.toHex(':');
        const auto own = ownECKeys.constFind(keyId);
        if (own != ownECKeys.constEnd()) {
            found = i;
            decryptor.setPrivateKey(own.value());
            break;
        }
    }
    if (found < 0) {
        QFile::remove(filePath);
        qCCritical(lcHeaderProcessor) << "Error: foundKeyIndex == -1";
        errorDetails = ErrorDetails(QStringLiteral("Error: foundKeyIndex == -1")).toJson();
        return ResultParseFailed;
    }

    // Skips all the key ids, whichever one matched, because the point follows the last of them.
    // The arithmetic is 64-bit, so the lengths added below cannot overflow.
    qint64 offset = 2 + qint64(kKeyIdSize) * count;
    if (!(countWord & 0x8000))
        return ResultSuccess;

    bool truncated = offset >= size;
    QByteArray point;
    qint64 entryLength = 0;
    qint64 entryOffset = 0;
    if (!truncated) {
        const qint64 pointLength = byteAt(offset);
        offset += 1;
        // The byte behind the point holds the entry length, so a point that reaches the end of the
        // data is already too long.
        truncated = offset + pointLength >= size;
        if (!truncated) {
            point = data.mid(static_cast<int>(offset), static_cast<int>(pointLength));
            offset += pointLength;
            entryLength = byteAt(offset);
            offset += 1;
            // With two ids, a 97-byte point and 100-byte entries, the point length stands at 42,
            // the point at 43, the entry length at 140 and the entries from 141 on; index 1 then
            // starts at 241.
            entryOffset = offset + entryLength * found;
            qCDebug(lcHeaderProcessor) << "parsePublicHeader" << "seekPos:" << entryOffset
                                       << "sizeofDerEncodedEncryptedData:" << entryLength << "headerData.size:" << size;
            truncated = entryOffset >= size || entryOffset + entryLength > size;
        }
    }
    if (truncated) {
        QFile::remove(filePath);
        qCCritical(lcHeaderProcessor) << "Invalid headerdata size (2)";
        errorDetails = ErrorDetails(QStringLiteral("Invalid headerdata size (2)")).toJson();
        return ResultParseFailed;
    }
    decryptor.setWrappedEntry(data.mid(static_cast<int>(entryOffset), static_cast<int>(entryLength)));
    decryptor.setEphemeralPoint(point);
    return ResultSuccess;
}

// Wraps key and aad as one string, in that order. The upload takes over the header and the device
// lists together and only on success, so they describe the same set of entries.
bool HeaderProcessor::createPublicHeader(const MessageEncryptor& encryptor, PendingUpload& upload)
{
    PublicHeader header;
    if (!buildPublicHeader(encryptor.key() + encryptor.aad(), upload.destination.ownCertificates,
                           upload.certificatesInfo.knownCertificates, upload.meta.isGroupChat,
                           upload.destination.senderHash, header))
        return false;
    upload.certificatesInfo.encodedPublicHeader = header.bytes;
    upload.certificatesInfo.ownDeviceSerials = header.ownDeviceSerials;
    upload.certificatesInfo.receiverDeviceSerials = header.receiverDeviceSerials;
    upload.certificatesInfo.devicesByLogin = header.devicesByLogin;
    return true;
}

// The first qint32 holds the place of the length, which is known only at the end. The order of the
// fields is the format: readEncryptedHeaderBody has to read them in the same sequence.
QByteArray HeaderProcessor::encodeEncryptedHeaderBody(const PendingUpload& upload)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(kHeaderStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << qint32(0) << qint16(1) << upload.meta.contentFileName << upload.meta.mimeType
           << upload.meta.senderDisplayName;
    stream << quint32(upload.destination.receivers.size());
    for (const QByteArray& receiver : upload.destination.receivers)
        stream << receiver;
    stream << upload.meta.inlineData << upload.meta.text << qint64(upload.meta.attributeFlags) << upload.meta.previewId
           << upload.meta.previewData;
    // Fills up to a multiple of 16. A body of 150 bytes gets 10 more and becomes 160; the length
    // is then 156, stored as 00 00 00 9c. It includes the padding, which the reader leaves unread
    // behind the last field.
    if (body.size() % 16 != 0) {
        QByteArray padding(16 - body.size() % 16, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(padding.data()), padding.size());
        body += padding;
    }
    const qint32 length = body.size() - 4;
    for (int i = 0; i < 4; ++i)
        body[i] = char((length >> (24 - 8 * i)) & 0xff);
    return body;
}

QByteArray HeaderProcessor::makeEncryptedHeaderBody(MessageEncryptor& encryptor, const PendingUpload& upload)
{
    return encryptor.encryptHeader(encodeEncryptedHeaderBody(upload));
}

// Keyed by file number: 0 is the public header, 1 the encrypted header and 2 onwards the content.
// Marking a number again just replaces its entry.
void HeaderProcessor::markForRefetch(FileForDeviceExInternal2& download, int fileNumber)
{
    download.workState1.insert(fileNumber, QByteArray::number(0));
}

// Reads a QByteArray in QDataStream's format, a 32-bit length and then the bytes, but keeps what
// is there when the data ends early. True means cut short: a length of 100 with 60 bytes left
// returns true with 60 bytes in out. A length of 0xffffffff stands for a null array and is
// complete.
bool HeaderProcessor::readByteArrayPartial(QDataStream& stream, QByteArray& out)
{
    out = QByteArray();
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return true;
    if (length == 0xffffffffu)
        return false;
    // Empty but not null, which keeps a field of length 0 apart from the null array above.
    out = QByteArray("");
    quint32 read = 0;
    while (read < length) {
        const int step = static_cast<int>(qMin<quint32>(length - read, kPartialReadStep));
        const int before = out.size();
        out.resize(before + step);
        const int got = stream.readRawData(out.data() + before, step);
        if (got < step) {
            out.resize(before + qMax(got, 0));
            return true;
        }
        read += static_cast<quint32>(step);
    }
    return false;
}

// Expects the bytes after the length field. Without incomplete it is strict, and a cut anywhere
// fails. With incomplete it accepts a body cut in the fields up to text, sets the flag and returns
// true with what could be read. On a failure attributes may already be partly filled.
bool HeaderProcessor::readEncryptedHeaderBody(const QByteArray& bytes, MessageDownloadAttributes& attributes,
                                              bool* incomplete)
{
    QDataStream stream(bytes);
    stream.setVersion(kHeaderStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    qint16 version = 0;
    stream >> version >> attributes.contentFileName >> attributes.mimeType >> attributes.senderDisplayName;
    // A count from the sender sizes nothing: the list grows while items read.
    quint32 count = 0;
    stream >> count;
    QByteArrayList receivers;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QByteArray receiver;
        stream >> receiver;
        if (stream.status() == QDataStream::Ok)
            receivers.append(receiver);
    }
    if (stream.status() != QDataStream::Ok) {
        attributes.receivers.clear();
        if (!incomplete)
            return false;
        *incomplete = true;
        return true;
    }
    attributes.receivers = receivers;

    // The read stands first in the condition, so it happens in strict mode too. There a cut is not
    // handled here: the later fields meet the end of the stream and the final status check fails.
    if (readByteArrayPartial(stream, attributes.inlineData) && incomplete) {
        *incomplete = true;
        attributes.inlineData.clear();
        return true;
    }
    // A text cut after 100 bytes keeps 68 of them; one cut after 20 becomes empty.
    if (readByteArrayPartial(stream, attributes.text) && incomplete) {
        *incomplete = true;
        // The cut payload's last 32 bytes are no text: its tag and what the
        // cut left of the field after it.
        attributes.text.chop(qMin(32, attributes.text.size()));
        return true;
    }
    if (incomplete)
        *incomplete = false;
    stream >> attributes.attributeFlags >> attributes.previewId >> attributes.previewData;
    return stream.status() == QDataStream::Ok;
}

// Reads an encrypted header that is at hand as bytes, with a key already known and no block files.
// 32 bytes of hash, 16 of IV and 16 of tag make 64, so a payload must be longer to hold a body:
// 224 bytes leave 160 of ciphertext. incomplete is optional and reports a cut body as well as a
// skipped tag check.
bool HeaderProcessor::decryptWithCachedKey(const QByteArray& payload, bool skipTagCheck,
                                           const CachedPublicHeaderInfo& info, MessageDownloadAttributes& attributes,
                                           bool* incomplete)
{
    if (payload.size() <= 64 || !info.isComplete())
        return false;
    const QByteArray tag = payload.right(16);
    QByteArray body = payload.mid(32, payload.size() - 32 - 16);
    const QByteArray iv = body.left(16);
    body.remove(0, 16);

    MessageDecryptor decryptor;
    if (!decryptor.setKeyMaterial(info.key, info.aad) || !decryptor.setIv(iv) || !decryptor.beginDecrypt())
        return false;
    // An empty result stands for a failed check, here as in parseEncryptedHeader.
    QByteArray plaintext = decryptor.decryptAndVerify(body, tag);
    bool unverified = false;
    if (plaintext.isEmpty()) {
        // The payload says it may be cut: its end is then no tag, and what
        // decrypts is shown only as an unverified preview.
        if (!skipTagCheck || !decryptor.beginDecrypt())
            return false;
        plaintext = decryptor.decryptChunk(body);
        unverified = true;
    }
    if (plaintext.size() < 4)
        return false;
    bool cut = false;
    // The length field is skipped without a comparison, since a cut payload could not satisfy it;
    // passing cut selects the tolerant reading.
    const bool read = readEncryptedHeaderBody(plaintext.mid(4), attributes, &cut);
    if (incomplete)
        *incomplete = cut || unverified;
    return read;
}

// Works through file 1 and stops at the first problem. The key comes from takenHeaderInfo, then
// from the cache, then from file 0; with none of them the result is
// ResultUnencryptedHeaderNeedLoaded. A file that is unreadable, too short or does not match its
// hash is marked for another download, while a failed decryption is not. On success attributes is
// filled and decryptor keeps the key, which the content blocks need as well.
ParseResult HeaderProcessor::parseEncryptedHeader(FileForDeviceExInternal2& download,
                                                  MessageDownloadAttributes& attributes, MessageDecryptor& decryptor,
                                                  const OwnEcKeys& ownECKeys, const QString& blocksBaseDirectory,
                                                  LocalCachedCertificatesStorageInterface& cache,
                                                  QByteArray& errorDetails)
{
    const QString directory = blocksBaseDirectory + QLatin1Char('/') + QString::number(download.messageId);
    const QString headerPath = directory + QStringLiteral("/1");
    const QString publicHeaderPath = directory + QStringLiteral("/0");

    QFile file(headerPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcHeaderProcessor) << "Unable to open block file" << headerPath;
        errorDetails = ErrorDetails(QStringLiteral("Unable to open block file")).toJson();
        markForRefetch(download, 1);
        return ResultIOFailed;
    }
    const QByteArray content = file.readAll();
    file.close();
    qCDebug(lcHeaderProcessor) << "parseEncryptedHeader" << " headerSize:" << content.size();
    // A file of 224 bytes splits into 208 bytes and a 16-byte tag. The limits keep the sizes valid
    // for a file shorter than a tag, which the check for 32 bytes then rejects.
    QByteArray headerData = content.left(qMax(0, content.size() - 16));
    const QByteArray tag = content.right(qMin(16, content.size()));
    qCDebug(lcHeaderProcessor) << "MAC of Encrypted header" << tag.toHex();

    // Captures by reference, so headerData.size is the size at the moment of the failure: for the
    // 224-byte file 176 once the hash is removed and 160 after the IV.
    const auto contextDetails = [&](const QString& reason, bool usingCache, const QByteArray& hash,
                                    qint64 timeStamp) {
        ErrorDetails details(reason);
        details.add(QStringLiteral("Using cached data for decrypting"), usingCache)
            .add(QStringLiteral("headerData.size"), headerData.size())
            .addHex(QStringLiteral("MAC of Encrypted header"), tag)
            .addHex(QStringLiteral("unencryptedHeaderHash"), hash)
            .add(QStringLiteral("publicHeaderInfo.timeStamp"), timeStamp);
        return details;
    };

    if (headerData.size() < 32) {
        qCCritical(lcHeaderProcessor) << "Invalid header data" << headerData.size();
        errorDetails = ErrorDetails(QStringLiteral("Invalid header data"))
                           .add(QStringLiteral("headerData.size"), headerData.size())
                           .addHex(QStringLiteral("MAC of Encrypted header"), tag)
                           .toJson();
        markForRefetch(download, 1);
        return ResultParseFailed;
    }
    const QByteArray publicHeaderHash = headerData.left(32);
    qCDebug(lcHeaderProcessor) << "public header hash:" << publicHeaderHash.toHex();
    headerData.remove(0, 32);

    CachedPublicHeaderInfo cached;
    // Information that came with the download saves the blocking call to the cache, but counts
    // only if it belongs to the public header that this message names.
    if (download.takenHeaderInfo.isComplete() && download.takenHeaderInfo.headerHash == publicHeaderHash)
        cached = download.takenHeaderInfo;
    else
        invokeBlockedQueuedConnectionWithoutDeadlock(
            &cache, [&cache, publicHeaderHash] { return cache.getPublicHeaderInfoByHeaderHash(publicHeaderHash); },
            &cached, kCacheCallTimeoutMs);

    const bool usingCache = cached.isComplete();
    if (usingCache) {
        qCDebug(lcHeaderProcessor) << "<<<<<<<<<<<<<<<<<Using cached data for decrypting!";
        const QByteArray iv = headerData.left(16);
        headerData.remove(0, qMin(16, headerData.size()));
        if (!decryptor.setKeyMaterial(cached.key, cached.aad) || !decryptor.setIv(iv) || !decryptor.beginDecrypt()) {
            qCCritical(lcHeaderProcessor) << "Unable to reinit cypher";
            errorDetails = contextDetails(QStringLiteral("Unable to reinit cypher"), true, publicHeaderHash,
                                          cached.timeStamp)
                               .toJson();
            return ResultParseFailed;
        }
    } else if (QFile::exists(publicHeaderPath)) {
        qCDebug(lcHeaderProcessor) << "<<<<<<<<<<<<<<<<<Using data from new publicHeader for decrypting!";
        const ParseResult parsed =
            parsePublicHeader(publicHeaderPath, publicHeaderHash, decryptor, ownECKeys, errorDetails);
        // Only a hash failure asks for file 0 again. Bytes that match the hash but cannot be
        // parsed would come back the same.
        if (parsed == ResultHashFailed) {
            markForRefetch(download, 0);
            return ResultHashFailed;
        }
        if (parsed != ResultSuccess)
            return ResultParseFailed;
        const QByteArray iv = headerData.left(16);
        headerData.remove(0, qMin(16, headerData.size()));
        // The order is fixed: parsePublicHeader has supplied the private key, entry and point,
        // unwrapKey turns them into the content key, and beginDecrypt needs that key and the IV.
        if (!decryptor.setIv(iv) || !decryptor.unwrapKey() || !decryptor.beginDecrypt()) {
            errorDetails = contextDetails(QStringLiteral("Unable to init messageDecryptor"), false, publicHeaderHash,
                                          cached.timeStamp)
                               .toJson();
            return ResultParseFailed;
        }
        // Stored under the header's hash, so that later messages with the same public header need
        // neither file 0 nor the unwrapping. A failure to store is logged and does not stop this
        // message.
        CachedPublicHeaderInfo fresh;
        fresh.headerHash = publicHeaderHash;
        fresh.key = decryptor.key();
        fresh.aad = decryptor.aad();
        fresh.timeStamp = QDateTime::currentMSecsSinceEpoch();
        bool stored = false;
        invokeBlockedQueuedConnectionWithoutDeadlock(
            &cache, [&cache, fresh] { return cache.updatePublicHeaderInfo(fresh); }, &stored, kCacheCallTimeoutMs);
        qCDebug(lcHeaderProcessor) << "update public header info result:" << stored;
    } else {
        // The hash goes into the download to say which public header is needed; this result is a
        // request for file 0, so errorDetails is not set.
        download.headerHash = publicHeaderHash;
        markForRefetch(download, 0);
        return ResultUnencryptedHeaderNeedLoaded;
    }

    if (headerData.isEmpty()) {
        qCCritical(lcHeaderProcessor) << "No header data";
        errorDetails = contextDetails(QStringLiteral("No header data"), usingCache, publicHeaderHash, cached.timeStamp)
                           .toJson();
        return ResultParseFailed;
    }
    QByteArray decrypted = decryptor.decryptAndVerify(headerData, tag);
    if (decrypted.isEmpty()) {
        qCCritical(lcHeaderProcessor) << "Unable to decrypt block";
        errorDetails = contextDetails(QStringLiteral("Unable to decrypt block"), usingCache, publicHeaderHash,
                                      cached.timeStamp)
                           .add(QStringLiteral("ownECKeys.size"), ownECKeys.size())
                           .toJson();
        return ResultParseFailed;
    }
    if (decrypted.size() < 4) {
        qCCritical(lcHeaderProcessor) << "EncryptedHeaderSize size < " << 4;
        errorDetails = contextDetails(QStringLiteral("EncryptedHeaderSize size < 4"), usingCache, publicHeaderHash,
                                      cached.timeStamp)
                           .add(QStringLiteral("decryptedBlock.size"), decrypted.size())
                           .toJson();
        return ResultParseFailed;
    }
    // Big-endian count of the bytes behind it, padding included: 160 decrypted bytes hold the
    // value 156, and 156 remain once the field is removed. More bytes than the count are accepted,
    // fewer are not.
    const quint32 length = (quint32(quint8(decrypted[0])) << 24) | (quint32(quint8(decrypted[1])) << 16)
        | (quint32(quint8(decrypted[2])) << 8) | quint32(quint8(decrypted[3]));
    qCDebug(lcHeaderProcessor) << "parseEncryptedHeader" << "++++received encrypedHeaderSize2:" << length;
    decrypted.remove(0, 4);
    if (quint32(decrypted.size()) < length) {
        qCCritical(lcHeaderProcessor) << "Invalid decrypted block data (unexpected size)" << decrypted.size();
        errorDetails = contextDetails(QStringLiteral("Invalid decrypted block data size < ") + QString::number(length),
                                      usingCache, publicHeaderHash, cached.timeStamp)
                           .toJson();
        return ResultParseFailed;
    }
    // Called without incomplete: the tag has confirmed the whole body, so a field that ends early
    // is an error here.
    if (!readEncryptedHeaderBody(decrypted, attributes)) {
        qCCritical(lcHeaderProcessor) << "Invalid decrypted block data (unreadable fields)";
        errorDetails = contextDetails(QStringLiteral("Invalid decrypted block data"), usingCache, publicHeaderHash,
                                      cached.timeStamp)
                           .toJson();
        return ResultParseFailed;
    }
    // These two are not part of the encrypted body; they come from the download's own record.
    attributes.chatId = download.chatId;
    attributes.senderMessageId = download.senderMessageId;
    return ResultSuccess;
}

}  // namespace ApiV2
}  // namespace CoreApi
