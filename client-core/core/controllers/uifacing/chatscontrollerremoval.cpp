#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/uifacing/requestresulthandler.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatsmodelinterface.h"

#include <QLoggingCategory>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

void ChatsController::removeChatMessages(qlonglong chatId, QList<qint64> ids, RemoveChatMessagesResultDelegate delegate)
{
    if (ids.size() > getRemoveChatMessagesMax()) {
        delegate.callAndRelease(RemoveChatMessagesTooManyIds, {});
        return;
    }
    if (!chatsModel->containsChat(chatId)) {
        qCWarning(lcChatsController).noquote() << objectName() << "removeChatMessages unexist chat, chatId=" << chatId;
        delegate.callAndRelease(RemoveChatMessagesUnknownChat, {});
        return;
    }
    // A removed missed call leaves the call list too.
    for (const qint64 messageId : qAsConst(ids))
        deleteMissedCallRecordOf(chatId, messageId);

    // Hooked before the call: the model answers inside it.
    const QMetaObject::Connection hook = RequestResultHandler::attach(
        userMessagesModel.get(), &UserMessagesModelInterface::markMessagesRemovedResult,
        [chatId](qlonglong removedChatId, const QList<MessageRemoveResultStruct>&) { return removedChatId == chatId; },
        [this, chatId, delegate](qlonglong, const QList<MessageRemoveResultStruct>& results) mutable {
            RequestResultHandler::repairDraftAfterRemoval(
                chatsModel.get(), chatId, results,
                [this](qint64 id, const ChatDraftV2& draft) { return updateChatDraftV2Struct(id, draft); });
            delegate.callAndRelease(RemoveChatMessagesOk, results);
        });
    userMessagesModel->markMessagesRemoved(chatId, ids);
    // Left unanswered, the hook would take the answer of a later removal.
    QObject::disconnect(hook);
}

void ChatsController::deleteMissedCallRecordOf(qint64 chatId, qint64 messageId)
{
    // The model also holds messages of other chats; their calls stay in the history.
    qint64 messageChatId = 0;
    if (userMessagesModel->getMessageChatId(messageId, messageChatId) != 0 || messageChatId != chatId)
        return;
    const utility::optional<CallRecordEntity> record = missedCallRecordOf(messageId);
    if (record)
        callModel->deleteCallHistoryRecord(record->id);
}

}  // namespace CoreApi
