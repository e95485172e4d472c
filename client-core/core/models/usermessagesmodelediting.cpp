#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/models/messagebody.h"
#include "core/models/usermessagesmodelvalues.h"
#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

#include <QDataStream>
#include <QFileInfo>

namespace {

constexpr qint8 kUserMessagesDescriptorVersion = 1;

bool isTextKind(const QByteArray& type)
{
    return type.isEmpty() || type == CoreApi::ApiV2::kTextMessageType
           || type == CoreApi::ApiV2::kTextMessageWithPreviewType;
}

// What an author's edit may make of his message: a text gains or loses its
// preview, any message may be removed, and otherwise it stays what it was.
// A text turned into a notice of the service or into a file is no edit a
// client makes.
bool editKeepsKind(const QByteArray& stored, const QByteArray& edited)
{
    return edited == stored || edited == CoreApi::ApiV2::kRemovedMessageType
           || (isTextKind(stored) && isTextKind(edited));
}

}  // namespace

QByteArray UserMessagesModel::buildMessageBody(const QString& text, const QByteArray& replySenderHash,
                                               qint64 replyMessageId, const QByteArray& textEntities,
                                               const QByteArray& fileDescriptor, QList<QByteArray>* mentionHashes)
{
    return CoreApi::writeMessageBody(
        text, replySenderHash, replyMessageId, textEntities, fileDescriptor,
        [this](qint64 contactId) { return contactsModel->getHashByContactId(contactId); }, mentionHashes);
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

// --- editing -------------------------------------------------------------------------

int UserMessagesModel::editMessage(qint64 messageId, const QString& text, const QByteArray& textEntities)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    // Only the account's own messages: an edit goes out under the own hash,
    // so one of another sender would name an unrelated message there.
    if ((message->attributes & 1) != 0 || (message->type != 1 && message->type != 2))
        return Failed;
    return editMessageRecord(message, text, textEntities, QString::fromUtf8(message->content.fileMimeType)) ? Success
                                                                                                           : Failed;
}

bool UserMessagesModel::editMessageRecord(const MessagePtr& message, const QString& text,
                                          const QByteArray& textEntities, const QString& type)
{
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!message || !chats)
        return false;
    const QDateTime editTime = QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    const bool ownTransaction = messagesStorage->transaction();

    QByteArray entities = textEntities;
    if (entities.isEmpty()) {
        // As for a new text: one without entities carries none.
        const QList<CoreApi::TextEntity> detected = CoreApi::detectTextEntities(text);
        if (!detected.isEmpty())
            entities = CoreApi::TextEntity::listToJson(detected);
    }
    const QString sentType = type.isEmpty() ? QString::fromLatin1(CoreApi::ApiV2::kTextMessageType) : type;
    const bool removal = sentType == QLatin1String(CoreApi::ApiV2::kRemovedMessageType);
    // A removal is a removed message for the others and hidden here.
    const QString storedType = removal ? QString::fromLatin1(CoreApi::ApiV2::kRemovedMessageHiddenType) : sentType;

    if (!storeEdit(*message, text, entities, editTime, storedType)) {
        if (ownTransaction)
            messagesStorage->commit();
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "editMessage, storing the edit failed, messageId="
                                                 << message->id;
        return false;
    }

    message->text = text;
    message->textEntities = entities;
    message->edited = true;
    message->editedDateTime = editTime;
    message->content.fileMimeType = storedType.toUtf8();

    // The service names the edited message by its server id: until the post's
    // answer has given it one the edit is kept here, and it goes out with the
    // answer (onUploadingComplete).
    if (message->serverMessageId > 0) {
        sendEdit(*chats, *message, sentType);
        // It carries the newest text: one turned away before is no longer due.
        setEditAccepted(message, true);
    } else
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "editMessage, the edit waits for the server id,"
                                               << "messageId=" << message->id;

    if (!removal) {
        emit callbackMessageEdited(message->chatId, message->id);
        announceNewText(*message);
    }
    if (ownTransaction)
        messagesStorage->commit();
    return true;
}

