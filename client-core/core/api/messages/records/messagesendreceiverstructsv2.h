#pragma once

#include "core/api/messages/records/certificatesinfo.h"
#include "core/api/messages/records/downloadedmessage.h"
#include "core/api/messages/records/filefordeviceexinternal2.h"
#include "core/api/messages/records/messagedestinationinfo.h"
#include "core/api/messages/records/messagemetainfo.h"
#include "core/api/messages/records/pendingupload.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDataStream>
#include <QDateTime>
#include <QString>

#include <memory>

namespace CoreApi {
namespace ApiV2 {

// Stream version of the persisted and stored forms.
constexpr int kRecordStreamVersion = 16;
// Form versions this client writes.
constexpr qint8 kPendingUploadFormVersion = 6;
constexpr qint8 kDestinationFormVersion = 2;
// Version 2 adds what a restored download needs to resume where it was
// asked for: its queue, its address and where its file goes. Older readers
// take a newer row and skip what follows the fields they know. Version 3
// adds the change time of a fetched message, by which an edit restored after
// a newer one is told apart (0: none).
constexpr qint8 kDownloadEntryFormVersion = 3;

// A new upload of the message; faults of the request are reported as soft
// assertions and the upload is built anyway.
std::shared_ptr<PendingUpload> makeSendRequest(const MessageMetaInfo& meta, const MessageDestinationInfo& destination,
                                               const QString& baseDirectory, int partNumber);

// XOR of the 64-bit CityHash of every certificate; 0 for none.
quint64 certsHash(const QByteArrayList& certificates);

// The form of an upload in the cache of requests (tag 0).
QByteArray writePendingUpload(const PendingUpload& upload);
// Null for a damaged or truncated row, with a log line.
std::shared_ptr<PendingUpload> readPendingUpload(qint64 rowId, const QByteArray& bytes);

// The form of a download in the cache of requests (tag 2).
QByteArray writeDownloadEntry(const FileForDeviceExInternal2& download);
// Null for a damaged or truncated row, with a log line.
std::shared_ptr<FileForDeviceExInternal2> readDownloadEntry(qint64 rowId, const QByteArray& bytes);

// Fills the upload's serviceAttributes with the service attribute form.
void writeServiceAttributes(PendingUpload& upload);
// Reads the service attribute form of a received message; false when the
// bytes end early or are malformed (the fields read so far stay).
bool readServiceAttributes(QDataStream& stream, DownloadedMessage& message);
// A service message of the server as a received message.
DownloadedMessage makeServiceDownloadedMessage(qint64 messageId, const QByteArray& message, const QDateTime& created);
// The sender a message's service attributes name is its sender's own claim;
// the sender the server announced with the message decides. A message that
// names none becomes the announced sender's; one that names another sender
// is refused: false, with a warning that starts with receivedBy.
bool confirmAnnouncedSender(DownloadedMessage& message, const QByteArray& announcedSender, const char* receivedBy);
// A plain chat message carries its sender message id only in its service
// attributes, while the chat models know, dedupe and edit every message by
// the message's own one: that one is taken from the attributes when it is 0.
// Service messages keep theirs (the models give them local ids).
void adoptAttributeSenderMessageId(DownloadedMessage& message);

// The devicesInfo column of the outgoing chat key cache; the caller sets the
// stream version.
void writeDevicesInfo(QDataStream& stream, const CertificatesInfo& info);
// A failed item ends its list; the stream keeps the status it had before.
void readDevicesInfo(QDataStream& stream, CertificatesInfo& info);

}  // namespace ApiV2
}  // namespace CoreApi
