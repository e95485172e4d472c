#pragma once

#include <QByteArray>

namespace CoreApi {
namespace ApiV2 {

// What a push payload of a secret message decrypts to with a cached key.
struct DecryptedPushMessage
{
    // Read raw from the payload.
    QByteArray sender;
    qint64 value = 0;
    QByteArray mimeType;
    QByteArray inlineData;
    QByteArray text;
    qint64 attributeFlags = 0;
    // The payload was cut: the text is not checked against its tag.
    bool incomplete = false;
};

}  // namespace ApiV2
}  // namespace CoreApi
