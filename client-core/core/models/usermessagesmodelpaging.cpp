#include "core/models/usermessagesmodel.h"

namespace {

constexpr int kUserMessagesPagingAfterLimit = 0x7FFFFFFE;

}  // namespace

void UserMessagesModel::addPendingFirstUnreadRequest(qint64 opaque, ChatFirstUnreadMessageDelegateV2 delegate,
                                                     qint64 chatId)
{
    pendingFirstUnreadRequests.insert(opaque, PendingFirstUnreadRequest{std::move(delegate), chatId});
}

void UserMessagesModel::requestChatMessagesFromLastInternal(qint64 chatId, int position, int count, QList<qint64>& ids,
                                                            bool& hasMoreBefore)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromLastInternal"
                                           << "chatId:" << chatId << "position:" << position << "count:" << count;
    hasMoreBefore = false;
    QList<MessagePtr> messages;
    if (!messagesStorage->getChatMessagesPage(chatId, position, count + 1, messages))
        return;
    for (const MessagePtr& message : qAsConst(messages)) {
        cacheMessage(message);
        ids.append(message->id);
    }
    if (ids.size() == count + 1) {
        ids.removeFirst();
        hasMoreBefore = true;
    }
    if (ids.size() > 2) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromLastInternal"
                                               << ids.last() << ids.at(ids.size() - 2);
    }
}

void UserMessagesModel::requestChatMessagesFromMessageV3internal(qint64 chatId, qint64 messageId, int offset,
                                                                 int count, QList<qint64>& ids, int& anchorIndex,
                                                                 bool& hasMoreBefore, bool& hasMoreAfter)
{
    anchorIndex = -1;
    hasMoreBefore = false;
    hasMoreAfter = false;
    const MessagePtr anchor = findMessage(messageId);
    if (!anchor)
        return;
    // One message more on each side tells whether there are more.
    const int before = offset < 0 ? 1 - offset : 1;
    int after = offset < 0 ? offset + count : count;

    QList<MessagePtr> older;
    if (messagesStorage->getChatMessagesByDateTime(chatId, anchor->dateTime, before, older)) {
        for (const MessagePtr& message : qAsConst(older)) {
            cacheMessage(message);
            ids.append(message->id);
        }
    }
    if (!ids.isEmpty() && ids.size() >= before) {
        ids.removeFirst();
        hasMoreBefore = true;
    }
    if (offset <= 0 && offset + count > 0) {
        anchorIndex = ids.size();
        cacheMessage(anchor);
        ids.append(anchor->id);
        --after;
    }
    if (after >= 0 && after <= kUserMessagesPagingAfterLimit) {
        QList<MessagePtr> newer;
        if (messagesStorage->getChatMessagesByDateTime(chatId, anchor->dateTime, -(after + 1), newer)) {
            for (int i = 0; i < newer.size(); ++i) {
                cacheMessage(newer.at(i));
                if (i == after) {
                    hasMoreAfter = true;
                    break;
                }
                ids.append(newer.at(i)->id);
            }
        }
    }
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromMessageV3internal"
                                           << "messageId:" << messageId << "count:" << count
                                           << "messagesIds:" << ids.size() << ids;
}
