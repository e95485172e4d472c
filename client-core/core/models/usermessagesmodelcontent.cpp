#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/api/messages/records/messagedestinationinfo.h"
#include "core/api/messages/records/messagemetainfo.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/senderfilename.h"
#include "core/models/usermessagesmodelvalues.h"
#include "core/storages/filenameutils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaObject>
#include <QSize>

namespace {

constexpr int kUserMessagesContentUploading = 0;
constexpr int kUserMessagesContentDownloadable = 1;
constexpr int kUserMessagesContentDownloading = 2;
constexpr int kUserMessagesContentAvailable = 3;
constexpr int kUserMessagesContentDownloadError = 6;
// Resize states: not downloaded, downloading, failed.
constexpr int kUserMessagesContentResizeNotDownloaded = 0;
constexpr int kUserMessagesContentResizeDownloading = 1;
constexpr int kUserMessagesContentResizeFailed = 3;

constexpr char kUserMessagesContentImageType[] = "com.zorvek.imagemessage";
constexpr char kUserMessagesContentResizesDir[] = "/.resizes";

// The full-size copy goes along only for small files of format 1.
constexpr int kUserMessagesContentFullSizeFormat = 1;
constexpr int kUserMessagesContentFullSizeAbove = 1280;
constexpr qint64 kUserMessagesContentFullSizeMaxBytes = 409600;
constexpr signed char kUserMessagesContentFullSizeQuality = 70;

struct UserMessagesContentResizeRow
{
    int bound;
    char letter;
    signed char quality;
};

constexpr UserMessagesContentResizeRow kUserMessagesContentResizeTable[] = {
    {144, 's', 50},
    {320, 'm', 70},
    {800, 'x', 70},
    {1280, 'y', 70},
};

QString userMessagesContentChatDir(qint64 chatId)
{
    return QStringLiteral("/.chats/") + QString::number(chatId);
}

// The last component of a path a sender may have named, safe to hand on as
// the file name of a download; empty stays empty.
QString userMessagesContentSafeName(const QString& path)
{
    return path.isEmpty() ? QString() : CoreApi::safeSenderFileName(path);
}

QString userMessagesContentUnusedPath(CoreApi::FileSystemInterface& files, QString path)
{
    while (files.fileExist(path))
        path = CoreApi::makeNextNumberedFileName(path);
    return path;
}

}  // namespace

void UserMessagesModel::getNeededImageResizes(qint64 chatId, const CoreApi::NeededImageResizesParams& image,
                                              QList<CoreApi::ResizeInfoForSend>& resizes)
{
    if (image.width <= 0 || image.height <= 0) {
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "getNeededImageResizes, invalid image size"
                                                 << image.width << image.height;
        return;
    }
    const QString chatDir = userMessagesContentChatDir(chatId);
    const QString resizesDir = chatDir + QLatin1String(kUserMessagesContentResizesDir);
    if (cryptoContainer) {
        for (const QString& path : {QStringLiteral("/.chats"), chatDir, resizesDir}) {
            if (!cryptoContainer->pathExist(path) && !cryptoContainer->createDirectory(path))
                qCCritical(lcUserMessagesModel).noquote() << objectName() << "Failed to create directory:" << path;
        }
    }

    // The picked name is a path component of ours: never a way out of the directory.
    const QString name = !image.fileName.isEmpty() ? CoreApi::safeSenderFileName(image.fileName)
                         : image.hasAlpha          ? QStringLiteral("image.png")
                                                   : QStringLiteral("image.jpg");
    const QString basePath = resizesDir + QLatin1Char('/') + name;
    const auto unused = [this](const QString& path) {
        return cryptoContainer ? userMessagesContentUnusedPath(*cryptoContainer, path) : path;
    };

    const QSize size(image.width, image.height);
    const int longestSide = qMax(image.width, image.height);
    const int noAlpha = image.hasAlpha ? 0 : 1;
    for (const UserMessagesContentResizeRow& row : kUserMessagesContentResizeTable) {
        CoreApi::ResizeInfoForSend entry;
        entry.noAlpha = noAlpha;
        entry.quality = row.quality;
        entry.path = unused(CoreApi::insertBeforeFileSuffix(basePath, QLatin1Char(row.letter)));
        if (row.bound >= longestSide) {
            entry.width = image.width;
            entry.height = image.height;
            resizes.append(entry);
            break;
        }
        const QSize scaled = size.scaled(row.bound, row.bound, Qt::KeepAspectRatio);
        entry.width = scaled.width();
        entry.height = scaled.height();
        resizes.append(entry);
    }

    if (int(image.format) == kUserMessagesContentFullSizeFormat && longestSide > kUserMessagesContentFullSizeAbove
        && image.size <= kUserMessagesContentFullSizeMaxBytes) {
        CoreApi::ResizeInfoForSend full;
        full.width = image.width;
        full.height = image.height;
        full.noAlpha = 0;
        full.quality = kUserMessagesContentFullSizeQuality;
        full.path = unused(basePath);
        resizes.append(full);
    }
}

