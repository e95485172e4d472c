#pragma once

#include "core/api/messages/records/certificatesinfo.h"
#include "core/api/messages/records/messagedestinationinfo.h"
#include "core/api/messages/records/messagemetainfo.h"
#include "core/api/messages/records/uploadfileinfo.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace CoreApi {
namespace ApiV2 {

// One queued upload. The queue, the encryptor task and the send path share
// one instance through std::shared_ptr; one thread uses it at a time.
struct PendingUpload
{
    PendingUpload() = default;
    PendingUpload(const PendingUpload&) = delete;
    PendingUpload& operator=(const PendingUpload&) = delete;

    qint64 encryptedHeaderSize = 0;
    qint64 fileSize = 0;
    qint16 blocksCount = 0;
    qint64 totalSize = 0;
    qint64 uploadedBefore = 0;
    quint16 retryCount = 0;
    quint16 fileRetryCount = 0;
    // Row id in the cache of requests.
    qint64 cacheId = 0;
    QString sourcePath;
    QByteArray contentId;
    QString blocksDirectory;
    MessageMetaInfo meta;
    MessageDestinationInfo destination;
    qint32 uploadState = 0;
    CertificatesInfo certificatesInfo;
    qint64 uploadedBytes = 0;
    QByteArray contentHash;
    // The open block file while the body is sent.
    std::unique_ptr<FileGeneratedInterface> uploadFile;
    QByteArray uploadUrl;
    QByteArray downloadUrl;
    QByteArray fileId;
    QByteArray serviceAttributes;
    bool certsMismatchSeen = false;
    qint64 editMessageIdCopy = 0;
    qint64 serverMessageId = 0;
    bool priority = false;
    QByteArrayList mentionListCopy;
    // Encrypted while another post was in flight, and committed so: its post
    // follows no commit of its own when its turn comes. Not stored.
    bool encryptedAhead = false;

    UploadFileInfo getFileInfo(const QByteArrayList& ownCerts) const;
    // A message to oneself alone needs no new header after sending.
    void updateNeedsHeaderFlag();
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::PendingUpload>)
