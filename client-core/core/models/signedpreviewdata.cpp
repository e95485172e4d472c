/*
 * Splits a signed link preview into its fields, its signature and the bytes which that signature
 * covers, and checks such bytes against a certificate's key. The signed bytes are cut from the
 * received data instead of being written anew, so that the check sees them exactly as they came.
 * Parsing comes first: its signedBytes and signature are the input of the check.
 */
#include "core/models/signedpreviewdata.h"

#include "core/api/messages/records/messagerecordutils.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"

#include <QDataStream>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace CoreApi {

namespace {

// A byte array on the stream: its 32-bit length, then its bytes (a null
// array is the length 0xFFFFFFFF alone).
constexpr int kSignedPreviewLengthField = 4;

// Lets the smart pointer free the digest context on each way out of the check.
struct SignedPreviewDigestFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool readSignedPreviewData(const QByteArray& data, SignedPreviewData& result)
{
    QDataStream stream(data);
    stream.setVersion(ApiV2::kRecordStreamVersion);
    MessagePreviewInfo preview;
    if (!ApiV2::readPreviewData(stream, preview))
        return false;

    QByteArray signature;
    int signatureField = 0;
    // If the preview fields use up the data, their own sign field was the last one; otherwise
    // exactly one more byte array must follow.
    if (stream.atEnd()) {
        signature = preview.sign;
        // With 700 bytes of data and a 256-byte signature the field takes 260 bytes, which leaves
        // 440 signed bytes.
        signatureField = kSignedPreviewLengthField + signature.size();
    } else {
        const qint64 fieldsEnd = stream.device()->pos();
        stream >> signature;
        if (stream.status() != QDataStream::Ok || !stream.atEnd())
            return false;
        signatureField = static_cast<int>(data.size() - fieldsEnd);
    }
    // Keeps the length of the signed part from becoming negative.
    if (signatureField > data.size())
        return false;

    preview.sign = signature;
    preview.valid = false;
    result.preview = preview;
    result.signature = signature;
    result.signedBytes = data.left(data.size() - signatureField);
    return true;
}

PreviewSignatureCheck checkPreviewSignature(X509* certificate, const QByteArray& signedBytes,
                                            const QByteArray& signature)
{
    if (signedBytes.isEmpty() || signature.isEmpty() || !certificate)
        return PreviewSignatureCheck::Refused;
    const std::unique_ptr<EVP_MD_CTX, SignedPreviewDigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        ERR_clear_error();
        return PreviewSignatureCheck::DigestInitFailed;
    }
    if (EVP_DigestUpdate(context.get(), signedBytes.constData(), static_cast<size_t>(signedBytes.size())) != 1) {
        ERR_clear_error();
        return PreviewSignatureCheck::DigestUpdateFailed;
    }
    // Borrowed from the certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    // EVP_VerifyFinal gives 1 for a match, 0 for a mismatch and a negative value for an error, so
    // the result is compared with 1 and not merely tested for non-zero. A certificate without a
    // usable key ends as Refused.
    const int verified =
        key ? EVP_VerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                              static_cast<unsigned int>(signature.size()), key)
            : -1;
    // A refused signature leaves its reasons queued; they are no one else's.
    ERR_clear_error();
    return verified == 1 ? PreviewSignatureCheck::Verified : PreviewSignatureCheck::Refused;
}

}  // namespace CoreApi
