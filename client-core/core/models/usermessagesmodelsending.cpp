#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagetypeidentifiers.h"

#include "core/api/messages/records/messagedestinationinfo.h"
#include "core/api/messages/records/messagemetainfo.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/senderfilename.h"
#include "core/models/usermessagesmodelvalues.h"
#include "core/storages/filenameutils.h"
#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

#include <QDataStream>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>

#include <limits>

namespace {

constexpr char kUserMessagesSendText[] = "com.zorvek.textmessage";

bool userMessagesIsPlainText(const QString& type)
{
    return type == QLatin1String(kUserMessagesSendText) || type == QLatin1String("com.zorvek.textmessagewithpreview")
        || type == QLatin1String("com.zorvek.minibubble");
}

// A text that is exactly one http or https link.
bool userMessagesIsLinkOnly(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(((?:http|https)://)((?:[^: \t]+:)?[^ \t@]+@)?[[:alnum:]]{1}[[:word:]\-.]{0,}[[:alnum:]]{1,}(:[[:digit:]]{1,5})?(/[[:word:]\-./&?=()#%+:\{\}]{0,}[[:word:]#/\{\}]{0,})?)$)"));
    return pattern.match(text.toLower()).hasMatch();
}

// The chat's directory under "/.chats", made when missing.
bool userMessagesEnsureDirectory(CoreApi::FileSystemInterface& files, const QString& dir)
{
    for (const QString& path : {QStringLiteral("/.chats"), dir}) {
        if (!files.pathExist(path) && !files.createDirectory(path))
            return false;
    }
    return true;
}

QByteArray userMessagesReadContainerFile(CoreApi::FileSystemInterface& files, const QString& path, bool* opened)
{
    *opened = false;
    std::unique_ptr<CoreApi::FileGeneratedInterface> file = files.openFile(path);
    if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
        return {};
    *opened = true;
    const CoreApi::FileInt64Result size = file->size();
    QByteArray bytes;
    if (size.status == 0 && size.value > 0 && size.value < std::numeric_limits<int>::max())
        bytes = file->read(static_cast<int>(size.value)).value;
    file->close();
    return bytes;
}

}  // namespace

// The parts of both send records that depend on the chat only.
void UserMessagesModel::addressChatMessage(ChatInfoInterface& chats, qint64 chatId, qint64 chatIdOnServer,
                                           const QByteArray& ownHash, CoreApi::ApiV2::MessageMetaInfo& meta,
                                           CoreApi::ApiV2::MessageDestinationInfo& destination)
{
    const bool toGroup = !chats.isChatSingle(chatId) && !chats.isChatPrivate(chatId);
    meta.senderDisplayName = chats.getSenderDisplayName(chatId).toUtf8();
    // The message record's group id names group chats only: a one-to-one
    // message goes to its receivers.
    meta.groupId = toGroup ? chatIdOnServer : 0;
    meta.isGroupChat = toGroup;
    meta.chatId = chatId;
    destination.senderHash = ownHash;
    if (!toGroup) {
        destination.receivers = chats.getMembersHashes(chatId);
        if (!chats.isChatPrivate(chatId))
            destination.receivers.append(ownHash);
    }
}

QByteArray UserMessagesModel::ownMessagePeer(const QList<QByteArray>& receivers, const QByteArray& ownHash)
{
    QByteArray peer;
    for (const QByteArray& receiver : receivers) {
        if (receiver == ownHash || receiver == peer)
            continue;
        if (!peer.isEmpty())
            return QByteArray();
        peer = receiver;
    }
    return peer;
}

bool UserMessagesModel::goesInTheClear(ChatInfoInterface& chats, qint64 chatId, const QByteArray& type)
{
    return !CoreApi::ApiV2::isFileMessageType(type) && chats.isGroupOrChannelWithFlag5(chatId);
}

void UserMessagesModel::chooseTextEncryption(ChatInfoInterface& chats, qint64 chatId,
                                             CoreApi::ApiV2::MessageMetaInfo& meta)
{
    meta.encrypted = !goesInTheClear(chats, chatId, meta.mimeType);
}

MessagePtr UserMessagesModel::outgoingRecord(qint64 id, const NewMessageInfo& info, const MessageContentInfo& content,
                                             int deliveryStatus, int contentState)
{
    const MessagePtr record = makeMessageRecord();
    record->id = id;
    record->text = info.text;
    record->textEntities = info.textEntities;
    record->chatId = info.chatId;
    record->type = info.type;
    record->dateTime = info.dateTime;
    record->contactId = info.contactId;
    record->senderHash = info.senderHash;
    record->attributes = info.attributes;
    record->replyMessageId = info.replyMessageId;
    record->replyMessageSenderHash = info.replyMessageSenderHash;
    // Made here: the local id is the sender's id unless one was given.
    record->senderMessageId = info.senderMessageId != 0 ? info.senderMessageId : id;
    record->deliveryStatus = deliveryStatus;
    record->contentState = contentState;
    record->content = content;
    return record;
}

int UserMessagesModel::sendChatMessage(qint64 chatId, const QString& text, const QString& type,
                                       const CoreApi::SendOptions& options, qint64* messageId)
{
    OutgoingTextMessage message;
    message.text = text;
    message.textEntities = options.textEntities;
    if (message.textEntities.isEmpty()) {
        // A text without entities carries none: its body is the text alone.
        const auto detected = CoreApi::detectTextEntities(text);
        if (!detected.isEmpty())
            message.textEntities = CoreApi::TextEntity::listToJson(detected);
    }
    message.type = type;
    message.replyToMessageId = options.replyToMessageId;
    message.checkLinkOnly = options.linkPreview;
    return sendTextMessage(chatId, message, messageId);
}

int UserMessagesModel::sendTextMessage(qint64 chatId, const OutgoingTextMessage& message, qint64* messageId)
{
    // Texts queued behind this one share its commit (a group commit): the
    // uploads start, and everything is told, after it.
    struct GroupCall
    {
        explicit GroupCall(LocalMessagesStorageInterface& storage)
            : storage(storage), joined(storage.beginGroupCall()) {}
        ~GroupCall()
        {
            if (joined)
                storage.endGroupCall();
        }
        LocalMessagesStorageInterface& storage;
        const bool joined;
    } group(*messagesStorage);
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!chats)
        return Failed;
    NewMessageInfo info;
    info.chatId = chatId;
    info.text = message.text;
    info.textEntities = message.textEntities;
    info.type = 1;
    info.dateTime = QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    info.contactId = contactsModel->getMyContactId();
    info.senderHash = contactsModel->getMyHash();
    info.attributes = static_cast<quint64>(message.attributes);
    info.chatIdOnServer = chats->getChatIdOnServer(chatId);
    // A one-to-one message goes to its receivers, not to a server chat: the
    // chat a received message opened has no server id and must still answer.
    if (info.chatIdOnServer == 0 && !chats->isChatSingle(chatId) && !chats->isChatPrivate(chatId))
        return Failed;

    if (message.replyToMessageId != 0) {
        if (const MessagePtr target = findMessage(message.replyToMessageId)) {
            info.replyMessageId = target->senderMessageId;
            info.replyMessageSenderHash = target->senderHash;
        } else {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "SendChatMessage, replyToMessageId passed but message not found, replyToMessageId="
                << message.replyToMessageId;
        }
    }

    MessageContentInfo content;
    content.fileMimeType = message.type.toUtf8();
    qint64 id = 0;
    // The message, its statuses and its queued upload are one commit; the
    // post and the announcement come after it.
    messagesStorage->beginBatchTransaction();
    const bool added = userMessagesIsPlainText(message.type)
                           ? messagesStorage->addNewMessage(info, id, false)
                           : messagesStorage->addNewMessageWithContent(info, content, id, &content.thumbnailId, false);
    if (!added) {
        messagesStorage->endBatchTransaction();
        return Failed;
    }

    const MessagePtr record = outgoingRecord(id, info, content, 3, 4);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    messagesStorage->setMessageStatus(id, record->senderHash, now, 3);
    messagesStorage->addMessageStatus(id, record->senderHash, now, 4);
    cacheMessage(record);
    // Shown already, and the person's typing is nowhere else: if the commit
    // fails the text stays, as a failed message. Announced before a group's
    // commit, it is announced again: what heard of it waited for the commit.
    const auto announced = std::make_shared<bool>(false);
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), record, info, content,
                                  plain = userMessagesIsPlainText(message.type), announced] {
        if (model)
            model->keepUnstoredMessage(record, info, content, plain, *announced);
    });

    postText(*chats, *record, info.chatIdOnServer, message.checkLinkOnly, message.forwardSource != nullptr);
    messagesStorage->endBatchTransaction();

    *announced = true;
    emit callbackMessageAdded(chatId, id);
    if (messageId)
        *messageId = id;
    return Success;
}

