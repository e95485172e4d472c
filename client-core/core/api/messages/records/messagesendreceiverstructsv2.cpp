/*
 * Converts queued uploads and downloads to versioned byte rows and back, and packs or parses the
 * bitmask form of a message's service attributes. makeSendRequest builds an upload, which
 * writePendingUpload and readPendingUpload store and restore; downloads have a matching pair. The
 * rows carry no field names, so a writer and its reader must keep the same field order, and fields
 * added later are read behind a version check. On the receiving side readServiceAttributes fills a
 * DownloadedMessage, and confirmAnnouncedSender and adoptAttributeSenderMessageId work on the
 * fields it filled.
 */
#include "core/api/messages/records/messagesendreceiverstructsv2.h"

#include "core/api/messages/records/messagerecordslog.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/api/messages/records/recordstreams.h"
#include "core/utils/cityhash.h"
#include "core/utils/dcheckmessage.h"

#include <QPair>

// The one definition of the category that messagerecordslog.h declares; a second one would break
// linking.
Q_LOGGING_CATEGORY(lcMessageRecords, "c.mesgs.ap")

namespace CoreApi {
namespace ApiV2 {

namespace {

// Service attribute bits.
enum ServiceAttributeBit : int {
    // The numbers are part of the byte form and also set the field order: the writer and the
    // reader both go from the lowest bit to the highest.
    ServiceContentFileName = 0,
    ServiceMimeType = 1,
    ServiceSenderHash = 2,
    ServiceInlineData = 3,
    ServiceText = 4,
    ServiceReceivers = 5,
    ServiceAttributeFlags = 6,
    ServiceGroupId = 7,
    ServiceSenderMessageId = 8,
    // This bit and bits 10, 11 and 13 are understood when reading, but writeServiceAttributes
    // never sets them.
    ServiceExtraValue = 9,
    ServiceExtraBytes = 10,
    ServiceExtraFlag = 11,
    ServicePreview = 12,
    ServiceTrailingValue = 13,
};

constexpr quint16 serviceBit(int bit)
{
    // Bit 12 gives 4096. The bit must be below 16, or the cast to 16 bits drops it and the result
    // is 0.
    return static_cast<quint16>(1u << bit);
}

// A known form that leaves bytes unread is damaged; a newer form may carry
// more than this client reads.
bool isCompleteRow(const QDataStream& stream, bool knownVersion)
{
    // With a current version of 6, a version 6 row with one spare byte is refused, while a version
    // 7 row with the same spare byte is accepted.
    return stream.status() == QDataStream::Ok && (!knownVersion || stream.atEnd());
}

void writeDestinationForm(QDataStream& s, const MessageDestinationInfo& destination)
{
    // The mention list and auxiliaryValue are not part of this form, so a restored destination has
    // them at their defaults; the mentions survive through the upload's mentionListCopy.
    s << kDestinationFormVersion << destination.senderHash << destination.receivers;
    // The zero is an item count, which readDestinationForm reads as an empty list. These counts
    // have to stay, since the reader expects all four lists in their places.
    s << qint32(0);  // (unsigned 32-bit, bytes) pairs, never filled
    s << destination.ownCertificateNumber << destination.headerHash;
    s << qint32(0) << qint32(0);  // two lists of 64-bit values, never filled
    s << qint32(0);  // (bytes, 64-bit list) pairs, never filled
    s << destination.silent;
}

// The always-empty lists are read whatever they hold and dropped.
void readDestinationForm(QDataStream& s, MessageDestinationInfo& destination)
{
    qint8 version = 0;
    s >> version >> destination.senderHash;
    // Each list starts with a count, so reading stops at the first failure instead of taking the
    // wrong bytes for the next count.
    if (s.status() != QDataStream::Ok || !readByteArrayList(s, destination.receivers))
        return;
    QList<QPair<quint32, QByteArray>> pairs;
    if (!readCountedList(s, pairs, [](QDataStream& in, QPair<quint32, QByteArray>& item) {
            in >> item.first >> item.second;
        }))
        return;
    s >> destination.ownCertificateNumber >> destination.headerHash;
    QList<qint64> values;
    DevicesByLogin devices;
    // Both 64-bit lists go into the same variable because only moving past them matters.
    if (s.status() != QDataStream::Ok || !readInt64List(s, values) || !readInt64List(s, values)
        || !readDevicesByLogin(s, devices))
        return;
    s >> destination.silent;
}

// A block directory older forms named after the hexadecimal content id.
QByteArray contentIdFromBlocksDirectory(const QString& blocksDirectory, qint64 senderMessageId)
{
    // A directory laid out by makeSendRequest contains the sender message id and says nothing
    // about the content id, so the result is empty.
    if (blocksDirectory.contains(QString::number(senderMessageId)))
        return QByteArray();
    const QString last = blocksDirectory.section(QLatin1Char('/'), -1);
    // For a directory ending in "/0aff" this gives the two bytes 0A and FF.
    return QByteArray::fromHex(last.toLatin1());
}

}  // namespace

std::shared_ptr<PendingUpload> makeSendRequest(const MessageMetaInfo& meta, const MessageDestinationInfo& destination,
                                               const QString& baseDirectory, int partNumber)
{
    // A group message may come without receivers, as its groupId names the target; any other
    // message needs at least one.
    DCHECK(meta.groupId != 0 || !destination.receivers.isEmpty()) << "Receivers list empty";
    DCHECK(!meta.mimeType.isEmpty()) << "MimeType is empty";
    DCHECK(meta.senderMessageId != 0) << "SenderMessageId incorrect";

    auto upload = std::make_shared<PendingUpload>();
    upload->meta = meta;
    upload->destination = destination;
    // Base "/data", message 42 and part 0 give "/data/42/0", so the parts of one message get
    // separate directories under a common parent.
    upload->blocksDirectory = baseDirectory + QLatin1Char('/') + QString::number(meta.senderMessageId)
                              + QLatin1Char('/') + QString::number(partNumber);
    // These two copies are what writePendingUpload stores and getFileInfo hands out. The originals
    // in meta and destination are not written to the row, so after a restart only the copies still
    // hold the values.
    upload->editMessageIdCopy = meta.editMessageId;
    upload->mentionListCopy = destination.mentionList;
    return upload;
}

quint64 certsHash(const QByteArrayList& certificates)
{
    quint64 hash = 0;
    // XOR makes the result independent of the certificates' order. It also cancels pairs: the same
    // certificate listed twice contributes nothing.
    for (const QByteArray& certificate : certificates)
        hash ^= cityHash64(certificate.constData(), static_cast<size_t>(certificate.size()));
    return hash;
}

QByteArray writePendingUpload(const PendingUpload& upload)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(kRecordStreamVersion);
    const MessageMetaInfo& meta = upload.meta;
    // The second byte is a constant that readPendingUpload reads and ignores; it must stay, as
    // every later field is placed after it.
    s << kPendingUploadFormVersion << qint8(1);
    s << meta.contentFileName << meta.mimeType << meta.senderDisplayName << meta.inlineData << meta.text;
    s << meta.attributeFlags << meta.groupId << meta.senderMessageId << meta.chatId;
    s << meta.previewId << meta.previewData << meta.encrypted << meta.previewUrl << meta.isGroupChat;
    writeDestinationForm(s, upload.destination);
    // Only what is needed to rebuild the upload goes into the row. Retry counts, upload state,
    // certificate information, URLs and the file id are left out and start from their defaults
    // after a restore.
    s << upload.sourcePath << upload.blocksDirectory << upload.contentId;
    s << upload.fileSize << upload.encryptedHeaderSize << upload.blocksCount << upload.uploadedBytes;
    s << upload.contentHash << upload.editMessageIdCopy << upload.priority;
    s << upload.totalSize << upload.uploadedBefore << upload.mentionListCopy;
    return bytes;
}

std::shared_ptr<PendingUpload> readPendingUpload(qint64 rowId, const QByteArray& bytes)
{
    QDataStream s(bytes);
    s.setVersion(kRecordStreamVersion);
    auto upload = std::make_shared<PendingUpload>();
    MessageMetaInfo& meta = upload->meta;
    qint8 version = 0;
    qint8 unused = 0;
    // The stream keeps its first error status, so the plain fields can be read in a row without
    // checks and judged once at the end.
    s >> version >> unused;
    s >> meta.contentFileName >> meta.mimeType >> meta.senderDisplayName >> meta.inlineData >> meta.text;
    s >> meta.attributeFlags >> meta.groupId >> meta.senderMessageId >> meta.chatId;
    s >> meta.previewId >> meta.previewData >> meta.encrypted >> meta.previewUrl >> meta.isGroupChat;
    if (s.status() == QDataStream::Ok)
        readDestinationForm(s, upload->destination);
    s >> upload->sourcePath >> upload->blocksDirectory;
    // Rows before version 3 hold no content id, so it is derived from the directory name and
    // nothing is read from the stream for it.
    if (version < 3)
        upload->contentId = contentIdFromBlocksDirectory(upload->blocksDirectory, meta.senderMessageId);
    else
        s >> upload->contentId;
    s >> upload->fileSize >> upload->encryptedHeaderSize >> upload->blocksCount >> upload->uploadedBytes;
    s >> upload->contentHash >> upload->editMessageIdCopy;
    // Each check matches the version that added the fields. A version 4 row has the priority but
    // no totals and no mention list, and those keep their defaults.
    if (version > 3)
        s >> upload->priority;
    if (version > 4)
        s >> upload->totalSize >> upload->uploadedBefore;
    if (version > 5 && s.status() == QDataStream::Ok)
        readByteArrayList(s, upload->mentionListCopy);

    // Empty input also ends here, because a failed read leaves the version at 0.
    if (version < 1 || !isCompleteRow(s, version <= kPendingUploadFormVersion)) {
        qCWarning(lcMessageRecords) << "readPendingUpload" << "damaged row, id:" << rowId << "form version:" << version
                                    << "size:" << bytes.size();
        return nullptr;
    }
    // The row id is not in the bytes; it is set from the caller's value so that the upload can be
    // matched to its row.
    upload->cacheId = rowId;
    return upload;
}

QByteArray writeDownloadEntry(const FileForDeviceExInternal2& d)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(kRecordStreamVersion);
    s << kDownloadEntryFormVersion;
    s << d.serverMessageId << d.chatId << d.messageId << d.contentSize;
    s << d.fileBytes1 << d.fileValue4 << d.senderId;
    s << d.fileValue5 << d.senderMessageId;
    s << d.fileAddress;
    s << d.fileValue7 << d.fileValue8 << d.fileValue9;
    s << d.headerHash << d.blocksCount << d.fileShort2 << d.fileBytes4;
    s << d.downloadValue2 << d.originalBlocksCount << d.failedFetches;
    s << d.directory;
    s << d.originKind;
    s << d.isFileTransfer << d.contentUrl << d.targetId << d.extraText1 << d.extraText2 << d.resizeNumber;
    // Zero stands for "no time", so a valid time of exactly the epoch is also restored as none.
    s << (d.receivedAt.isValid() ? qint64(d.receivedAt.toMSecsSinceEpoch()) : qint64(0));
    return bytes;
}

