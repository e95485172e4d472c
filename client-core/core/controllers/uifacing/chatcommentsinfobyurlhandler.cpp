#include "core/controllers/uifacing/chatcommentsinfobyurlhandler.h"

#include "core/controllers/uifacing/requestresulthandler.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"

namespace CoreApi {

namespace {

// addTemporaryContact answers 0 for a new contact and 1 for one already known.
constexpr int kChatCommentsContactKnown = 1;

}  // namespace

ChatCommentsInfoByUrlHandler::ChatCommentsInfoByUrlHandler(ContactsModelInterface* contacts,
                                                           const QString& normalizedUrl,
                                                           const ChatCommentsInfoByUrlResultDelegate& delegate)
    : contacts_(contacts)
    , normalizedUrl_(normalizedUrl)
    , delegate_(delegate)
{
}

void ChatCommentsInfoByUrlHandler::connectTo(ChatsModelInterface* chats, ContactsModelInterface* contacts,
                                             const QString& normalizedUrl,
                                             const ChatCommentsInfoByUrlResultDelegate& delegate)
{
    RequestResultHandler::attach(
        chats, &ChatsModelInterface::callbackChatCommentsInfoByUrl,
        [normalizedUrl](const QString& answeredUrl, ChatCommentsInfoByUrlResult, int,
                        const QList<QPair<QByteArray, QByteArray>>&) { return answeredUrl == normalizedUrl; },
        ChatCommentsInfoByUrlHandler(contacts, normalizedUrl, delegate));
}

void ChatCommentsInfoByUrlHandler::operator()(const QString& normalizedUrl, ChatCommentsInfoByUrlResult result,
                                              int commentsCount,
                                              const QList<QPair<QByteArray, QByteArray>>& lastCommentsVCards)
{
    if (normalizedUrl != normalizedUrl_ || delegate_.isEmpty())
        return;
    QList<qint64> contactIds;
    for (const auto& vCard : lastCommentsVCards) {
        qint64 contactId = 0;
        const int added = contacts_ ? contacts_->addTemporaryContact(vCard.first, vCard.second, contactId) : -1;
        if (added == 0 || added == kChatCommentsContactKnown)
            contactIds.append(contactId);
    }
    delegate_.callAndRelease(result, commentsCount, contactIds);
}

}  // namespace CoreApi
