/*
 * Derives two things from a queued upload: the UploadFileInfo summary of what is sent and to which
 * devices, and the flag telling whether a new header is needed. Both depend on the destination and
 * on certificatesInfo, so those must be filled in before the calls.
 */
#include "core/api/messages/records/pendingupload.h"

#include "core/api/messages/records/messagerecordslog.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"

namespace CoreApi {
namespace ApiV2 {

UploadFileInfo PendingUpload::getFileInfo(const QByteArrayList& ownCerts) const
{
    UploadFileInfo info;
    info.groupId = meta.groupId;
    info.senderMessageId = meta.senderMessageId;
    info.fileSize = fileSize;
    info.blocksCount = blocksCount;
    info.contentId = contentId;
    info.headerHash = destination.headerHash;
    info.senderHash = destination.senderHash;
    info.auxiliaryValue = destination.auxiliaryValue;
    info.ownDeviceSerials = certificatesInfo.ownDeviceSerials;
    info.silent = destination.silent;
    info.downloadUrl = downloadUrl;
    info.contentHash = contentHash;
    info.fileId = fileId;
    info.editMessageIdCopy = editMessageIdCopy;
    info.mentionListCopy = mentionListCopy;
    // Two hashes are merged by XOR; with no own certificates the result is knownCertsHash
    // unchanged.
    info.certsHash = certsHash(ownCerts) ^ certificatesInfo.knownCertsHash;

    if (meta.isGroupChat) {
        // A group message lists devices for every login, while a personal one pairs the first
        // receiver with receiverDeviceSerials. The empty case is tested in between because first()
        // must not be called on an empty list; the summary is then returned without devices.
        info.receiverDevices = certificatesInfo.devicesByLogin;
    } else if (destination.receivers.isEmpty()) {
        qCCritical(lcMessageRecords).noquote() << QStringLiteral("Broken upload, chat id: %1").arg(meta.groupId);
    } else {
        info.receiverDevices.append(qMakePair(destination.receivers.first(), certificatesInfo.receiverDeviceSerials));
    }

    qCDebug(lcMessageRecords) << "PendingUpload::getFileInfo"
                              << "msgId:" << meta.senderMessageId << "groupId:" << meta.groupId
                              << "certificatesInfo.certsCount" << certificatesInfo.knownCertificates.size()
                              << "ownCerts.count" << ownCerts.size() << "certsHash:"
                              << QString::number(info.certsHash, 16);
    return info;
}

void PendingUpload::updateNeedsHeaderFlag()
{
    // The size is checked before first() for the same reason. A group chat always ends up needing
    // a new header, even if the account is its only receiver.
    const bool toSelfOnly = !meta.isGroupChat && destination.receivers.size() == 1
                            && destination.receivers.first() == destination.senderHash;
    certificatesInfo.needsNewHeader = !toSelfOnly;
}

}  // namespace ApiV2
}  // namespace CoreApi
