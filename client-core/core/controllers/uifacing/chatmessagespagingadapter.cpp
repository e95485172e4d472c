#include "core/controllers/uifacing/chatmessagespagingadapter.h"

#include "core/models/usermessagesmodelinterface.h"

#include <QLoggingCategory>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

QString chatMessagesPagingResultName(int result)
{
    static const char* const names[] = {"Ok",          "InvalidId",           "NetworkError", "ChatNotFoundOnServer",
                                        "CancelRequest", "ErrorResultFromCache", "UnknownError"};
    if (result >= 0 && result < int(sizeof(names) / sizeof(names[0])))
        return QString::fromLatin1(names[result]);
    return QStringLiteral("::CoreApi::GetChatMessagesResult(<Invalid>)");
}

}  // namespace

ChatMessagesPagingAdapter::ChatMessagesPagingAdapter(QObject* controller, UserMessagesModelInterface* messages,
                                                     qint64 chatId, const ChatMessagesResultDelegateV4& callerDelegate,
                                                     bool logged)
    : controller_(controller)
    , messages_(messages)
    , chatId_(chatId)
    , callerDelegate_(callerDelegate.asDirect())
    , logged_(logged)
{
}

ChatMessagesResultDelegateV4 ChatMessagesPagingAdapter::toDelegate() const
{
    ChatMessagesPagingAdapter adapter(*this);
    return ChatMessagesResultDelegateV4(controller_.data(),
                                        [adapter](const MessagesIdsResultV2& result) mutable { adapter(result); });
}

void ChatMessagesPagingAdapter::operator()(const MessagesIdsResultV2& result)
{
    if (logged_ && lcChatsController().isDebugEnabled()) {
        qCDebug(lcChatsController).noquote()
            << (controller_ ? controller_->objectName() : QString()) << "ChatMessagesResultDelegateV4 Delegate"
            << chatMessagesPagingResultName(result.result) << "chatId:" << chatId_
            << "haveMoreEarlier:" << result.hasMoreBefore << "Messages:" << result.messagesIds;
    }
    if (result.result != GetChatMessagesOk && result.result != GetChatMessagesErrorResultFromCache) {
        callerDelegate_.callAndRelease(result);
        return;
    }
    QList<qint64> sending;
    if (messages_) {
        QList<MessagePtr> records;
        // Only the page's own messages can move: the rest of the sending
        // list is never read (a long chat's list costs a walk of every
        // message sent from here).
        messages_->getChatSendingMessagesAmong(chatId_, result.messagesIds, records);
        for (const MessagePtr& record : qAsConst(records))
            sending.append(record->id);
    }
    MessagesIdsResultV2 reordered = result;
    reordered.messagesIds = sendingMessagesLast(result.messagesIds, sending);
    callerDelegate_.callAndRelease(reordered);
}

QList<qint64> ChatMessagesPagingAdapter::sendingMessagesLast(const QList<qint64>& page, const QList<qint64>& sending)
{
    const QSet<qint64> sendingSet(sending.begin(), sending.end());
    const QSet<qint64> pageSet(page.begin(), page.end());
    QList<qint64> ordered;
    ordered.reserve(page.size());
    for (qint64 id : page) {
        if (!sendingSet.contains(id))
            ordered.append(id);
    }
    for (qint64 id : sending) {
        if (pageSet.contains(id))
            ordered.append(id);
    }
    return ordered;
}

}  // namespace CoreApi
