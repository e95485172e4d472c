#pragma once

#include "support/desktop/fakemessagerepository.h"

#include <QDateTime>
#include <QList>
#include <QPair>

#include <functional>

// The entry repository with the page, message and comments requests kept
// for the test to answer, as the conversation model makes them. Page
// requests get request ids from 1 on, or 0 while refusing is set.
class FakeFetchMessageRepository : public FakeEntryRepository
{
public:
    struct FetchRequest
    {
        qint64 chatId = 0;
        FetchOptions options;
        FetchMessagesDelegate delegate;
        qint64 requestId = 0;
    };

    qint64 requestFetchChatMessages(qint64 chatId, const FetchOptions& options, FetchMessagesDelegate delegate) override
    {
        if (refuseFetches)
            return 0;
        fetches.append({chatId, options, std::move(delegate), ++lastRequestId});
        return lastRequestId;
    }
    void requestMessage(qint64 messageId, MessageDelegate delegate) override
    {
        messageRequests.append({messageId, std::move(delegate)});
    }
    void requestChatMessagesPlace(qint64 chatId, qint64 messageId, MessagesPlaceDelegate delegate) override
    {
        placeRequests.append({chatId, messageId, std::move(delegate)});
    }
    void requestCommentsInfo(const QString& url, CommentsInfoDelegate delegate) override
    {
        commentsRequests.append({url, std::move(delegate)});
    }
    void requestMiniBubbleUpdate(qint64 messageId) override { miniBubbleUpdates.append(messageId); }

    // Answers the last page request with these ids; the reference the core
    // resolved, when given, replaces the options' one.
    // fromCache: read from what the core stores, the service out of reach.
    void answerLast(const QList<qint64>& ids, bool canFetchPrevious, bool canFetchNext, qint64 resolvedReference = 0,
                    bool fromCache = false)
    {
        FetchRequest& request = fetches.last();
        FetchOptions options = request.options;
        if (resolvedReference != 0)
            options.referenceMessageId = resolvedReference;
        request.delegate(request.chatId, options, FetchResult{ids, canFetchPrevious, canFetchNext, fromCache},
                         request.requestId);
    }

    // Answers the last place request: the messages dated after the message
    // asked about, and all of the chat's.
    void answerPlace(qint64 newer, qint64 total, bool found = true)
    {
        PlaceRequest& request = placeRequests.last();
        CoreApi::ChatMessagesPlace place;
        place.found = found;
        place.newer = newer;
        place.total = total;
        request.delegate(request.messageId, place);
    }

    bool refuseFetches = false;
    qint64 lastRequestId = 0;
    QList<FetchRequest> fetches;
    struct PlaceRequest
    {
        qint64 chatId = 0;
        qint64 messageId = 0;
        MessagesPlaceDelegate delegate;
    };
    QList<PlaceRequest> placeRequests;
    QList<QPair<qint64, MessageDelegate>> messageRequests;
    QList<QPair<QString, CommentsInfoDelegate>> commentsRequests;
    QList<qint64> miniBubbleUpdates;
};