void UserMessagesModel::startContentDownloading(qint64 messageId, qint8 resizeNumber)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return;
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();

    CoreApi::ApiV2::DownloadedMessage download;
    download.fileServerMessageId = static_cast<qint64>(message->storageFileId);
    download.messageId = static_cast<qint64>(message->storageFileName);
    download.contentSize = static_cast<qint64>(message->encryptedFileSize);
    download.fileValue7 = static_cast<qint64>(message->storageDevId);
    download.fileAddress = QHostAddress(message->storageAddr);
    download.blocksCount = static_cast<qint16>(message->blocksCount);
    download.senderMessageId = message->senderMessageId;
    download.chatId = chats ? chats->getChatIdOnServer(message->chatId) : 0;
    download.senderDevHash = static_cast<qint64>(message->senderDevHash);
    download.senderId = message->senderHash;
    // The local chat, as the receiving code hands it with a download.
    download.fileValue5 = message->chatId;

    const QList<MessageResizeInfo>& resizes = message->content.resizes;
    bool mainContent = false;
    if (resizeNumber < 0 && resizes.isEmpty()) {
        messagesStorage->getMessageDownloadUrl(message->id, &download.contentUrl);
        download.extraText1 = userMessagesContentSafeName(message->content.contentFileName);
        download.resizeNumber = -1;
        setMessageContentState(message, kUserMessagesContentDownloading);
    } else {
        if (resizeNumber < 0) {
            // The last resize is the full-size image.
            resizeNumber = static_cast<qint8>(resizes.size() - 1);
            mainContent = true;
        }
        if (resizeNumber >= resizes.size()) {
            qCWarning(lcUserMessagesModel).noquote() << objectName() << "startContentDownloading, no resize"
                                                     << resizeNumber << "messageId=" << messageId;
            return;
        }
        MessageResizeInfo& resize = message->content.resizes[resizeNumber];
        download.contentUrl = QString::fromUtf8(resize.downloadUrl);
        download.extraText2 = QLatin1String(kUserMessagesContentResizesDir);
        // The resize's name came from its sender.
        download.extraText1 = userMessagesContentSafeName(resize.path);
        download.resizeNumber = resizeNumber;
        resize.state = kUserMessagesContentResizeDownloading;
        emit callbackMessageResizeStateChanged(message->chatId, message->id, resizeNumber);
        if (mainContent)
            setMessageContentState(message, kUserMessagesContentDownloading);
    }
    messageApi->requestDownload(download);
}

int UserMessagesModel::startResizeDownloading(qint64 messageId, qint8 resizeNumber)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    if (message->content.fileMimeType != kUserMessagesContentImageType)
        return WrongKind;
    if (resizeNumber < 0 || resizeNumber >= message->content.resizes.size())
        return ResizeOutOfRange;
    startContentDownloading(messageId, resizeNumber);
    return Success;
}

