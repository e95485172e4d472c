#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/callmodelinterface.h"
#include "core/models/chatsmodelinterface.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

// Most message ids one removal takes.
constexpr int kChatsRemovalMaxIds = 100;
const char kChatsRemovalMissedCallType[] = "com.zorvek.service.missedcall";

}  // namespace

void ChatsController::removeChatMessages(qlonglong chatId, QList<qint64> ids, RemoveChatMessagesResultDelegate delegate)
{
    if (ids.size() > kChatsRemovalMaxIds) {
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
    auto hook = std::make_shared<QMetaObject::Connection>();
    *hook = connect(
        userMessagesModel.get(), &UserMessagesModelInterface::markMessagesRemovedResult, this,
        [this, chatId, hook, delegate](qlonglong removedChatId,
                                       const QList<MessageRemoveResultStruct>& results) mutable {
            if (removedChatId != chatId)
                return;
            disconnect(*hook);
            repairDraftAfterRemoval(chatId, results);
            delegate.callAndRelease(RemoveChatMessagesOk, results);
        },
        Qt::DirectConnection);
    userMessagesModel->markMessagesRemoved(chatId, ids);
    // Left unanswered, the hook would take the answer of a later removal.
    disconnect(*hook);
}

void ChatsController::deleteMissedCallRecordOf(qint64 chatId, qint64 messageId)
{
    // The model also holds messages of other chats; their calls stay in the history.
    qint64 messageChatId = 0;
    if (userMessagesModel->getMessageChatId(messageId, messageChatId) != 0 || messageChatId != chatId)
        return;
    const ByteArrayResult type = getMessageMimeType(messageId);
    if (type.code != APIResult::Ok || type.value != kChatsRemovalMissedCallType)
        return;
    QString text;
    if (userMessagesModel->getMessageText(messageId, text) != 0)
        return;
    const QString callId = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("id")).toString();
    if (callId.isEmpty())
        return;
    const utility::optional<CallRecordEntity> record = callModel->getCallRecordByCallId(callId);
    if (record)
        callModel->deleteCallHistoryRecord(record->id);
}

// A reply or edit draft on a removed message keeps its text as a plain draft.
void ChatsController::repairDraftAfterRemoval(qint64 chatId, const QList<MessageRemoveResultStruct>& results)
{
    ChatDraftV2 draft;
    if (chatsModel->getChatDraftV2Struct(chatId, draft) != 0 || draft.messageId == 0)
        return;
    for (const MessageRemoveResultStruct& removal : results) {
        if (removal.messageId != draft.messageId || removal.result != 0)
            continue;
        draft.type = ChatDraftPlain;
        draft.messageId = 0;
        chatsModel->updateChatDraftV2Struct(chatId, draft);
        return;
    }
}

}  // namespace CoreApi
