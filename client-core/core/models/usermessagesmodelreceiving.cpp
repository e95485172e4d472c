#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/models/senderfilename.h"
#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

#include <QDataStream>

namespace {

constexpr quint64 kUserMessagesMicrosecondsFrom = 4070908800000ULL;

enum UserMessagesBodyTag : qint8 {
    UserMessagesBodyNone = 0,
    UserMessagesBodyReply = 1,
    UserMessagesBodyFiles = 2,
    UserMessagesBodyEntities = 3,
};

// The text part loses a UTF-8 sequence cut off at its end.
QByteArray userMessagesCompleteUtf8(QByteArray text)
{
    const int size = text.size();
    if (size < 3)
        return text;
    const auto at = [&](int fromEnd) { return static_cast<uchar>(text.at(size - fromEnd)); };
    if (at(1) < 0x80)
        return text;
    if ((at(1) & 0xC0) == 0xC0) {
        text.chop(1);
    } else if (at(2) >= 0xE0) {
        text.chop(2);
    } else if (at(3) >= 0xF0) {
        text.chop(3);
    }
    return text;
}

}  // namespace

QDateTime UserMessagesModel::creationTime(quint64 storageFileName)
{
    const quint64 msecs = storageFileName >= kUserMessagesMicrosecondsFrom ? storageFileName / 1000 : storageFileName;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

void UserMessagesModel::parseMessageBody(const QByteArray& body, const QList<QPair<QByteArray, qint64>>& downloadFiles,
                                         const QByteArray& typeIdentifier, NewMessageInfo& info,
                                         MessageContentInfo& content)
{
    const int zero = body.indexOf('\0');
    info.text = QString::fromUtf8(userMessagesCompleteUtf8(zero < 0 ? body : body.left(zero)));

    if (zero >= 0) {
        QDataStream stream(body.mid(zero + 1));
        stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
        while (!stream.atEnd()) {
            qint8 tag = 0;
            stream >> tag;
            if (stream.status() != QDataStream::Ok)
                break;
            if (tag == UserMessagesBodyNone)
                continue;
            if (tag == UserMessagesBodyReply) {
                qint64 replyId = 0;
                QByteArray replyHash;
                stream >> replyId >> replyHash;
                if (stream.status() != QDataStream::Ok)
                    break;
                info.replyMessageId = replyId;
                info.replyMessageSenderHash = replyHash;
            } else if (tag == UserMessagesBodyFiles) {
                qint8 version = 0;
                qint8 count = 0;
                QString name;
                stream >> version >> count >> name;
                if (stream.status() != QDataStream::Ok)
                    break;
                content.originalFileName = name;
                QList<MessageResizeInfo> resizes;
                for (int i = 0; i < count; ++i) {
                    qint32 width = 0;
                    qint32 height = 0;
                    qint8 format = 0;
                    QString fileName;
                    stream >> width >> height >> format >> fileName;
                    if (stream.status() != QDataStream::Ok)
                        break;
                    if (i >= downloadFiles.size() || downloadFiles.at(i).first.isEmpty())
                        continue;
                    MessageResizeInfo resize;
                    resize.width = width;
                    resize.height = height;
                    resize.format = format;
                    resize.path = CoreApi::safeSenderFileName(fileName);
                    resize.state = 0;
                    resize.downloadUrl = downloadFiles.at(i).first;
                    resize.downloadSize = downloadFiles.at(i).second;
                    resizes.append(resize);
                }
                content.resizes.append(resizes);
                if (stream.status() != QDataStream::Ok)
                    break;
            } else if (tag == UserMessagesBodyEntities) {
                QByteArray entities;
                stream >> entities;
                if (stream.status() != QDataStream::Ok)
                    break;
                const QList<qint64> mentioned = CoreApi::TextEntity::resolveIncomingMentions(
                    entities, info.text, [this](const QByteArray& hash) {
                        const ContactIdAndName contact = contactsModel->getContactIdAndNameByHash(hash);
                        return CoreApi::TextEntity::MentionContact{contact.contactId, contact.displayName};
                    });
                info.textEntities = entities;
                info.mentioned = mentioned.contains(contactsModel->getMyContactId());
            } else {
                qCWarning(lcUserMessagesModel).noquote() << objectName() << "Unknown message service data type:"
                                                         << tag;
                break;
            }
        }
    }

    if (typeIdentifier == CoreApi::ApiV2::kTextMessageType && info.textEntities.isEmpty())
        info.textEntities = CoreApi::TextEntity::listToJson(CoreApi::detectTextEntities(info.text));
}
