#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/chatsmodelinterface.h"

namespace CoreApi {

namespace {

constexpr int kChatsDeliverySendingListCallSite = 2177;

}  // namespace

void ChatsController::requestChatSendingMessagesV2(qlonglong chatId, ChatSendingMessagesResultDelegate delegate)
{
    if (!chatsModel->containsChat(chatId)) {
        IntResult unknown;
        unknown.code = APIResult::InvalidId;
        delegate.callAndRelease(unknown, chatId, {});
        return;
    }
    // Made once for the controller's life and kept over deinitialisation; the
    // controller's own relay of the signal was connected earlier and runs first.
    callOnce(kChatsDeliverySendingListCallSite, [this] {
        auto* proxy = sendingMessagesProxy;
        connect(
            userMessagesModel.get(), &UserMessagesModelInterface::callbackChatSendingMessagesResult, proxy,
            [this, proxy](qlonglong answeredChatId, const QList<qint64>& ids) {
                // Another chat's list must not reach a caller waiting for this one.
                if (answeredChatId != sendingMessagesProxyChatId)
                    return;
                IntResult result;
                result.code = APIResult::Ok;
                result.value = ids.size();
                proxy->onResult(result, answeredChatId, ids);
            },
            Qt::DirectConnection);
    });
    sendingMessagesProxyChatId = chatId;
    sendingMessagesProxy->store(delegate);
    userMessagesModel->requestChatSendingMessages(chatId);
}

}  // namespace CoreApi
