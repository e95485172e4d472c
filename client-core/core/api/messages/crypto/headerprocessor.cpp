#include "core/api/messages/crypto/headerprocessor.h"

#include "core/api/messages/crypto/errordetails.h"
#include "core/api/messages/crypto/messagedecryptor.h"
#include "core/api/messages/crypto/messageencryptor.h"
#include "core/utils/certificateutils.h"
#include "core/utils/coreconstants.h"
#include "core/utils/zrvecdh.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <openssl/crypto.h>

#include <memory>

Q_LOGGING_CATEGORY(lcHeaderProcessor, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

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
        if (point_.isEmpty()) {
            unsigned char* point = nullptr;
            size_t length = 0;
            if (!ephemeral_ || ZRV_ECDH_make_ephimeral_key(certificate, ephemeral_.get(), &point, &length) != ZRV_ECDH_OK) {
                qCWarning(lcHeaderProcessor) << "ZRV_ECDH_make_ephimeral_key failed";
                return false;
            }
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
        keyIds_.append(keyId);
        return true;
    }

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
    header = built;
    return true;
}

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
        truncated = offset + pointLength >= size;
        if (!truncated) {
            point = data.mid(static_cast<int>(offset), static_cast<int>(pointLength));
            offset += pointLength;
            entryLength = byteAt(offset);
            offset += 1;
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

}  // namespace ApiV2
}  // namespace CoreApi
