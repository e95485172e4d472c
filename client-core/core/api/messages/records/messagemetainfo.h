#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVariantList>

namespace CoreApi {
namespace ApiV2 {

// The metadata of one outgoing message, as the chat model hands it to a send
// operation.
struct MessageMetaInfo
{
    QByteArray contentFileName;
    // The message type identifier; "service" in it marks a service message.
    QByteArray mimeType;
    QByteArray senderDisplayName;
    // Content carried inside the encrypted header (the image bytes of an image).
    QByteArray inlineData;
    QByteArray text;
    // Carried into the pending upload only, never persisted.
    QVariantList carriedList;
    qint64 attributeFlags = 0;
    qint64 groupId = 0;
    bool isGroupChat = false;
    qint64 senderMessageId = 0;
    qint64 chatId = 0;
    QByteArray previewId;
    QByteArray previewData;
    QByteArray previewUrl;
    bool encrypted = true;
    qint64 editMessageId = 0;
    // The caller undoes its own side of the send when the batch that queues
    // it is rolled back (it shows the message failed): the upload is then
    // forgotten without a report. Carried into the pending upload only,
    // never persisted.
    bool undoneByCaller = false;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageMetaInfo)
