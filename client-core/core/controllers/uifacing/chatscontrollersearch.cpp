/*
 * Runs message searches and passes content transfers on to the messages model. A search checks the
 * chat, collects the matching ids in a local list and finishes in searchAnswer, which builds the
 * one shape of answer the delegate gets. Searching by text and by kind differ only in the model
 * call that fills the list. The transfer methods keep no state here, and of them only
 * startResizeDownloading turns the model's answer into a result for the caller.
 */
#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/uifacing/messagetypemapping.h"
#include "core/models/chatsmodelinterface.h"

#include <QLoggingCategory>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

// --- message search -----------------------------------------------------------------

void ChatsController::requestSearchChatMessages(qlonglong chatId, QString searchText, qlonglong fromMsgId,
                                                qlonglong limit, SearchChatMessagesDelegate delegate)
{
    if (!chatsModel->containsChat(chatId)) {
        searchAnswer(chatId, fromMsgId, limit, delegate, false, {});
        return;
    }
    QList<qint64> ids;
    userMessagesModel->requestSearchChatMessages(chatId, searchText, fromMsgId, limit, ids);
    searchAnswer(chatId, fromMsgId, limit, delegate, true, ids);
}

void ChatsController::requestSearchChatMessagesV2(qlonglong chatId, const SearchFilter& filter, qlonglong fromMsgId,
                                                  qlonglong limit, SearchChatMessagesDelegate delegate)
{
    // Text wins over the kind: with both set, filter.mimeType is ignored. The text search makes
    // the chat check and the answer itself, so returning here keeps the delegate from being called
    // twice.
    if (!filter.text.isEmpty()) {
        requestSearchChatMessages(chatId, filter.text, fromMsgId, limit, delegate);
        return;
    }
    if (!chatsModel->containsChat(chatId)) {
        searchAnswer(chatId, fromMsgId, limit, delegate, false, {});
        return;
    }
    QList<qint64> ids;
    const QByteArray typeIdentifier = MessageTypeMapping::typeIdentifierOf(filter.mimeType);
    // Kinds without an identifier of their own (files, other own kinds) find nothing.
    if (!typeIdentifier.isEmpty())
        userMessagesModel->getChatMessageIdsByMimeType(chatId, typeIdentifier, fromMsgId, limit, &ids);
    searchAnswer(chatId, fromMsgId, limit, delegate, true, ids);
}

// Echoes the chat, start message and limit so the caller can match the answer to its request.
// Three ids found give Ok, 3 and the ids; a search without hits gives Ok and 0; an unknown chat
// gives InvalidId, 0 and an empty list.
void ChatsController::searchAnswer(qint64 chatId, qint64 fromMsgId, qint64 limit,
                                   const SearchChatMessagesDelegate& delegate, bool searched, const QList<qint64>& ids)
{
    IntResult result;
    result.code = searched ? APIResult::Ok : APIResult::InvalidId;
    result.value = searched ? ids.size() : 0;
    // The parameter is const, so callAndRelease runs on a copy.
    SearchChatMessagesDelegate answer = delegate;
    answer.callAndRelease(result, chatId, fromMsgId, limit, searched ? ids : QList<qint64>());
}

// --- content transfers ----------------------------------------------------------------

void ChatsController::setRetryGetMessagesOnNetworkError(bool value)
{
    userMessagesModel->setRetryGetMessagesEnabled(value);
}

void ChatsController::startContentUploading(qlonglong messageId)
{
    userMessagesModel->startContentUploading(messageId);
}

void ChatsController::stopContentUploading(qlonglong messageId)
{
    userMessagesModel->stopContentUploading(messageId);
}

void ChatsController::startContentDownloading(qlonglong messageId)
{
    qCDebug(lcChatsController).noquote() << objectName() << "startContentDownloading"
                                         << "current_thread:" << QThread::currentThreadId();
    // -1: the message's own content rather than one of its resizes.
    userMessagesModel->startContentDownloading(messageId, -1);
}

void ChatsController::stopContentDownloading(qlonglong messageId)
{
    qCDebug(lcChatsController).noquote() << objectName() << "stopContentDownloading";
    userMessagesModel->stopContentDownloading(messageId);
}

void ChatsController::stopResizeDownloading(qlonglong messageId)
{
    qCDebug(lcChatsController).noquote() << objectName() << "stopResizeDownloading";
    // The model stops whatever download of the message runs.
    userMessagesModel->stopContentDownloading(messageId);
}

StartResizeDownloadingResult ChatsController::startResizeDownloading(qlonglong messageId, qint8 resizeNumber)
{
    // Each named model code has a result of its own. Whatever else the model returns is reported
    // as refused, so a new model code lands there until it gets a case.
    switch (userMessagesModel->startResizeDownloading(messageId, resizeNumber)) {
    case UserMessagesModelInterface::Success:
        return StartResizeDownloadingOk;
    case UserMessagesModelInterface::NoSuchMessage:
        return StartResizeDownloadingInvalidId;
    case UserMessagesModelInterface::ResizeOutOfRange:
        return StartResizeDownloadingNoSuchResize;
    case UserMessagesModelInterface::WrongKind:
        return StartResizeDownloadingNotAnImage;
    default:
        return StartResizeDownloadingRefused;
    }
}

}  // namespace CoreApi
