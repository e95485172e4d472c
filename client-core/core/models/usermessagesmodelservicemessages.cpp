/*
 * Catches up on service messages the device has not read. Server chat ids are turned into one
 * query for each chat known here, running from the chat's stored read position to its first
 * service message id, and the queries go out in a single request. The answer is walked in the
 * order received, and each message goes to the service message helper, which applies it and moves
 * the read position that the next query starts from.
 */
#include "core/models/usermessagesmodel.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"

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
        // Zero means that no local chat carries this server id. There is no read position to ask
        // from, so the chat is left out and the rest still go.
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
        // Null entries are skipped. Fetched messages are handled with announce false, while other
        // callers of handleServiceMessage choose for themselves.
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
