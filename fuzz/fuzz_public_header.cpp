// The public header of a received message (file "0"): the count word, the
// key identifiers, the ephemeral point and the wrapped entries, read as the
// message API does, and then the entry for the own key unwrapped (the
// sender's envelope: DER and curve point). The harness writes the input to
// the block file and expects its own hash, so the hash check passes; the own
// key is a fixed one whose identifier and entries the seeds carry.
#include "support/fuzzapplication.h"
#include "support/fuzzpublicheaderkey.h"

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/messagedecryptor.h"
#include "core/utils/certificateutils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace CoreApi::ApiV2;

namespace {

// Reachable until exit: built once.
QTemporaryDir* fuzzHeaderDirectory = nullptr;
OwnEcKeys* fuzzOwnKeys = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzHeaderDirectory = new QTemporaryDir();
    const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(fuzzPublicHeaderCertificatePem());
    fuzzOwnKeys = new OwnEcKeys{{CertificateUtils::subjectKeyId(certificate.get()), fuzzPublicHeaderKeyPem()}};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString path = fuzzHeaderDirectory->filePath(QStringLiteral("0"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return 0;
    file.close();

    MessageDecryptor decryptor;
    QByteArray errorDetails;
    if (HeaderProcessor::parsePublicHeader(path, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                                           decryptor, *fuzzOwnKeys, errorDetails)
        == ResultSuccess)
        decryptor.unwrapKey();
    return 0;
}