void UserMessagesModel::postText(ChatInfoInterface& chats, const _Message& record, qint64 chatIdOnServer,
                                 bool linkPreview, bool priority)
{
    CoreApi::ApiV2::MessageMetaInfo meta;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    addressChatMessage(chats, record.chatId, chatIdOnServer, record.senderHash, meta, destination);
    // A plain text is stored without its type.
    meta.mimeType = record.content.fileMimeType.isEmpty() ? QByteArray(kUserMessagesSendText)
                                                          : record.content.fileMimeType;
    chooseTextEncryption(chats, record.chatId, meta);
    // A text without entities carries none; read back, the storage gives it
    // the empty list's document.
    const QByteArray entities =
        record.textEntities == CoreApi::TextEntity::listToJson({}) ? QByteArray() : record.textEntities;
    meta.text = buildMessageBody(record.text, record.replyMessageSenderHash, record.replyMessageId, entities, {},
                                 &destination.mentionList);
    meta.attributeFlags = static_cast<qint64>(record.attributes);
    meta.senderMessageId = record.senderMessageId;
    if (linkPreview && meta.mimeType == kUserMessagesSendText && userMessagesIsLinkOnly(record.text))
        meta.previewUrl = record.text.toUtf8();
    // Both callers keep the text as failed if their commit fails.
    meta.undoneByCaller = true;
    messageApi->requestSendTextMessage(meta, destination, priority);
}