std::shared_ptr<FileForDeviceExInternal2> readDownloadEntry(qint64 rowId, const QByteArray& bytes)
{
    QDataStream s(bytes);
    s.setVersion(kRecordStreamVersion);
    auto d = std::make_shared<FileForDeviceExInternal2>();
    qint8 version = 0;
    s >> version;
    s >> d->serverMessageId >> d->chatId >> d->messageId >> d->contentSize;
    s >> d->fileBytes1 >> d->fileValue4 >> d->senderId;
    s >> d->fileValue5 >> d->senderMessageId;
    // The address has its own stream operator, so it is read only while the stream is intact.
    if (s.status() == QDataStream::Ok)
        s >> d->fileAddress;
    s >> d->fileValue7 >> d->fileValue8 >> d->fileValue9;
    s >> d->headerHash >> d->blocksCount >> d->fileShort2 >> d->fileBytes4;
    s >> d->downloadValue2 >> d->originalBlocksCount >> d->failedFetches;
    s >> d->directory;
    s >> d->originKind;
    // A version 1 row ends before these fields, and reading them anyway would run past its end and
    // get a good row refused as damaged.
    if (version >= 2)
        s >> d->isFileTransfer >> d->contentUrl >> d->targetId >> d->extraText1 >> d->extraText2 >> d->resizeNumber;
    if (version >= 3) {
        qint64 receivedAt = 0;
        s >> receivedAt;
        // The row holds only the moment, not its time zone, so the time comes back in UTC whatever
        // zone it was written from.
        if (receivedAt != 0)
            d->receivedAt = QDateTime::fromMSecsSinceEpoch(receivedAt, Qt::UTC);
    }

    if (version < 1 || !isCompleteRow(s, version <= kDownloadEntryFormVersion)) {
        qCWarning(lcMessageRecords) << "readDownloadEntry" << "damaged row, id:" << rowId << "form version:" << version
                                    << "size:" << bytes.size();
        return nullptr;
    }
    d->cacheId = rowId;
    return d;
}