void UserMessagesModel::sendEdit(ChatInfoInterface& chats, const _Message& message, const QString& type,
                                 bool undoneHere)
{
    CoreApi::ApiV2::MessageMetaInfo meta;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    addressChatMessage(chats, message.chatId, chats.getChatIdOnServer(message.chatId), contactsModel->getMyHash(),
                       meta, destination);
    meta.mimeType = type.toUtf8();
    chooseTextEncryption(chats, message.chatId, meta);
    meta.text = buildMessageBody(message.text, message.replyMessageSenderHash, message.replyMessageId,
                                 message.textEntities, {}, &destination.mentionList);
    meta.senderMessageId = message.senderMessageId;
    meta.editMessageId = message.serverMessageId;
    meta.undoneByCaller = undoneHere;
    messageApi->requestSendTextMessage(meta, destination, false);
}

void UserMessagesModel::sendEditHeldForServerId(const MessagePtr& message, bool again)
{
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    const QByteArray& stored = message->content.fileMimeType;
    const bool removal = stored == CoreApi::ApiV2::kRemovedMessageHiddenType;
    // The edit's queued request and a removal's deleted row are one commit:
    // the answer's, or a commit of their own when sent again.
    messagesStorage->beginBatchTransaction();
    if (chats && message->serverMessageId > 0) {
        qCDebug(lcUserMessagesModel).noquote() << objectName()
                                               << (again ? "sending again the edit made before the answer, messageId="
                                                         : "sending the edit made before the answer, messageId=")
                                               << message->id;
        // The service keeps the post whatever the answer's commit does:
        // rolled back, that commit only takes the edit's request along, which
        // goes once more then. Reported failed instead, the message would
        // show failed, and its Retry would post the text again, never the
        // edit. A second rollback is reported as any failed edit is.
        sendEdit(*chats, *message, editTypeOf(*message), !again);
        setEditAccepted(message, true);
        if (!again)
            sendEditAgainAfterRollback(*message);
    }
    // A removal made before the answer has gone with it: the hidden row that
    // held it goes too.
    if (removal && messagesStorage->deleteMessage(message->senderMessageId, message->senderHash))
        stopFilesTransfer(message->id);
    messagesStorage->endBatchTransaction();
}

void UserMessagesModel::sendEditAgainAfterRollback(const _Message& message)
{
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), sender = message.senderHash,
                                  senderMessageId = message.senderMessageId] {
        if (!model)
            return;
        // Until it has gone again it is an edit the service does not have: a
        // stop before then leaves it failed with its Retry, not lost.
        const MessagePtr held = model->findMessageBySender(sender, senderMessageId);
        if (held && held->content.fileMimeType != CoreApi::ApiV2::kRemovedMessageHiddenType)
            model->setEditAccepted(held, false);
        // Queued: the rollback's other undos (the API drops the edit's
        // upload, the server id is stored again) come first.
        QMetaObject::invokeMethod(
            model,
            [model, sender, senderMessageId] {
                if (!model)
                    return;
                // Deleted meanwhile, it has nothing left to edit; edited
                // meanwhile, that edit carries the newest text.
                if (model->messageApi->isUploadQueued(senderMessageId))
                    return;
                if (const MessagePtr current = model->findMessageBySender(sender, senderMessageId))
                    model->sendEditHeldForServerId(current, true);
            },
            Qt::QueuedConnection);
    });
}

QString UserMessagesModel::editTypeOf(const _Message& message)
{
    const QByteArray& stored = message.content.fileMimeType;
    // Hidden here, a removal is a removed message for the others.
    if (stored == CoreApi::ApiV2::kRemovedMessageHiddenType)
        return QString::fromLatin1(CoreApi::ApiV2::kRemovedMessageType);
    return stored.isEmpty() ? QString::fromLatin1(CoreApi::ApiV2::kTextMessageType) : QString::fromUtf8(stored);
}

