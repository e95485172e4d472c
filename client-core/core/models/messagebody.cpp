/*
 * Converts between a chat message and its plain payload. The writer puts the text first and then
 * appends the file, reply and entity parts, replacing contact ids in mentions by hashes. The
 * reader takes the text first, because resolving mentions needs it, and then loops over the tagged
 * parts in whatever order they come, filling info and content as it goes. Both sides must agree on
 * the tag numbers, the field order and the stream version.
 */
#include "core/models/messagebody.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/models/senderfilename.h"
#include "messenger/text/textentitydetection.h"

#include <QDataStream>
#include <QHash>

namespace CoreApi {

namespace {

enum MessageBodyTag : qint8 {
    // Carries no data: the reader skips such a byte and goes on with the next tag.
    MessageBodyNone = 0,
    MessageBodyReply = 1,
    MessageBodyFiles = 2,
    MessageBodyEntities = 3,
};

// The text part loses a UTF-8 sequence cut off at its end.
QByteArray messageBodyCompleteUtf8(QByteArray text)
{
    const int size = text.size();
    // Keeps at(3) below inside the array; shorter texts are returned unchanged.
    if (size < 3)
        return text;
    const auto at = [&](int fromEnd) { return static_cast<uchar>(text.at(size - fromEnd)); };
    if (at(1) < 0x80)
        return text;
    // The last byte opens a sequence that has no continuation, as in a text ending in E2.
    if ((at(1) & 0xC0) == 0xC0) {
        text.chop(1);
    } else if (at(2) >= 0xE0) {
        // Two bytes of a longer sequence: E2 82 is dropped, while a complete E2 82 AC matches none
        // of the branches and stays.
        text.chop(2);
    } else if (at(3) >= 0xF0) {
        // Three bytes of a four-byte sequence, such as F0 9F 98.
        text.chop(3);
    }
    return text;
}

}  // namespace

QByteArray writeMessageBody(const QString& text, const QByteArray& replySenderHash, qint64 replyMessageId,
                            const QByteArray& textEntities, const QByteArray& fileDescriptor,
                            const TextEntity::OutgoingMentionLookup& hashOf, QList<QByteArray>* mentionHashes)
{
    QByteArray body = text.toUtf8();
    body.append('\0');
    QByteArray extras;
    QDataStream stream(&extras, QIODevice::WriteOnly);
    stream.setVersion(ApiV2::kRecordStreamVersion);
    if (!fileDescriptor.isEmpty()) {
        stream << qint8(MessageBodyFiles);
        // Written raw, without a length prefix, because the reader takes the descriptor's version,
        // count, name and resizes straight from the stream. The entities below go through the
        // stream operator, which does prefix their length.
        stream.writeRawData(fileDescriptor.constData(), fileDescriptor.size());
    }
    if (replyMessageId != 0)
        stream << qint8(MessageBodyReply) << replyMessageId << replySenderHash;
    if (!textEntities.isEmpty()) {
        // Receivers know the mentioned contacts by hash, not by our local ids.
        QByteArray entities = textEntities;
        // Remembers each hash as it is looked up, since the call below returns only contact ids;
        // mentionHashes is then filled without asking hashOf again.
        QHash<qint64, QByteArray> hashes;
        const QList<qint64> mentioned =
            TextEntity::prepareOutgoingMentions(entities, [&hashOf, &hashes](qint64 contactId) {
                const QByteArray hash = hashOf(contactId);
                hashes.insert(contactId, hash);
                return hash;
            });
        stream << qint8(MessageBodyEntities) << entities;
        if (mentionHashes) {
            for (qint64 contactId : mentioned) {
                const QByteArray hash = hashes.value(contactId);
                if (!hash.isEmpty())
                    mentionHashes->append(hash);
            }
        }
    }
    // Without extras the body still ends in the zero byte: "hi" becomes three bytes.
    return body + extras;
}

std::optional<qint8> readMessageBody(const QByteArray& body, const QList<QPair<QByteArray, qint64>>& downloadFiles,
                                     const QByteArray& typeIdentifier, const MessageBodyContacts& contacts,
                                     NewMessageInfo& info, MessageContentInfo& content)
{
    std::optional<qint8> unknownTag;
    // A body without a zero byte is all text and has no extras.
    const int zero = body.indexOf('\0');
    info.text = QString::fromUtf8(messageBodyCompleteUtf8(zero < 0 ? body : body.left(zero)));

    if (zero >= 0) {
        QDataStream stream(body.mid(zero + 1));
        stream.setVersion(ApiV2::kRecordStreamVersion);
        while (!stream.atEnd()) {
            qint8 tag = 0;
            stream >> tag;
            if (stream.status() != QDataStream::Ok)
                break;
            if (tag == MessageBodyNone)
                continue;
            if (tag == MessageBodyReply) {
                qint64 replyId = 0;
                QByteArray replyHash;
                stream >> replyId >> replyHash;
                if (stream.status() != QDataStream::Ok)
                    break;
                info.replyMessageId = replyId;
                info.replyMessageSenderHash = replyHash;
            } else if (tag == MessageBodyFiles) {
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
                    // Skipped only after its fields have been read, so the stream stays aligned
                    // for the next entry. With a count of 3 and the downloads (u, 10) and ("", 0),
                    // only entry 0 is kept: entry 1 has no url and entry 2 has no download.
                    if (i >= downloadFiles.size() || downloadFiles.at(i).first.isEmpty())
                        continue;
                    MessageResizeInfo resize;
                    resize.width = width;
                    resize.height = height;
                    resize.format = format;
                    // The name comes from the sender, so it is reduced to a single
                    // harmless-looking component before it serves as a path.
                    resize.path = safeSenderFileName(fileName);
                    resize.state = 0;
                    resize.downloadUrl = downloadFiles.at(i).first;
                    resize.downloadSize = downloadFiles.at(i).second;
                    resizes.append(resize);
                }
                // A repeated descriptor replaces the earlier one, as a repeated
                // reply or entity list does: each download has one resize.
                content.resizes = resizes;
                // The break inside the for loop leaves only that loop; this one ends the reading.
                // Resizes read before the cut are kept.
                if (stream.status() != QDataStream::Ok)
                    break;
            } else if (tag == MessageBodyEntities) {
                QByteArray entities;
                stream >> entities;
                if (stream.status() != QDataStream::Ok)
                    break;
                const QList<qint64> mentioned =
                    TextEntity::resolveIncomingMentions(entities, info.text, contacts.byHash);
                info.textEntities = entities;
                info.mentioned = mentioned.contains(contacts.myContactId());
            } else {
                // The length of an unknown part cannot be known, so nothing after it can be read;
                // what came before stays in info and content.
                unknownTag = tag;
                break;
            }
        }
    }

    // Runs after the loop so that entities supplied by the sender take precedence over detected
    // ones.
    if (typeIdentifier == ApiV2::kTextMessageType && info.textEntities.isEmpty())
        info.textEntities = TextEntity::listToJson(detectTextEntities(info.text));
    return unknownTag;
}

}  // namespace CoreApi