void writeServiceAttributes(PendingUpload& upload)
{
    const MessageMetaInfo& meta = upload.meta;
    const MessageDestinationInfo& destination = upload.destination;
    // The mask leads the bytes, so it is worked out in full before any field is written. Empty
    // strings and lists and zero numbers get no bit and take no space.
    quint16 mask = 0;
    if (!meta.contentFileName.isEmpty())
        mask |= serviceBit(ServiceContentFileName);
    if (!meta.mimeType.isEmpty())
        mask |= serviceBit(ServiceMimeType);
    if (!destination.senderHash.isEmpty())
        mask |= serviceBit(ServiceSenderHash);
    if (!meta.inlineData.isEmpty())
        mask |= serviceBit(ServiceInlineData);
    if (!meta.text.isEmpty())
        mask |= serviceBit(ServiceText);
    if (!destination.receivers.isEmpty())
        mask |= serviceBit(ServiceReceivers);
    if (meta.attributeFlags != 0)
        mask |= serviceBit(ServiceAttributeFlags);
    if (meta.groupId != 0)
        mask |= serviceBit(ServiceGroupId);
    if (meta.senderMessageId != 0)
        mask |= serviceBit(ServiceSenderMessageId);
    if (!meta.previewId.isEmpty())
        mask |= serviceBit(ServicePreview);

    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // A message with only a type, a text and a sender message id has bits 1, 4 and 8 set, so the
    // mask is 2 + 16 + 256 = 274, followed by those three fields in that order.
    s << static_cast<qint16>(mask);
    if (mask & serviceBit(ServiceContentFileName))
        s << meta.contentFileName;
    if (mask & serviceBit(ServiceMimeType))
        s << meta.mimeType;
    if (mask & serviceBit(ServiceSenderHash))
        s << destination.senderHash;
    if (mask & serviceBit(ServiceInlineData))
        s << meta.inlineData;
    if (mask & serviceBit(ServiceText))
        s << meta.text;
    if (mask & serviceBit(ServiceReceivers))
        s << destination.receivers;
    if (mask & serviceBit(ServiceAttributeFlags))
        s << meta.attributeFlags;
    if (mask & serviceBit(ServiceGroupId))
        s << meta.groupId;
    if (mask & serviceBit(ServiceSenderMessageId))
        s << meta.senderMessageId;
    // One bit covers two fields. The presence of previewId decides, so preview data without an id
    // is not sent, and an id without data is followed by an empty array.
    if (mask & serviceBit(ServicePreview))
        s << meta.previewId << meta.previewData;
    upload.serviceAttributes = bytes;
}