bool UserMessagesModel::editNotAccepted(const _Message& message)
{
    return canMarkEdit(message) && message.contentState == CoreApi::kContentUploadable;
}

bool UserMessagesModel::canMarkEdit(const _Message& message)
{
    // An own text the service has: its content state is otherwise always
    // "none", free to hold the mark.
    return (message.type == 1 || message.type == 2) && message.serverMessageId > 0
           && !CoreApi::ApiV2::isFileMessageType(message.content.fileMimeType);
}

void UserMessagesModel::setEditAccepted(const MessagePtr& message, bool accepted)
{
    if (!canMarkEdit(*message) || editNotAccepted(*message) == !accepted)
        return;
    const int state = accepted ? CoreApi::kContentNone : CoreApi::kContentUploadable;
    if (!messagesStorage->replaceMessageContentState(message->senderMessageId, message->senderHash,
                                                     QDateTime::currentDateTimeUtc(), static_cast<qint8>(state)))
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "an edit's state was not stored, accepted:" << accepted << "messageId=" << message->id;
    message->contentState = state;
    announceDeliveryStatus(*message);
}

int UserMessagesModel::shownDeliveryStatus(const _Message& message)
{
    return editNotAccepted(message) ? CoreApi::kDeliveryError : message.deliveryStatus;
}

bool UserMessagesModel::resendEdit(const MessagePtr& message)
{
    // Stored so by an earlier version, the whole message reads failed.
    const bool failedWhole = message->deliveryStatus == CoreApi::kDeliveryError;
    if (!editNotAccepted(*message) && !failedWhole)
        return false;
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!chats)
        return false;
    // The edit's queued request and its state are one commit; rolled back,
    // the API reports the edit failed again.
    messagesStorage->beginBatchTransaction();
    if (failedWhole)
        setMessageDeliveryStatus(message, CoreApi::kDeliveryUploading);
    setEditAccepted(message, true);
    sendEdit(*chats, *message, editTypeOf(*message));
    messagesStorage->endBatchTransaction();
    return true;
}

bool UserMessagesModel::storeEdit(const _Message& message, const QString& text, const QByteArray& textEntities,
                                  const QDateTime& changed, const QString& type)
{
    // One write group rather than a rollback: a half-applied edit would show
    // another text than the chat got, and an edit can run inside a pack's
    // batch, whose rollback would take the pack's other messages with it.
    return messagesStorage->beginWrite()
        && messagesStorage->endWrite(
               messagesStorage->updateMessageText(message.id, text, textEntities, message.mentioned)
               && messagesStorage->replaceMessageStatus(message.senderMessageId, message.senderHash, changed, true)
               && messagesStorage->setMessageMimeType(message.id, type));
}

void UserMessagesModel::notifyReplies(qint64 chatId, qint64 messageId)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return;
    QList<qint64> replies;
    messagesStorage->getReplyIds(message->senderMessageId, &replies);
    for (const qint64 reply : qAsConst(replies))
        emit callbackMessageReplyContentChanged(chatId, reply);
}

void UserMessagesModel::announceNewText(const _Message& message)
{
    const auto last = lastMessageInfoByChat.constFind(message.chatId);
    if (last != lastMessageInfoByChat.constEnd() && last->messageId == message.id)
        emit callbackLastMessageChanged(message.chatId, message.id);
    notifyReplies(message.chatId, message.id);
}