void UserMessagesModel::stopContentDownloading(qint64 messageId)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return;
    const qint8 resizeNumber = static_cast<qint8>(message->content.resizes.size() - 1);
    messageApi->requestStopDownloadOperation(static_cast<qint64>(message->storageFileName), resizeNumber);
    setMessageContentState(message, kUserMessagesContentDownloadable);
}

void UserMessagesModel::startContentUploading(qint64 messageId)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return;
    // A message without a file has only its post to upload.
    if (!CoreApi::ApiV2::isFileMessageType(message->content.fileMimeType)) {
        if (!resendText(message))
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "startContentUploading, the message was not refused, messageId=" << messageId;
        return;
    }
    // A file that is not stored goes out only with its row.
    const auto unstored = unstoredMessages.constFind(message->id);
    if (unstored != unstoredMessages.constEnd()) {
        messagesStorage->beginBatchTransaction();
        const bool added = storeUnstoredMessage(*message, *unstored);
        if (!messagesStorage->endBatchTransaction() || !added) {
            qCCritical(lcUserMessagesModel).noquote()
                << objectName() << "startContentUploading, file still not stored, not sent, id:" << messageId;
            failUnstoredPost(message);
            return;
        }
        unstoredMessages.remove(messageId);
    }
    // Its files are still the source's, and may be names its source's
    // sender wrote: never uploaded as they stand.
    if (isUnlinkedForward(*message)) {
        retryForward(message);
        return;
    }
    message->downloadProgress = 0;
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();

    CoreApi::ApiV2::MessageMetaInfo meta;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    meta.contentFileName = QFileInfo(message->content.contentFileName).fileName().toUtf8();
    meta.mimeType = message->content.fileMimeType;
    meta.inlineData = message->content.thumbnail;
    meta.text = message->text.toUtf8();
    meta.senderMessageId = message->senderMessageId;
    meta.chatId = message->chatId;
    destination.senderHash = contactsModel->getMyHash();
    if (chats) {
        const bool group = !chats->isChatSingle(message->chatId) && !chats->isChatPrivate(message->chatId);
        meta.senderDisplayName = chats->getSenderDisplayName(message->chatId).toUtf8();
        // As when it was first sent: only a group message names its chat.
        meta.groupId = group ? chats->getChatIdOnServer(message->chatId) : 0;
        meta.isGroupChat = group;
        if (!group)
            destination.receivers = chats->getMembersHashes(message->chatId);
    }

    // Stored as well: read back as failed, a restart while the upload goes
    // on would offer its Retry, and a second upload beside the resumed one.
    // One commit with the queued upload: killed between two, the file would
    // read as uploading with nothing to send it.
    messagesStorage->beginBatchTransaction();
    messagesStorage->setMessageStatus(message->senderMessageId, message->senderHash, QDateTime::currentDateTimeUtc(),
                                      static_cast<qint8>(CoreApi::kDeliveryUploading));
    message->deliveryStatus = CoreApi::kDeliveryUploading;
    emit callbackMessageDeliveryStatusChanged(message->chatId, message->id);
    setMessageContentState(message, kUserMessagesContentUploading);

    // The API may live on another thread; the call keeps it alive until it has run.
    std::shared_ptr<MessageApi> api = messageApi;
    const QString path = message->content.contentFileName;
    QMetaObject::invokeMethod(
        api.get(), [api, meta, destination, path] { api->requestSendFileMessage(meta, destination, path, false); },
        Qt::AutoConnection);
    messagesStorage->endBatchTransaction();
}