bool readServiceAttributes(QDataStream& s, DownloadedMessage& message)
{
    MessageDownloadAttributes& a = message.attributes;
    qint16 signedMask = 0;
    s >> signedMask;
    // The mask travels as a signed number; going back to unsigned keeps the same bits and makes
    // the bit tests independent of the sign.
    const quint16 mask = static_cast<quint16>(signedMask);
    // Checking the status with every bit means that after the first failed field nothing more is
    // read, and later fields keep the values they had.
    const auto has = [&](int bit) { return s.status() == QDataStream::Ok && (mask & serviceBit(bit)) != 0; };
    if (has(ServiceContentFileName))
        s >> a.contentFileName;
    if (has(ServiceMimeType))
        s >> a.mimeType;
    if (has(ServiceSenderHash))
        s >> message.senderId;
    if (has(ServiceInlineData))
        s >> a.inlineData;
    if (has(ServiceText))
        s >> a.text;
    // The receivers are kept in the attributes and on the message itself, the latter only when the
    // whole list could be read.
    if (has(ServiceReceivers) && readByteArrayList(s, a.receivers))
        message.receivers = a.receivers;
    if (has(ServiceAttributeFlags))
        s >> a.attributeFlags;
    // The writer fills this bit's field from groupId; on the receiving side the value becomes the
    // chat id.
    if (has(ServiceGroupId))
        s >> a.chatId;
    if (has(ServiceSenderMessageId))
        s >> a.senderMessageId;
    if (has(ServiceExtraValue))
        s >> a.reservedValue;
    if (has(ServiceExtraBytes))
        s >> message.reservedBytes;
    // This bit has no bytes of its own: being set is the whole value.
    if (has(ServiceExtraFlag))
        message.secret = true;
    if (has(ServicePreview))
        s >> a.previewId >> a.previewData;
    if (has(ServiceTrailingValue))
        s >> message.senderDevHash;
    return s.status() == QDataStream::Ok;
}

