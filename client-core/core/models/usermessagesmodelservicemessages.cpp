#include "core/models/usermessagesmodel.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"

namespace {

constexpr char kServiceMessagesRemovedHiddenType[] = "com.zorvek.removedmessagehidden";
constexpr char kServiceMessagesSingleChatCreatedPrefix[] = "com.zorvek.service.singlechat.created";

}  // namespace

// --- fetching ------------------------------------------------------------------------

void UserMessagesModel::onCallbackChatsWithUnreadServiceMessageForDeviceResult(
    CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result, QList<qint64> chatIds)
{
    if (result != CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult::Success)
        return;
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    if (!info)
        return;
    CoreApi::ApiV2::ServiceMessagesQueryList items;
    for (const qint64 idOnServer : qAsConst(chatIds)) {
        qCDebug(lcUserMessagesModel).noquote()
            << objectName() << "onCallbackChatsWithUnreadServiceMessageForDeviceResult" << "processing chat:"
            << idOnServer;
        const qint64 chatId = info->getGroupChatId(idOnServer);
        if (chatId == 0) {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "onCallbackChatsWithUnreadServiceMessageForDeviceResult" << "chat:" << idOnServer
                << "not found localy";
            continue;
        }
        CoreApi::ApiV2::ServiceMessagesQuery item;
        item.chatId = idOnServer;
        item.lastReadServiceMessageId = info->getChatLastServiceMessageId(chatId);
        item.lastServiceMessageId = info->getChatFirstMessages(chatId).firstServiceMessage;
        items.append(item);
    }
    if (!items.isEmpty())
        messageApi->requestGetServiceMessages(items);
}

void UserMessagesModel::onGetServiceMessagesResult(
    CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
    QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "onGetServiceMessagesResult" << "result: " << static_cast<int>(result)
                                           << "size: " << messages.size();
    for (const std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>& message : qAsConst(messages)) {
        if (message)
            handleServiceMessage(*message, false);
    }
}

void UserMessagesModel::handleServiceMessage(const CoreApi::ApiV2::DownloadedMessage& message, bool announce)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << message.attributes.mimeType
                                           << message.serviceMessageId;
    bool handled = false;
    serviceMessageHelper->processServiceMessage(message, &handled, true, announce, true);
}

// --- local removal -----------------------------------------------------------------------

void UserMessagesModel::removeMessagesLocally(qint64 chatId, const QList<qint64>& ids, bool hideReceived)
{
    int removedUnread = 0;
    QList<qint64> deleted;
    QHash<SenderKey, bool> removedKeys;
    bool lastRemoved = false;
    for (const qint64 id : ids) {
        const MessagePtr message = findMessage(id);
        if (!message)
            continue;
        if (message->type == 0 && message->deliveryStatus == 1)
            ++removedUnread;
        if (!hideReceived || message->type != 0) {
            if (!messagesStorage->deleteMessage(message->senderMessageId, message->senderHash))
                continue;
            stopFilesTransfer(id);
        } else {
            if (!messagesStorage->setMessageMimeType(id, QLatin1String(kServiceMessagesRemovedHiddenType)))
                continue;
            message->content.fileMimeType = kServiceMessagesRemovedHiddenType;
        }
        deleted.append(id);
        removedKeys.insert(SenderKey(message->senderHash, message->senderMessageId), true);
        if (!lastRemoved && chatIdByLastMessageId.contains(id)) {
            forgetLastMessage(chatIdByLastMessageId.value(id));
            lastRemoved = true;
        }
    }
    if (lastRemoved) {
        QList<MessagePtr> newest;
        if (messagesStorage->getChatMessagesPage(chatId, 0, 1, newest) && !newest.isEmpty()
            && !newest.first()->content.fileMimeType.startsWith(kServiceMessagesSingleChatCreatedPrefix))
            cacheMessage(newest.first());
        qint64 lastId = 0;
        if (!getChatLastMessageId(chatId, lastId))
            lastId = 0;
        emit callbackLastMessageChanged(chatId, lastId);
    }
    clearRepliesToRemovedMessages(removedKeys);
    emit callbackMessagesDeleted(chatId, deleted, removedUnread);
}
