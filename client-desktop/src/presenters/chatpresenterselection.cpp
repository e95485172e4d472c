// The chat presenter's message selection, forwarding and deletion.

#include "models/attachmentmessageentry.h"
#include "presenters/chatpresenter.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/ichatservice.h"
#include "services/icontactservice.h"
#include "services/servicelookup.h"

#include <algorithm>

// An element that does not convert becomes 0 and stays.
QList<qint64> ChatPresenter::idsFromVariants(const QVariantList& ids)
{
    QList<qint64> list;
    list.reserve(ids.size());
    for (const QVariant& id : ids)
        list.append(idFromVariant(id));
    return list;
}

QVariantList ChatPresenter::selectedMessages() const
{
    // The ids go out wrapped in Int64, the type in which the presenter's methods take a message
    // id.
    QVariantList ids;
    ids.reserve(selection_.size());
    for (const SelectedMessageInfo& info : selection_)
        ids.append(QVariant::fromValue(Int64(info.messageId)));
    return ids;
}

bool ChatPresenter::selectedMessagesHaveAttachment() const
{
    // Reads the flags recorded by addSelectedMessage(), not the messages themselves.
    return std::any_of(selection_.cbegin(), selection_.cend(),
                       [](const SelectedMessageInfo& info) { return info.hasAttachment; });
}

bool ChatPresenter::canForwardSelectedMessages() const
{
    // True for an empty selection as well, because all_of over nothing is true. A caller that
    // needs something to forward must check for that separately.
    return std::all_of(selection_.cbegin(), selection_.cend(),
                       [](const SelectedMessageInfo& info) { return info.canForward; });
}

bool ChatPresenter::canSaveSelectedMessageAttachments() const
{
    // The first test is needed because the second is also true for an empty selection or for text
    // messages alone.
    return selectedMessagesHaveAttachment()
           && std::all_of(selection_.cbegin(), selection_.cend(), [](const SelectedMessageInfo& info) {
                  // Messages without an attachment do not stand in the way: a text and an
                  // available file can be saved, but adding a file that is not available makes the
                  // result false.
                  return !info.hasAttachment || info.attachmentAvailable;
              });
}

bool ChatPresenter::selectedMessagesContains(Int64 id) const
{
    // Searches all entries, because the key also holds the message's time and here only the id is
    // known.
    return std::any_of(selection_.cbegin(), selection_.cend(),
                       [id](const SelectedMessageInfo& info) { return info.messageId == qint64(id); });
}

// To be called after selection_ has changed. The three flags are worked out from the whole
// selection, so all are announced together, even if a value stays the same.
void ChatPresenter::emitSelectionSignals()
{
    emit selectedMessagesChanged();
    emit selectedMessagesHaveAttachmentChanged();
    emit canForwardSelectedMessagesChanged();
    emit canSaveSelectedMessageAttachmentsChanged();
}

void ChatPresenter::addSelectedMessage(Int64 id)
{
    // Selecting a message twice changes nothing and emits nothing. This also keeps each id in the
    // selection once, on which removeSelectedMessage() relies.
    if (selectedMessagesContains(id))
        return;
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    if (!messages)
        return;
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(id);
    if (!entry)
        return;
    // A record of the message at this moment. The queries above read this copy, so they do not
    // look the message up in the repository again.
    SelectedMessageInfo info;
    info.messageId = id;
    info.canForward = entry->isForwardable();
    info.hasAttachment = entry->hasAttachment();
    if (info.hasAttachment) {
        // An entry that reports an attachment but is of another class gives null here and counts
        // as not available.
        auto* attachment = dynamic_cast<AttachmentMessageEntry*>(entry.data());
        info.attachmentAvailable =
            attachment && attachment->contentState() == MessageContentStates::ContentAvailable;
    }
    // The id in the key keeps two messages with the same time apart; with the time alone the
    // second would replace the first.
    selection_.insert({entry->dateTime(), qint64(id)}, info);
    emitSelectionSignals();
}

void ChatPresenter::removeSelectedMessage(Int64 id)
{
    for (auto it = selection_.begin(); it != selection_.end(); ++it) {
        if (it->messageId == qint64(id)) {
            // erase() makes the iterator invalid, so the loop must be left before its next step.
            selection_.erase(it);
            emitSelectionSignals();
            return;
        }
    }
}

void ChatPresenter::clearSelectedMessages()
{
    // No signals for a selection that was empty already.
    if (selection_.isEmpty())
        return;
    selection_.clear();
    emitSelectionSignals();
}