void UserMessagesModel::onChatMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> edited)
{
    if (!edited)
        return;
    const MessagePtr message = findMessageBySender(edited->senderId, edited->senderMessageId);
    if (!message) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "Received chat message edit event, message not found, senderMessageId="
            << edited->senderMessageId;
        return;
    }
    // Hidden by the user: it stays as it is.
    if (message->content.fileMimeType == CoreApi::ApiV2::kRemovedMessageHiddenType)
        return;

    // The service's 0 is no time, as for a received message.
    const bool timed = edited->changedAt.isValid() && edited->changedAt.toMSecsSinceEpoch() != 0;
    const QDateTime changed = timed ? edited->changedAt
                                  : QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    // Edits can arrive out of order (a failed fetch is queued again, a
    // restored one comes after a restart): an older one must not undo a newer
    // edit or a removal. An equal time is applied, as a preview may come with
    // the edit's own time.
    if (message->editedDateTime.isValid() && changed < message->editedDateTime) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "Received chat message edit event older than the last edit, dropped, senderMessageId="
            << edited->senderMessageId << "changed:" << changed.toMSecsSinceEpoch()
            << "last edit:" << message->editedDateTime.toMSecsSinceEpoch();
        return;
    }

    NewMessageInfo info;
    MessageContentInfo content;
    parseMessageBody(edited->attributes.text, edited->files, edited->attributes.mimeType, info, content);
    const QByteArray& given = edited->attributes.mimeType;
    const QByteArray type = given.isEmpty() ? QByteArray(CoreApi::ApiV2::kTextMessageType) : given;
    if (!editKeepsKind(message->content.fileMimeType, type)) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "Received chat message edit event of another kind, dropped, senderMessageId="
            << edited->senderMessageId << "type:" << type << "was:" << message->content.fileMimeType;
        return;
    }

    const bool ownTransaction = messagesStorage->transaction();
    if (!storeEdit(*message, info.text, info.textEntities, changed, QString::fromUtf8(type))) {
        if (ownTransaction)
            messagesStorage->commit();
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "Received chat message edit event, storing it failed, senderMessageId="
            << edited->senderMessageId;
        return;
    }

    message->text = info.text;
    message->textEntities = info.textEntities;
    message->edited = true;
    message->editedDateTime = changed;
    message->content.fileMimeType = type;
    // The account's own edit from another device: the service's text is the
    // newest, and an edit of this device it replaced is no longer due.
    setEditAccepted(message, true);
    // A preview that arrives later is no edit of the text.
    const bool hadPreview = message->preview != nullptr;
    // The row says so too, or the next start shows the message as edited.
    if (!edited->attributes.previewData.isEmpty() && processPreview(message, edited->attributes.previewData)
        && !hadPreview
        && messagesStorage->replaceMessageStatus(message->senderMessageId, message->senderHash, changed, false))
        message->edited = false;

    // Removed for everyone by its sender: its file goes too, as with a
    // deletion notice.
    if (type == CoreApi::ApiV2::kRemovedMessageType)
        removeContentFile(*message);
    if (type != CoreApi::ApiV2::kRemovedMessageType && message->edited)
        emit callbackMessageEdited(message->chatId, message->id);
    else
        emit callbackMessageChanged(message->chatId, message->id);
    announceNewText(*message);
    if (ownTransaction)
        messagesStorage->commit();
}

// --- forwarding ------------------------------------------------------------------------

int UserMessagesModel::forwardMessage(qint64 messageId, qint64 toChatId)
{
    QByteArray type;
    if (getMessageMimeType(messageId, type) != Success)
        return NoSuchMessage;
    const MessagePtr source = findMessage(messageId);
    if (!source)
        return NoSuchMessage;
    // Only a message of a file kind has a file here: any other keeps its
    // sender's file name as it came, which must not name a file to send.
    if (!source->content.contentFileName.isEmpty() && CoreApi::ApiV2::isFileMessageType(type))
        return sendChatMessageWithFile(toChatId, source->text, source->content, source->id, 0);
    OutgoingTextMessage message;
    message.text = source->text;
    message.textEntities = source->textEntities;
    message.type = QString::fromUtf8(type);
    message.attributes = 1;
    message.forwardSource = source;
    return sendTextMessage(toChatId, message, nullptr);
}