bool UserMessagesModel::resendText(const MessagePtr& message)
{
    if (message->senderHash != contactsModel->getMyHash())
        return false;
    // The service has it: only an edit of it can have failed, and only that
    // goes again. Posted again, it would reach the receivers a second time.
    if (message->serverMessageId > 0)
        return resendEdit(message);
    // Only an own post the service turned away for good: one still queued
    // would go twice.
    if (message->deliveryStatus != CoreApi::kDeliveryError)
        return false;
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!chats)
        return false;
    const qint64 chatIdOnServer = chats->getChatIdOnServer(message->chatId);
    if (chatIdOnServer == 0 && !chats->isChatSingle(message->chatId) && !chats->isChatPrivate(message->chatId))
        return false;
    // The same record under its own sender id, which the service keeps one
    // message for: the chat shows it once, with its reply and entities. Its
    // status and its queued post are one commit, as at the first send.
    messagesStorage->beginBatchTransaction();
    // A text that is not stored goes out only with its row: otherwise it is
    // sent, and gone from here after a restart.
    const auto unstored = unstoredMessages.constFind(message->id);
    if (unstored != unstoredMessages.constEnd() && !storeUnstoredMessage(*message, *unstored)) {
        messagesStorage->endBatchTransaction();
        qCCritical(lcUserMessagesModel).noquote()
            << objectName() << "resendText, text still not stored, not sent, id:" << message->id;
        failUnstoredPost(message);
        return true;
    }
    setMessageDeliveryStatus(message, CoreApi::kDeliveryUploading);
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), message] {
        if (model)
            model->failUnstoredPost(message);
    });
    messagesStorage->afterCommit([model = QPointer<UserMessagesModel>(this), id = message->id] {
        if (model)
            model->unstoredMessages.remove(id);
    });
    postText(*chats, *message, chatIdOnServer, true, false);
    messagesStorage->endBatchTransaction();
    return true;
}

bool UserMessagesModel::storeUnstoredMessage(const _Message& record, const UnstoredMessage& message)
{
    qint64 id = record.id;
    MessageContentInfo stored = message.content;
    const bool added = message.plainText ? messagesStorage->addNewMessage(message.info, id, true)
                                         : messagesStorage->addNewMessageWithContent(message.info, stored, id,
                                                                                     &stored.thumbnailId, true);
    // The state may be there already: a report written while the row was
    // missing keeps its status rows.
    if (added)
        messagesStorage->addMessageStatus(id, record.senderHash, QDateTime::currentDateTimeUtc(), record.contentState);
    return added;
}

void UserMessagesModel::keepUnstoredMessage(const MessagePtr& record, const NewMessageInfo& info,
                                            const MessageContentInfo& content, bool plainText, bool announced)
{
    // Under the id the screen knows it by: the rollback freed it, and
    // nothing was stored since.
    const qint64 id = record->id;
    const UnstoredMessage message{info, content, plainText};
    messagesStorage->beginBatchTransaction();
    const bool added = storeUnstoredMessage(*record, message);
    setMessageDeliveryStatus(record, CoreApi::kDeliveryError);
    const bool committed = messagesStorage->endBatchTransaction();
    if (added && committed) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "keepUnstoredMessage, message not stored with its upload, kept as failed, id:" << id;
    } else {
        qCCritical(lcUserMessagesModel).noquote()
            << objectName() << "keepUnstoredMessage, message not stored, failed for this session only, id:" << id;
        messagesStorage->holdMessageId(id);
        unstoredMessages.insert(id, message);
        failUnstoredPost(record);
    }
    // Whoever heard of it before the commit waited for that commit, which a
    // rollback never tells: told again, it shows the message kept here.
    if (announced)
        emit callbackMessageAdded(record->chatId, id);
}

