#pragma once

#include "core/api/messages/records/messagepreviewinfo.h"

#include <QByteArray>

typedef struct x509_st X509;

namespace CoreApi {

// A link preview as the server signs it: the preview fields on a version-16
// stream, the signature last. signedBytes are the data before that last field.
struct SignedPreviewData
{
    MessagePreviewInfo preview;
    QByteArray signature;
    QByteArray signedBytes;
};

// The signature is the last byte array of the data: the preview's own sign
// field, or one more byte array after the preview fields. False, leaving the
// result alone, when the fields or the signature do not read completely or
// bytes follow the signature; then there is no telling what was signed.
// preview.sign holds the signature, preview.valid stays false.
bool readSignedPreviewData(const QByteArray& data, SignedPreviewData& result);

// The check of a preview's signature (SHA-256, in the form the key type of
// the content certificate expects: PKCS #1 for RSA, DER for EC).
enum class PreviewSignatureCheck { Verified, Refused, DigestInitFailed, DigestUpdateFailed };
PreviewSignatureCheck checkPreviewSignature(X509* certificate, const QByteArray& signedBytes,
                                            const QByteArray& signature);

}  // namespace CoreApi
