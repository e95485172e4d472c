/*
 * Loosens a chat's draft from a message that has been removed. The overload for removal results
 * filters out the identifiers that were really removed and passes them to the one for plain
 * identifiers, which reads, changes and stores the draft.
 */
#include "core/controllers/uifacing/requestresulthandler.h"

#include "core/models/chatsmodelinterface.h"

namespace CoreApi {

bool RequestResultHandler::repairDraftAfterRemoval(ChatsModelInterface* chats, qint64 chatId,
                                                   const QList<qint64>& removedIds, const DraftStore& store)
{
    ChatDraftV2 draft;
    // Any result other than 0 means there is no draft to work on.
    if (!chats || chats->getChatDraftV2Struct(chatId, draft) != 0)
        return false;
    if (draft.messageId == 0 || !removedIds.contains(draft.messageId))
        return false;
    // Only the link goes: a draft with messageId 42 and removed identifiers 41 and 42 ends with
    // type and messageId 0.
    draft.type = 0;
    draft.messageId = 0;
    if (store)
        store(chatId, draft);
    // Tells that the draft was changed, whatever store returned and even without a store.
    return true;
}

bool RequestResultHandler::repairDraftAfterRemoval(ChatsModelInterface* chats, qint64 chatId,
                                                   const QList<MessageRemoveResultStruct>& results,
                                                   const DraftStore& store)
{
    QList<qint64> removed;
    for (const MessageRemoveResultStruct& result : results) {
        if (result.result == 0)
            removed.append(result.messageId);
    }
    return repairDraftAfterRemoval(chats, chatId, removed, store);
}

}  // namespace CoreApi
