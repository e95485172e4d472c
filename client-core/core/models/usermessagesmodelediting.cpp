#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "messenger/text/textentity.h"

#include <QDataStream>
#include <QFileInfo>

namespace {

enum UserMessagesOutgoingTag : qint8 {
    UserMessagesOutgoingReply = 1,
    UserMessagesOutgoingFiles = 2,
    UserMessagesOutgoingEntities = 3,
};

constexpr qint8 kUserMessagesDescriptorVersion = 1;

}  // namespace

QByteArray UserMessagesModel::buildMessageBody(const QString& text, const QByteArray& replySenderHash,
                                               qint64 replyMessageId, const QByteArray& textEntities,
                                               const QByteArray& fileDescriptor, QList<QByteArray>* mentionHashes)
{
    QByteArray body = text.toUtf8();
    body.append('\0');
    QByteArray extras;
    QDataStream stream(&extras, QIODevice::WriteOnly);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    if (!fileDescriptor.isEmpty()) {
        stream << qint8(UserMessagesOutgoingFiles);
        stream.writeRawData(fileDescriptor.constData(), fileDescriptor.size());
    }
    if (replyMessageId != 0)
        stream << qint8(UserMessagesOutgoingReply) << replyMessageId << replySenderHash;
    if (!textEntities.isEmpty()) {
        // Receivers know the mentioned contacts by hash, not by our local ids.
        QByteArray entities = textEntities;
        QHash<qint64, QByteArray> hashes;
        const QList<qint64> mentioned =
            CoreApi::TextEntity::prepareOutgoingMentions(entities, [this, &hashes](qint64 contactId) {
                const QByteArray hash = contactsModel->getHashByContactId(contactId);
                hashes.insert(contactId, hash);
                return hash;
            });
        stream << qint8(UserMessagesOutgoingEntities) << entities;
        if (mentionHashes) {
            for (qint64 contactId : mentioned) {
                const QByteArray hash = hashes.value(contactId);
                if (!hash.isEmpty())
                    mentionHashes->append(hash);
            }
        }
    }
    return body + extras;
}

FileDescriptor UserMessagesModel::buildFileDescriptor(const MessageContentInfo& file)
{
    FileDescriptor result;
    QDataStream stream(&result.descriptor, QIODevice::WriteOnly);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    stream << kUserMessagesDescriptorVersion << static_cast<qint8>(file.resizes.size()) << file.originalFileName;
    for (const MessageResizeInfo& resize : file.resizes) {
        // Receivers get the file's name only, never where it lies here.
        stream << static_cast<qint32>(resize.width) << static_cast<qint32>(resize.height)
               << static_cast<qint8>(resize.format) << QFileInfo(resize.path).fileName();
        result.resizePaths.append(resize.path);
        result.totalSize += resize.downloadSize;
    }
    return result;
}

int UserMessagesModel::editMessage(qint64 messageId, const QString&, const QByteArray&)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "editMessage not available, messageId=" << messageId;
    return Failed;
}

int UserMessagesModel::forwardMessage(qint64 messageId, qint64 toChatId)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "forwardMessage not available, messageId=" << messageId
                                             << toChatId;
    return Failed;
}