bool UserMessagesModel::stopContentUploading(qint64 messageId)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "stopContentUploading";
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return false;
    // A forward still waiting for its source has no upload to stop: its
    // wait ends here, or it would go out after all.
    if (forwardsAwaitingSource.contains(messageId)) {
        failForward(message);
        return true;
    }
    message->deliveryStatus = CoreApi::kDeliveryError;
    emit callbackMessageDeliveryStatusChanged(message->chatId, message->id);
    // The content state follows the API's report of the stop.
    std::shared_ptr<MessageApi> api = messageApi;
    const qint64 senderMessageId = message->senderMessageId;
    return QMetaObject::invokeMethod(
        api.get(), [api, senderMessageId] { api->requestStopUploadOperation(senderMessageId); }, Qt::AutoConnection);
}

void UserMessagesModel::onUploaderProgressChanged(qulonglong msgId, uchar percents)
{
    const MessagePtr message = findMessageBySender(contactsModel->getMyHash(), static_cast<qint64>(msgId));
    if (!message)
        return;
    message->downloadProgress = percents;
    if (message->contentState != kUserMessagesContentUploading)
        setMessageContentState(message, kUserMessagesContentUploading);
    emit callbackMessageContentProgressChanged(message->chatId, message->id);
}

void UserMessagesModel::onUploadingComplete(qulonglong senderMessageId, QDateTime created)
{
    const MessagePtr message = findMessageBySender(contactsModel->getMyHash(), static_cast<qint64>(senderMessageId));
    if (!message) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "onUploadingComplete for unknown senderMessageId=" << senderMessageId;
        return;
    }
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    const bool toSelf = chats && chats->isChatPrivate(message->chatId);
    setMessageDeliveryStatus(message, toSelf ? CoreApi::kDeliveryRead : CoreApi::kDeliveryUploaded);

    const QDateTime date =
        created.isValid() ? created : QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    if (!message->edited && messagesStorage->setMessageDateTime(message->id, date))
        message->dateTime = date;
    // The queue keeps a message's newest text: that is what was taken.
    setEditAccepted(message, true);
    setMessageContentState(message, kUserMessagesContentAvailable);
    // Rolled back, these writes would leave the message on its way while its
    // upload is gone: a text stuck so, a file failed with a Retry that posts
    // it twice.
    keepStatesAfterRollback(message);
    // The post has left the queue by now, so its edit cannot be taken for it.
    if (editsHeldForServerId.remove(message->id))
        sendEditHeldForServerId(message);
}

void UserMessagesModel::onDownloaderProgressChanged(qulonglong msgId, uchar percents, QByteArray senderHash,
                                                    qint8 resizeNumber)
{
    const MessagePtr message = findMessageBySender(senderHash, static_cast<qint64>(msgId));
    if (!message)
        return;
    const int count = message->content.resizes.size();
    if (resizeNumber < 0 || resizeNumber == count - 1) {
        message->downloadProgress = percents;
        if (message->contentState != kUserMessagesContentDownloading)
            setMessageContentState(message, kUserMessagesContentDownloading);
        emit callbackMessageContentProgressChanged(message->chatId, message->id);
    }
    if (resizeNumber >= 0 && resizeNumber < count) {
        MessageResizeInfo& resize = message->content.resizes[resizeNumber];
        resize.downloadedSize = resize.downloadSize * percents / 100;
        emit callbackMessageResizeProgressChanged(message->chatId, message->id, resizeNumber);
    }
}