void UserMessagesModel::failUnstoredPost(const MessagePtr& record)
{
    record->deliveryStatus = CoreApi::kDeliveryError;
    announceDeliveryStatus(*record);
}

qint64 UserMessagesModel::addMissedCallMessage(qint64 chatId, const QString& payload, bool flag)
{
    auto entry = std::make_shared<SeviceMessageData>();
    entry->chatId = chatId;
    entry->payload = payload;
    entry->mimeType = QStringLiteral("com.zorvek.service.missedcall");
    entry->senderContactId = contactsModel->getMyContactId();
    entry->direction = 1;
    entry->received = false;
    entry->withNotification = !flag;
    entry->announce = true;
    entry->date = QDateTime::currentDateTimeUtc();
    return addChatServiceMessage(entry);
}

qint64 UserMessagesModel::addConferenceCallStartedMessage(qint64 chatId)
{
    auto entry = std::make_shared<SeviceMessageData>();
    entry->chatId = chatId;
    entry->payload = QStringLiteral("none");
    entry->mimeType = QStringLiteral("com.zorvek.service.conferencecall.started");
    entry->senderContactId = contactsModel->getMyContactId();
    entry->direction = 3;
    entry->received = false;
    entry->announce = true;
    entry->date = QDateTime::currentDateTimeUtc();
    return addChatServiceMessage(entry);
}

void UserMessagesModel::sendGroupChatMuteChanged(qint64 chatIdOnServer, quint32 muted)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    stream << chatIdOnServer << muted;
    sendServiceMessageToContact(contactsModel->getMyHash(), payload,
                                QStringLiteral("com.zorvek.service.groupchat.mutechanged"));
}

UserMessagesModel::PreparedServiceMessage UserMessagesModel::sendServiceMessageToContact(const QByteArray& loginHash,
                                                                                         const QByteArray& payload,
                                                                                         const QString& type)
{
    PreparedServiceMessage prepared;
    prepared.meta.mimeType = type.toUtf8();
    prepared.meta.text = payload;
    prepared.meta.senderMessageId = messagesStorage->setMessagesSequence();
    ContactHashFilter known;
    known.hash = loginHash;
    if (contactsModel->findContactIdByHash(known)) {
        if (std::shared_ptr<ChatInfoInterface> chats = chatInfo.get()) {
            if (const qint64 chatId = chats->findSingleChatIdByLoginHash(loginHash))
                prepared.meta.chatId = chatId;
        }
    }
    prepared.destination.senderHash = contactsModel->getMyHash();
    prepared.destination.receivers = {loginHash};
    // Kept from the service on purpose: the receivers read these payloads
    // with other field widths, so sending them would set wrong states there.
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "sendServiceMessageToContact, prepared and not sent:"
                                           << type << prepared.meta.senderMessageId << payload.toHex(' ');
    return prepared;
}

int UserMessagesModel::forwardFile(const QString& containerPath, qint64 toChatId)
{
    if (!cryptoContainer)
        return Failed;
    MessageContentInfo file;
    file.contentFileName = containerPath;
    const CoreApi::FileInt64Result size = cryptoContainer->getFileSize(containerPath);
    file.contentFileSize = size.status == 0 ? size.value : 0;
    file.fileMimeType = cryptoContainer->getFileType(containerPath).value.toUtf8();
    file.thumbnail = cryptoContainer->getThumbnail(containerPath);
    file.thumbnailId = cryptoContainer->getThumbnailId(containerPath);
    // Marker 1: a container file, no source message.
    return sendChatMessageWithFile(toChatId, {}, file, 1, 0);
}

void UserMessagesModel::dropChatFromCache(qlonglong chatId, qlonglong)
{
    for (auto it = messagesCacheBySender.begin(); it != messagesCacheBySender.end();) {
        if (it.value()->chatId != chatId) {
            ++it;
            continue;
        }
        const qint64 id = it.value()->id;
        messagesCache.remove(id);
        messagesCacheOrder.removeAll(id);
        it = messagesCacheBySender.erase(it);
    }
}

bool UserMessagesModel::makeHardLinks(qint64 chatId, MessageContentInfo& file)
{
    if (!cryptoContainer)
        return true;
    const QString dir = QStringLiteral("/.chats/") + QString::number(chatId);
    const QString resizesDir = dir + QStringLiteral("/.resizes");
    if (!userMessagesEnsureDirectory(*cryptoContainer, dir)) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "makeHardLinks"
                                               << "failed to create directory:" << dir;
        return false;
    }
    if (!cryptoContainer->pathExist(resizesDir) && !cryptoContainer->createDirectory(resizesDir)) {
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "Failed to create directory:" << resizesDir;
        return false;
    }
    const auto link = [this](const QString& targetDir, QString& path) {
        QString target = targetDir + QLatin1Char('/') + QFileInfo(path).fileName();
        while (cryptoContainer->fileExist(target))
            target = CoreApi::makeNextNumberedFileName(target);
        if (!cryptoContainer->makeHardLink(path, target)) {
            qCDebug(lcUserMessagesModel).noquote() << objectName() << "makeHardLinks"
                                                   << "failed to create hardlink" << target;
            return false;
        }
        path = target;
        return true;
    };
    if (!link(dir, file.contentFileName))
        return false;
    for (MessageResizeInfo& resize : file.resizes) {
        if (!link(resizesDir, resize.path))
            return false;
    }
    return true;
}

