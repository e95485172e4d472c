#pragma once

#include "core/api/messages/records/messagepreviewinfo.h"

#include <QByteArray>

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

}  // namespace CoreApi
