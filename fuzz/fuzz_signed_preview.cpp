// Link-preview data as the server signs it. The input is the preview as
// written before its signature: the harness signs it with a test key whose
// certificate it trusts as the content certificate, appends the signature as
// the server does, and takes the data apart and checks it as the messages
// model does, so that what the model reads of a valid preview, the image
// address it would fetch and the scaled image it would show, is reached.
// First byte odd: the signature is damaged, and must be refused.
#include "imageutils.h"

#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/fuzzpublicheaderkey.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/models/signedpreviewdata.h"
#include "core/models/usermessagesmodel.h"
#include "core/utils/certificateutils.h"

#include <QDataStream>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>

namespace {

// The public-header target's fixed P-256 key stands in for the server's content key.
EVP_PKEY* signedPreviewKey = nullptr;
CertificateUtils::X509Ptr signedPreviewCertificate;

QByteArray signedPreviewSign(const QByteArray& bytes)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, signedPreviewKey) == 1
        && EVP_DigestSign(context, nullptr, &length, data, size_t(bytes.size())) == 1) {
        signature.resize(int(length));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                           size_t(bytes.size()))
            == 1)
            signature.resize(int(length));
        else
            signature.clear();
    }
    EVP_MD_CTX_free(context);
    return signature;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    const QByteArray pem = fuzzPublicHeaderKeyPem();
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    signedPreviewKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    signedPreviewCertificate = CertificateUtils::x509FromPem(fuzzPublicHeaderCertificatePem());
    return signedPreviewKey && signedPreviewCertificate ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const bool damaged = (input.takeByte() & 1) != 0;
    const QByteArray signedPart = input.rest();
    QByteArray signature = signedPreviewSign(signedPart);
    if (signature.isEmpty())
        std::abort();
    if (damaged)
        signature[signature.size() / 2] = char(signature.at(signature.size() / 2) ^ 0x01);
    QByteArray whole = signedPart;
    {
        QDataStream stream(&whole, QIODevice::WriteOnly | QIODevice::Append);
        stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
        stream << signature;
    }

    CoreApi::SignedPreviewData read;
    if (!CoreApi::readSignedPreviewData(whole, read))
        return 0;
    read.preview.valid = CoreApi::checkPreviewSignature(signedPreviewCertificate.get(), read.signedBytes,
                                                        read.signature)
        == CoreApi::PreviewSignatureCheck::Verified;
    // Only what was signed verifies: a damaged signature never, and a valid
    // preview's signed bytes are the ones the harness signed.
    if (read.preview.valid && (damaged || read.signedBytes != signedPart))
        std::abort();

    const QString address = UserMessagesModel::previewImageAddress(read.preview);
    // Only an http or https address with a host is ever fetched, and only of a valid preview.
    if (!address.isEmpty()) {
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!read.preview.valid || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host().isEmpty())
            std::abort();
    }
    // The scaled image of a valid preview is shown: decoded within the pixel cap.
    if (read.preview.valid) {
        const QImage image = decodeImageData(read.preview.scaledImage);
        if (!image.isNull() && (image.width() > kMaxDecodedImageSide || image.height() > kMaxDecodedImageSide))
            std::abort();
    }
    return 0;
}