int UserMessagesModel::checkImageResizesDownloaded(const MessagePtr& message)
{
    if (!message)
        return 2;
    const QList<MessageResizeInfo> resizes = message->content.resizes;
    for (int i = 0; i < resizes.size(); ++i) {
        const int state = resizes.at(i).state;
        // One not fetched yet is fetched now and waited for.
        if (state == 0) {
            startResizeDownloading(message->id, qint8(i));
            return 1;
        }
        if (state == 1)
            return 1;
        if (state == 3)
            return 2;
    }
    return 0;
}

int UserMessagesModel::sendChatMessageWithFile(qint64 chatId, const QString& text, const MessageContentInfo& file,
                                               qint64 forwardSource, qint64 replyToMessageId)
{
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!chats)
        return Failed;
    MessageContentInfo description = file;
    if (forwardSource != 0 && description.resizes.isEmpty() && !makeHardLinks(chatId, description))
        return Failed;

    NewMessageInfo info;
    info.text = text;
    const auto detected = CoreApi::detectTextEntities(text);
    if (!detected.isEmpty())
        info.textEntities = CoreApi::TextEntity::listToJson(detected);
    info.chatId = chatId;
    info.type = 1;
    info.dateTime = QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    info.contactId = contactsModel->getMyContactId();
    info.senderHash = contactsModel->getMyHash();
    info.attributes = forwardSource != 0 ? 1 : 0;
    info.chatIdOnServer = chats->getChatIdOnServer(chatId);
    if (info.chatIdOnServer == 0) {
        const QList<QByteArray> members = chats->getMembersHashes(chatId);
        if (!members.isEmpty())
            info.receiverHash = members.first();
    }
    if (replyToMessageId != 0) {
        if (const MessagePtr target = findMessage(replyToMessageId)) {
            info.replyMessageId = target->senderMessageId;
            info.replyMessageSenderHash = target->senderHash;
        } else {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName()
                << "sendChatMessageWithContent, replyToMessageId passed but message not found, replyToMessageId="
                << replyToMessageId;
        }
    }

    // The message, its statuses and its queued upload are one commit, as for
    // a text: killed between two, the file would read as uploading with
    // nothing to send it and no Retry.
    struct Batch
    {
        explicit Batch(LocalMessagesStorageInterface& storage) : storage(storage) { storage.beginBatchTransaction(); }
        ~Batch() { storage.endBatchTransaction(); }
        LocalMessagesStorageInterface& storage;
    } batch(*messagesStorage);
    qint64 id = 0;
    if (!messagesStorage->addNewMessageWithContent(info, description, id, &description.thumbnailId, false))
        return Failed;
    // A forwarded picture names its source's file until its own link is
    // made (which is named then): the source's file keeps naming its owner.
    if (cryptoContainer && (forwardSource == 0 || description.resizes.isEmpty()))
        cryptoContainer->setExtAttributes(description.contentFileName, QStringLiteral("messageID"), QString::number(id));

    const MessagePtr record = outgoingRecord(id, info, description, 3, 0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (forwardSource == 0 || description.resizes.isEmpty())
        messagesStorage->setMessageStatus(id, record->senderHash, now, 3);
    messagesStorage->addMessageStatus(id, record->senderHash, now, 0);
    cacheMessage(record);
    // Joined to a batch that rolls back, the row goes and the message API
    // drops the upload and reports it failed: the file stays, as a failed
    // message. Before the upload's own undo, which may tell the failure.
    // Announced below, before the commit.
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), record, info, description] {
        if (model)
            model->keepUnstoredMessage(record, info, description, false, true);
    });
    emit callbackMessageAdded(chatId, id);

    CoreApi::ApiV2::MessageMetaInfo meta;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    addressChatMessage(*chats, chatId, info.chatIdOnServer, info.senderHash, meta, destination);
    meta.mimeType = description.fileMimeType;
    meta.inlineData = description.thumbnail;
    meta.attributeFlags = static_cast<qint64>(info.attributes);
    meta.senderMessageId = id;

    if (description.resizes.isEmpty()) {
        meta.contentFileName = (!description.originalFileName.isEmpty()
                                    ? description.originalFileName
                                    : QFileInfo(description.contentFileName).fileName())
                                   .toUtf8();
        meta.text = buildMessageBody(info.text, info.replyMessageSenderHash, info.replyMessageId, info.textEntities,
                                     {}, nullptr);
        messageApi->requestSendFileMessage(meta, destination, description.contentFileName, forwardSource != 0);
        return Success;
    }

    if (forwardSource == 0) {
        const FileDescriptor descriptor = buildFileDescriptor(description);
        meta.contentFileName = description.originalFileName.toUtf8();
        meta.text = buildMessageBody(info.text, info.replyMessageSenderHash, info.replyMessageId, info.textEntities,
                                     descriptor.descriptor, nullptr);
        messageApi->requestSendImageMessage(meta, destination, descriptor.resizePaths, description.originalFileName,
                                            descriptor.totalSize);
        return Success;
    }

    const MessagePtr source = findMessage(forwardSource);
    if (!source) {
        endForwardWait(record->id);
        setMessageDeliveryStatus(record, CoreApi::kDeliveryError);
        leaveForwardWithoutSource(record);
        return SourceMessageGone;
    }
    forwardImageWhenReady(record, source, false);
    return Success;
}