void ChatPresenter::emitForwardResult(CoreApi::MessageForwardResult result, const QString& successText)
{
    switch (result) {
    case CoreApi::MessageForwardResult::Forwarded:
        // An empty text means that success is not announced; failures are announced in any case.
        if (!successText.isEmpty())
            emit messageForwardResultNotification(successText);
        return;
    case CoreApi::MessageForwardResult::ContentNotLoaded:
        emit messageForwardResultNotification(tr("Message content not loaded"));
        return;
    default:
        emit messageForwardResultNotification(tr("Failed to forward message"));
        return;
    }
}

void ChatPresenter::forwardMessage(Int64 destinationId, Int64 messageId, bool isDestinationChat)
{
    // The flag decides what destinationId is: the id of a chat, used directly, or that of a
    // contact, whose single chat has to be opened first.
    if (isDestinationChat) {
        forwardMessageToChat(destinationId, messageId, QString());
        return;
    }
    IChatService* service = ChatServiceLookup::current();
    if (!service) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "forwardMessage" << "Chat service is not available!";
        return;
    }
    const qint64 message = messageId;
    service->requestOpenSingleChat(destinationId,
                                   OpenChatResultDelegate(this, [this, message](OpenChatResult result, qint64 chatId) {
                                       // The answer comes later, when the chat service may be
                                       // gone, so it is looked up once more before forwarding.
                                       if (result == OpenChatResult::Opened && ChatServiceLookup::current())
                                           forwardMessageToChat(chatId, message, QString());
                                   }));
}

void ChatPresenter::forwardMessageToChat(qint64 chatId, qint64 messageId, const QString& successText)
{
    IChatService* service = ChatServiceLookup::current();
    if (!service) {
        qCCritical(lcChatPresenter).noquote()
            << objectName() << "forwardMessageToChat" << "Chat service is not available!";
        return;
    }
    service->requestForwardMessages(
        chatId, {messageId}, ForwardResultDelegate(this, [this, successText](const CoreApi::MessageForwardResult& result) {
            emitForwardResult(result, successText);
        }));
}

void ChatPresenter::forwardMessages(Int64 chatId, QVariantList messageIds)
{
    // An empty list sends no request, so no result is announced either.
    if (messageIds.isEmpty())
        return;
    IChatService* service = ChatServiceLookup::current();
    if (!service) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "forwardMessages" << "Chat service is not available!";
        return;
    }
    service->requestForwardMessages(chatId, idsFromVariants(messageIds),
                                    ForwardResultDelegate(this, [this](const CoreApi::MessageForwardResult& result) {
                                        emitForwardResult(result, QString());
                                    }));
}

void ChatPresenter::forwardToPrivateMessages(QVariantList messageIds)
{
    IContactService* contacts = ContactServiceLookup::current();
    IChatService* service = ChatServiceLookup::current();
    // 0 stands for an unknown own contact. It is treated like a missing chat service: the user is
    // told that forwarding failed.
    const qint64 self = contacts ? contacts->selfContactId() : 0;
    if (!service || self == 0) {
        emit messageForwardResultNotification(tr("Failed to forward message"));
        return;
    }
    service->requestOpenSingleChat(self,
                                   OpenChatResultDelegate(this, [this, messageIds](OpenChatResult result, qint64 chatId) {
                                       // The ids were captured when the request was made, so a
                                       // change of selection while the chat opens does not alter
                                       // what is forwarded.
                                       if (result == OpenChatResult::Opened)
                                           forwardMessages(chatId, messageIds);
                                       else
                                           emit messageForwardResultNotification(tr("Failed to forward message"));
                                   }));
}

void ChatPresenter::deleteMessage(Int64 messageId) { deleteMessages({QVariant::fromValue(messageId)}); }

void ChatPresenter::deleteMessages(QVariantList messageIds)
{
    IChatService* service = ChatServiceLookup::current();
    if (!service)
        return;
    // The request goes to the chat bound at the time of the call, so the messages must belong to
    // that chat.
    service->removeChatMessages(
        boundChatId(), idsFromVariants(messageIds),
        CoreApi::RemoveChatMessagesResultDelegate(
            this, [this](CoreApi::RemoveChatMessagesResult result, const QList<CoreApi::MessageRemoveResultStruct>&) {
                // Only these two results are shown to the user; any other ends silently, and the
                // list of results for single messages is not used.
                if (int(result) == 1)
                    emit chatActionError(tr("The chat does not exist."));
                else if (int(result) == 2)
                    emit chatActionError(tr("Too many messages."));
            }));
}
