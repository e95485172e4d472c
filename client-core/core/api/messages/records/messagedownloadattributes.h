#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// The decrypted metadata of a downloaded message.
struct MessageDownloadAttributes
{
    QByteArray contentFileName;
    QByteArray mimeType;
    QByteArray senderDisplayName;
    QByteArray inlineData;
    QByteArray text;
    QByteArrayList receivers;
    qint64 attributeFlags = 0;
    // Copied from the download record (the service form's group id).
    qint64 chatId = 0;
    // Copied from the download record (the service form's sender message id).
    qint64 senderMessageId = 0;
    qint64 reservedValue = 0;
    QByteArray previewId;
    QByteArray previewData;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageDownloadAttributes)