void UserMessagesModel::forwardImageWhenReady(const MessagePtr& record, const MessagePtr& source, bool retried)
{
    switch (checkImageResizesDownloaded(source)) {
    case 0:
        completeForward(record, source, retried);
        return;
    case 2:
        failForward(record, source);
        return;
    default:
        break;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    forwardsAwaitingSource.insert(record->id, connection);
    *connection = connect(
        this, &UserMessagesModel::resizeDownloadingResult, this,
        [this, connection, source, record, retried](qlonglong messageId, qint8, MessagesResult result) {
            if (messageId != source->id)
                return;
            const auto stopWaiting = [this, &connection, &record] {
                disconnect(*connection);
                if (forwardsAwaitingSource.value(record->id) == connection)
                    forwardsAwaitingSource.remove(record->id);
            };
            // Removed while it waited: nothing goes out for it any more.
            const MessagePtr held = findMessage(record->id);
            if (!held || held->content.fileMimeType.startsWith(CoreApi::ApiV2::kRemovedMessageType)) {
                stopWaiting();
                return;
            }
            // Failed or stopped: a check now would fetch again what was stopped.
            if (result != Success) {
                stopWaiting();
                failForward(record, source);
                return;
            }
            const int state = checkImageResizesDownloaded(source);
            if (state == 1)
                return;
            stopWaiting();
            if (state == 2)
                failForward(record, source);
            else
                completeForward(record, source, retried);
        },
        Qt::DirectConnection);
}

// The forward takes the source's files, linked into its own chat.
void UserMessagesModel::completeForward(const MessagePtr& record, const MessagePtr& from, bool retried)
{
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    MessageContentInfo image = from->content;
    if (!chats || !makeHardLinks(record->chatId, image)) {
        failForward(record, from);
        return;
    }
    // Its uploading state and its queued upload are one commit: a Retry's
    // failed state stored beside a queued upload would send it twice.
    messagesStorage->beginBatchTransaction();
    record->content.resizes = image.resizes;
    messagesStorage->setMessageResizes(record->id, image.resizes);
    // Its file is the link made here: until then it named the source's
    // file, or before the source's download the name its sender wrote.
    record->content.contentFileName = image.contentFileName;
    messagesStorage->setMessageContentFileName(record->id, image.contentFileName);
    if (cryptoContainer)
        cryptoContainer->setExtAttributes(image.contentFileName, QStringLiteral("messageID"),
                                          QString::number(record->id));
    if (retried) {
        messagesStorage->setMessageStatus(record->senderMessageId, record->senderHash, QDateTime::currentDateTimeUtc(),
                                          static_cast<qint8>(CoreApi::kDeliveryUploading));
        setMessageContentState(record, 0);
    }

    CoreApi::ApiV2::MessageMetaInfo meta;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    addressChatMessage(*chats, record->chatId, chats->getChatIdOnServer(record->chatId), record->senderHash, meta,
                       destination);
    meta.mimeType = record->content.fileMimeType;
    meta.inlineData = record->content.thumbnail;
    meta.attributeFlags = static_cast<qint64>(record->attributes);
    meta.senderMessageId = record->senderMessageId;
    const FileDescriptor descriptor = buildFileDescriptor(image);
    meta.contentFileName = image.originalFileName.toUtf8();
    meta.text = buildMessageBody(record->text, record->replyMessageSenderHash, record->replyMessageId,
                                 record->textEntities, descriptor.descriptor, nullptr);
    messageApi->requestSendImageMessage(meta, destination, descriptor.resizePaths, image.originalFileName,
                                        descriptor.totalSize);
    messagesStorage->endBatchTransaction();
}

bool UserMessagesModel::endForwardWait(qint64 messageId)
{
    const std::shared_ptr<QMetaObject::Connection> wait = forwardsAwaitingSource.take(messageId);
    if (!wait)
        return false;
    disconnect(*wait);
    return true;
}

void UserMessagesModel::failForward(const MessagePtr& record, const MessagePtr& source)
{
    endForwardWait(record->id);
    setMessageDeliveryStatus(record, CoreApi::kDeliveryError);
    // The source the caller holds is here; one looked for is gone only when
    // it was not found where it must be. Else its Retry looks again.
    if (source || findForwardSource(*record) || !canTellForwardSourceGone(*record))
        setMessageContentState(record, CoreApi::kContentUploadable);
    else
        leaveForwardWithoutSource(record);
}

void UserMessagesModel::leaveForwardWithoutSource(const MessagePtr& record)
{
    // Nothing to send it from: its Retry says so instead of doing nothing.
    // The setter tells no one of "no content"; the screen is told here.
    setMessageContentState(record, CoreApi::kContentNone);
    messagesStorage->afterCommit([this, chatId = record->chatId, id = record->id] {
        emit callbackMessageContentStateChanged(chatId, id);
    });
}

bool UserMessagesModel::isUnlinkedForward(const _Message& message)
{
    if (!(message.attributes & 1) || message.content.resizes.isEmpty())
        return false;
    const QString ownResizes = QStringLiteral("/.chats/%1/.resizes/").arg(message.chatId);
    for (const MessageResizeInfo& resize : message.content.resizes) {
        if (!resize.path.startsWith(ownResizes))
            return true;
    }
    return false;
}

namespace {

bool forwardHasAddresses(const _Message& forward)
{
    for (const MessageResizeInfo& resize : forward.content.resizes) {
        if (!resize.downloadUrl.isEmpty())
            return true;
    }
    return false;
}

}  // namespace

bool UserMessagesModel::canTellForwardSourceGone(const _Message& forward)
{
    // A received source is known by its addresses; an own one by the
    // message its file names, so it is gone with its file.
    return forwardHasAddresses(forward) || !cryptoContainer
        || !cryptoContainer->fileExist(forward.content.contentFileName);
}

MessagePtr UserMessagesModel::findForwardSource(const _Message& forward)
{
    // Its source holds every address it was forwarded with: the sender of
    // another picture may have named one of them too.
    const auto addresses = [](const MessageContentInfo& content) {
        QList<QByteArray> urls;
        for (const MessageResizeInfo& resize : content.resizes)
            urls << resize.downloadUrl;
        return urls;
    };
    if (forwardHasAddresses(forward)) {
        for (const MessageResizeInfo& resize : forward.content.resizes) {
            if (resize.downloadUrl.isEmpty())
                continue;
            for (const qint64 id : messagesStorage->getMessageIdsByResizeUrl(resize.downloadUrl, forward.id)) {
                const MessagePtr candidate = findMessage(id);
                if (candidate && candidate->content.fileMimeType == forward.content.fileMimeType
                    && addresses(candidate->content) == addresses(forward.content))
                    return candidate;
            }
            break;
        }
        return nullptr;
    }
    // One's own picture has no addresses: until linked, the forward holds
    // the source's own file, and that file names its message (or, once
    // linked by an earlier forward, that forward: the same bytes). Only
    // one's own message, whose files this client wrote.
    if (!cryptoContainer)
        return nullptr;
    const CoreApi::FileStringResult owner =
        cryptoContainer->getExtAttributes(forward.content.contentFileName, QStringLiteral("messageID"));
    bool numeric = false;
    const qint64 ownerId = owner.value.toLongLong(&numeric);
    if (owner.status != 0 || !numeric || ownerId == forward.id)
        return nullptr;
    const MessagePtr candidate = findMessage(ownerId);
    if (candidate && candidate->senderHash == contactsModel->getMyHash()
        && candidate->content.fileMimeType == forward.content.fileMimeType
        && candidate->content.resizes.size() == forward.content.resizes.size())
        return candidate;
    return nullptr;
}

void UserMessagesModel::retryForward(const MessagePtr& message)
{
    if (forwardsAwaitingSource.contains(message->id))
        return;
    const MessagePtr source = findForwardSource(*message);
    if (!source) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "startContentUploading, the forwarded image's source is gone, messageId=" << message->id;
        leaveForwardWithoutSource(message);
        return;
    }
    // Shown on its way; stored failed until its upload is queued, so that a
    // stop during the wait leaves its Retry.
    message->deliveryStatus = CoreApi::kDeliveryUploading;
    message->contentState = 0;
    announceDeliveryStatus(*message);
    emit callbackMessageContentStateChanged(message->chatId, message->id);
    forwardImageWhenReady(message, source, true);
}