void UserMessagesModel::onErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode,
                                        qulonglong senderMessageId,
                                        CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode,
                                        QByteArray senderHash)
{
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "onErrorOccurred" << senderMessageId << "error:"
                                           << int(errcode);
    const qint64 id = static_cast<qint64>(senderMessageId);
    const auto unknown = [this, senderMessageId] {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "onErrorOccurred for unknown senderMessageId=" << senderMessageId;
    };

    if (opcode == Api::OperationType::Upload) {
        const MessagePtr message = findMessageBySender(contactsModel->getMyHash(), id);
        if (!message) {
            unknown();
            return;
        }
        // The report of a stop that a removal or a replacement makes: that
        // one settles the row, a state written here would outlive it.
        if (transfersBeingStopped.contains(message->id))
            return;
        // Removed for everyone while its post waited, and now refused for
        // good: the service never had it, so the hidden row that held the
        // removal goes, and the removal with it.
        if (message->content.fileMimeType == CoreApi::ApiV2::kRemovedMessageHiddenType) {
            editsHeldForServerId.remove(message->id);
            if (messagesStorage->deleteMessage(message->senderMessageId, message->senderHash))
                stopFilesTransfer(message->id);
            return;
        }
        std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
        // Sent to oneself without own certificates: there is no one to upload for.
        if (chats && chats->isChatPrivate(message->chatId)
            && errcode == Api::Result::EmptyOwnCertificatesInPrivateChat) {
            setMessageDeliveryStatus(message, CoreApi::kDeliveryRead);
            setMessageContentState(message, kUserMessagesContentAvailable);
        } else if (canMarkEdit(*message)) {
            // The service has the text: what failed is an edit of it. The
            // message stays sent, its status following the receivers'
            // reports; the edit waits for its Retry.
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "an edit was not taken, messageId=" << message->id << "error:" << int(errcode);
            setEditAccepted(message, false);
        } else {
            setMessageDeliveryStatus(message, CoreApi::kDeliveryError);
            setMessageContentState(message, CoreApi::kContentUploadable);
        }
        return;
    }
    if (opcode != Api::OperationType::Download)
        return;

    // A stopped download may be started again; any other failure is an error.
    const int state =
        errcode == Api::Result::Stopped ? kUserMessagesContentDownloadable : kUserMessagesContentDownloadError;
    if (const MessagePtr message = findMessageBySender(senderHash, id)) {
        setMessageContentState(message, state);
        endResizeDownloads(message, errcode == Api::Result::Stopped);
        return;
    }
    const auto pending = pendingVoiceMessages.find(id);
    if (pending == pendingVoiceMessages.end()) {
        unknown();
        return;
    }
    const CoreApi::ApiV2::DownloadedMessage voice = pending.value();
    pendingVoiceMessages.erase(pending);
    chatMessageReceived(voice, true, nullptr);
    if (const MessagePtr message = findMessageBySender(voice.senderId, voice.senderMessageId))
        setMessageContentState(message, state);
}

void UserMessagesModel::endResizeDownloads(const MessagePtr& message, bool stopped)
{
    // The report names no rendition, and the API fetches one file at a time:
    // every resize still downloading ends here, so that none waits forever. One
    // that was only queued and still arrives is marked downloaded then.
    QList<MessageResizeInfo>& resizes = message->content.resizes;
    for (int i = 0; i < resizes.size(); ++i) {
        if (resizes.at(i).state != kUserMessagesContentResizeDownloading)
            continue;
        // A stopped resize may be started again.
        resizes[i].state = stopped ? kUserMessagesContentResizeNotDownloaded : kUserMessagesContentResizeFailed;
        emit callbackMessageResizeStateChanged(message->chatId, message->id, static_cast<qint8>(i));
        emit resizeDownloadingResult(message->id, static_cast<qint8>(i), Failed);
    }
}

void UserMessagesModel::onFileRemoved(QString dir, QString fileName)
{
    // A removed file comes with its full path, a moved one by its bare name.
    if (!fileName.startsWith(QLatin1Char('/')))
        fileName = (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + fileName;
    QList<qint64> ids;
    if (!messagesStorage->getMessageIdByContentFileName(fileName, &ids)) {
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "onFileRemoved"
                                                  << "unable to clear messages contentfilename...";
        return;
    }
    for (qint64 id : qAsConst(ids)) {
        const MessagePtr message = findMessage(id);
        if (!message)
            continue;
        message->downloadProgress = 0;
        setMessageContentState(message, kUserMessagesContentDownloadable);
        emit callbackMessageContentProgressChanged(message->chatId, message->id);
    }
}
