#pragma once

#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include <QHash>
#include <QList>

#include <vector>

// A message repository that answers from a cache the test fills and records
// the loads and single-message requests it is asked for; every other
// request is dropped.
class FakeEntryRepository : public IMessageRepository
{
public:
    using IMessageRepository::IMessageRepository;

    const MessageTextFormatter& textEntityFormatter() const override { return formatter; }
    QSharedPointer<MessageEntry> cachedMessage(qint64 messageId) override { return cache.value(messageId); }
    void clearCache() override { cache.clear(); }
    void load(qint64 messageId) override { loads.append(messageId); }
    qint64 requestFetchChatMessages(qint64, const FetchOptions&, FetchMessagesDelegate) override { return 0; }
    // Kept for the test to answer.
    void requestMessage(qint64 messageId, MessageDelegate delegate) override
    {
        messageRequests.append({messageId, std::move(delegate)});
    }
    void requestChatMessagesPlace(qint64, qint64, MessagesPlaceDelegate) override {}
    void requestMessagesSearch(qint64, const QString&, qint64, qint64, SearchMessagesDelegate) override {}
    // Kept for the test to answer.
    void requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                  SearchMessagesDelegate delegate) override
    {
        attachmentRequests.push_back({chatId, filter, std::move(delegate)});
    }
    void requestMessageThumbnailData(qint64, MessageThumbnailDelegate) override {}
    void requestAttachmentData(qint64, AttachmentDataDelegate) override {}
    void requestNewDeviceInfo(qint64) override {}
    void requestCommentsInfo(const QString&, CommentsInfoDelegate) override {}
    void requestMiniBubbleUpdate(qint64) override {}
    void addMessageWaitingForContact(qint64 contactId, qint64 messageId) override
    {
        contactWaiters.append({contactId, messageId});
    }

    MessageTextFormatter formatter;
    QHash<qint64, QSharedPointer<MessageEntry>> cache;
    QList<qint64> loads;
    QList<QPair<qint64, MessageDelegate>> messageRequests;
    QList<QPair<qint64, qint64>> contactWaiters;
    struct AttachmentRequest
    {
        qint64 chatId = 0;
        CoreApi::SearchFilter filter;
        SearchMessagesDelegate delegate;
    };
    std::vector<AttachmentRequest> attachmentRequests;
};

// Registers a fake message repository for the scope of a test; the registry
// owns it and deletes it at the end.
class ScopedFakeMessageRepository
{
public:
    ScopedFakeMessageRepository()
        : repository_(new FakeEntryRepository)
    {
        ServiceRegistry::instance().add<IMessageRepository>(repository_);
    }
    ~ScopedFakeMessageRepository() { ServiceRegistry::instance().remove<IMessageRepository>(); }
    ScopedFakeMessageRepository(const ScopedFakeMessageRepository&) = delete;
    ScopedFakeMessageRepository& operator=(const ScopedFakeMessageRepository&) = delete;

    FakeEntryRepository* operator->() const { return repository_; }

private:
    FakeEntryRepository* repository_;
};