bool UserMessagesModel::settleLeftSending(const MessagePtr& message)
{
    // Only the API's restored and live queues answer for it: before its
    // start or after its end they hold nothing. Asked on this thread, which
    // the API shares.
    if (message->type != 1 || message->senderHash != contactsModel->getMyHash()
        || unstoredMessages.contains(message->id) || forwardsAwaitingSource.contains(message->id)
        || !messageApi->isInitialized() || messageApi->isUploadQueued(message->senderMessageId))
        return false;
    // A file uploading, or a forward's wait (stored without a delivery
    // status) cut by a stop of the client. A text's row and its queued post
    // have long been one commit.
    if (!CoreApi::ApiV2::isFileMessageType(message->content.fileMimeType)
        || (message->deliveryStatus != CoreApi::kDeliveryUploading && message->contentState != 0))
        return false;
    qCWarning(lcUserMessagesModel).noquote()
        << objectName() << "an own file left sending with nothing to send it, shown failed, id:" << message->id;
    if (isUnlinkedForward(*message)) {
        failForward(message);
        return true;
    }
    // As its failed upload would be.
    onErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType::Upload,
                    qulonglong(message->senderMessageId),
                    CoreApi::ApiV2::MessageSendReceiverApiInterface::Result::NotFound, {});
    return true;
}