DownloadedMessage makeServiceDownloadedMessage(qint64 messageId, const QByteArray& message, const QDateTime& created)
{
    DownloadedMessage downloaded;
    QDataStream s(message);
    s.setVersion(kRecordStreamVersion);
    // Malformed attributes are only logged. The message is still returned with the fields read up
    // to that point, and with the ids and time set below.
    if (!readServiceAttributes(s, downloaded))
        qCWarning(lcMessageRecords) << "makeServiceDownloadedMessage" << "malformed service attributes, message id:"
                                    << messageId << "size:" << message.size();
    downloaded.fileServerMessageId = messageId;
    downloaded.serverMessageId = messageId;
    const qint64 milliseconds = created.toMSecsSinceEpoch();
    qint64 microseconds = 0;
    // The message id is the creation time in microseconds: 1700000000000 ms becomes
    // 1700000000000000. The product is checked because signed overflow is undefined in C++; a time
    // out of range gives 0.
    if (__builtin_mul_overflow(milliseconds, qint64(1000), &microseconds)) {
        qCWarning(lcMessageRecords) << "makeServiceDownloadedMessage" << "time out of range, message id:" << messageId;
        microseconds = 0;
    }
    downloaded.messageId = microseconds;
    downloaded.isServiceMessage = true;
    return downloaded;
}

bool confirmAnnouncedSender(DownloadedMessage& message, const QByteArray& announcedSender, const char* receivedBy)
{
    // Filling in a missing sender first lets the comparison below accept it, so after a true
    // result senderId equals the announced sender.
    if (message.senderId.isEmpty())
        message.senderId = announcedSender;
    if (message.senderId == announcedSender)
        return true;
    qCWarning(lcMessageRecords) << receivedBy << "refused: the message names the sender" << message.senderId.toHex()
                                << "but the server announced" << announcedSender.toHex()
                                << "server message id:" << message.serverMessageId;
    return false;
}

void adoptAttributeSenderMessageId(DownloadedMessage& message)
{
    // The type comes from the attributes too, so readServiceAttributes has to run first. An id
    // that is already set is never replaced.
    if (message.senderMessageId == 0 && !message.attributes.mimeType.startsWith(kServiceMessageTypePrefix))
        message.senderMessageId = message.attributes.senderMessageId;
}

void writeDevicesInfo(QDataStream& stream, const CertificatesInfo& info)
{
    // The lists are written without a version or field marks, so readDevicesInfo must read them in
    // exactly this order.
    stream << info.receiverDeviceSerials << info.ownDeviceSerials << info.devicesByLogin;
}

void readDevicesInfo(QDataStream& stream, CertificatesInfo& info)
{
    // Each list is wrapped on its own, so a failure in one does not leave an error status that
    // would stop the next. The caller therefore can't learn from the stream that a list was cut
    // short.
    readListKeepingStatus(stream, [&] { return readInt64List(stream, info.receiverDeviceSerials); });
    readListKeepingStatus(stream, [&] { return readInt64List(stream, info.ownDeviceSerials); });
    readListKeepingStatus(stream, [&] { return readDevicesByLogin(stream, info.devicesByLogin); });
}

}  // namespace ApiV2
}  // namespace CoreApi