int UserMessagesModel::sendChatImageMessageV3(qint64 chatId, const QString& text, const QString& fileName,
                                              const QList<CoreApi::ResizeInfoForSend>& resizes, qint64 forwardSource,
                                              qint64 replyToMessageId)
{
    if (resizes.isEmpty() || !cryptoContainer)
        return ImageMissing;
    MessageContentInfo description;
    description.fileMimeType = "com.zorvek.imagemessage";
    QByteArray thumbnail;
    qint64 lastSize = 0;
    for (int i = 0; i < resizes.size(); ++i) {
        const CoreApi::ResizeInfoForSend& planned = resizes.at(i);
        bool opened = false;
        const QByteArray bytes = userMessagesReadContainerFile(*cryptoContainer, planned.path, &opened);
        if (!opened) {
            qCDebug(lcUserMessagesModel).noquote() << objectName() << "sendChatImageMessage, file not found:"
                                                   << planned.path;
            return ImageMissing;
        }
        const CoreApi::FileInt64Result size = cryptoContainer->getFileSize(planned.path);
        MessageResizeInfo resize;
        resize.width = planned.width;
        resize.height = planned.height;
        resize.format = planned.noAlpha;
        resize.path = planned.path;
        resize.state = 2;
        resize.downloadSize = size.status == 0 ? size.value : bytes.size();
        resize.downloadedSize = resize.downloadSize;
        description.resizes.append(resize);
        if (i == 0)
            thumbnail = bytes;
        lastSize = resize.downloadSize;
    }

    // The full-size copy shows as the chat's file under the picked name.
    const QString dir = QStringLiteral("/.chats/") + QString::number(chatId);
    userMessagesEnsureDirectory(*cryptoContainer, dir);
    QString path = dir + QLatin1Char('/') + CoreApi::safeSenderFileName(fileName);
    while (cryptoContainer->fileExist(path))
        path = CoreApi::makeNextNumberedFileName(path);
    if (!cryptoContainer->makeHardLink(resizes.last().path, path))
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "sendChatImageMessage, failed to link:" << path;

    description.thumbnail = thumbnail;
    description.contentFileName = path;
    description.originalFileName = fileName;
    description.contentFileSize = lastSize;
    return sendChatMessageWithFile(chatId, text, description, forwardSource, replyToMessageId);
}

int UserMessagesModel::setMessagePreviewFullImage(qint64 messageId, const QByteArray& image)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    if (!message->preview)
        return WrongKind;
    if (image.size() > kMaxPreviewFullImageBytes) {
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "setMessagePreviewFullImage, image too large:"
                                                 << image.size() << "messageId=" << messageId;
        return Failed;
    }
    // The record may share the array with a forwarded copy: both show the image.
    if (message->previewFullImage)
        *message->previewFullImage = image;
    else
        message->previewFullImage = std::make_shared<QByteArray>(image);
    // A lost write would bring the download back on the next start; say so.
    if (!messagesStorage->setMessagePreviewFullImage(messageId, image)) {
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "setMessagePreviewFullImage failed, messageId=" << messageId;
        return Failed;
    }
    return Success;
}
