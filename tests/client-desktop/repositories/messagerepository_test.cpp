// The message repository over the fake core on its own thread: the readings
// behind a page, the request ids, the reference a page resolves to, the entry
// cache and what load asks for each kind of entry.

#include "repositories/messagerepository.h"

#include "models/messageentrytypes.h"
#include "models/servicemessageentry.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/chatservice.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

using CoreApi::APIResult;

namespace {

// Counts the captcha requests the repository sends; never answers them.
class CaptchaCountingChatService : public ChatService
{
public:
    using ChatService::ChatService;
    void requestCaptchaData(qint64 messageId, CaptchaDataDelegate) override { captchaRequests.append(messageId); }
    QList<qint64> captchaRequests;
};

struct StoredMessage
{
    int mimeType = 0;
    qint64 replyMessageId = 0;
    int serviceMessageType = 0;
};

class MessageRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chats().onGetMessageInfo = [this](qlonglong id) {
            CoreApi::MessageInfoResult result;
            const auto it = messages_.constFind(id);
            if (it == messages_.constEnd()) {
                result.code = APIResult::InvalidId;
                return result;
            }
            result.value.messageId = id;
            result.value.chatId = 70;
            result.value.text = QStringLiteral("message %1").arg(id);
            result.value.mimeType = it->mimeType;
            result.value.replyMessageId = it->replyMessageId;
            result.value.serviceMessageType = it->serviceMessageType;
            return result;
        };
        ASSERT_TRUE(test_.start());
        chatService_ = new CaptchaCountingChatService(test_.service);
        repository_ = new MessageRepository(test_.service, chatService_);
        ServiceRegistry::instance().add<IMessageRepository>(repository_);
    }
    void TearDown() override
    {
        ServiceRegistry::instance().remove<IMessageRepository>();
        delete chatService_;
    }

    FakeChatsManager& chats() { return *test_.core->chats(); }

    // The core answers every page request with these ids and reference.
    void answerPages(const QList<qint64>& ids, int anchorIndex, bool before = false, bool after = false)
    {
        chats().onRequestChatMessagesFromMessageV5 = [=](qlonglong requestId, qlonglong, CoreApi::RelativeMessageType,
                                                         qlonglong, int, int, ChatMessagesResultDelegateV4 d) {
            CoreApi::MessagesIdsResultV2 result;
            result.requestId = requestId;
            result.messagesIds = ids;
            result.anchorIndex = anchorIndex;
            result.hasMoreBefore = before;
            result.hasMoreAfter = after;
            d(result);
        };
    }

    struct Page
    {
        qint64 chatId = 0;
        FetchOptions options;
        FetchResult result;
        qint64 requestId = 0;
    };
    FetchMessagesDelegate pageInto(QList<Page>& pages)
    {
        return FetchMessagesDelegate(&receiver_, [&pages](qint64 chatId, const FetchOptions& options,
                                                          const FetchResult& result, qint64 requestId) {
            pages.append({chatId, options, result, requestId});
        });
    }
    static FetchOptions options(int count, CoreApi::RelativeMessageType relative = CoreApi::RelativeMessageType::MessageId)
    {
        FetchOptions o;
        o.referenceMessageId = 100;
        o.relativeMessage = relative;
        o.count = count;
        o.offset = -2;
        return o;
    }
    QList<qint64> readIds()
    {
        QList<qint64> ids;
        for (const FakeCallLog::Call& call : chats().calls("getMessageInfo"))
            ids.append(call.arguments.first().toLongLong());
        return ids;
    }

    QHash<qint64, StoredMessage> messages_;
    RepositoryTestCore test_;
    QObject receiver_;
    CaptchaCountingChatService* chatService_ = nullptr;
    MessageRepository* repository_ = nullptr;
};

TEST_F(MessageRepositoryTest, ACountBelowOneIsRefusedWithoutUsingARequestId)
{
    answerPages({}, -1);
    LogCapture warnings("app.MessageRepository", QtWarningMsg);
    QList<Page> pages;
    EXPECT_EQ(repository_->requestFetchChatMessages(70, options(0), pageInto(pages)), 0);
    EXPECT_EQ(repository_->requestFetchChatMessages(70, options(-3), pageInto(pages)), 0);
    ASSERT_EQ(warnings.lines().size(), 2);
    EXPECT_EQ(warnings.lines().first(), "\"MessageRepository\" requestFetchChatMessages Invalid messages count");

    EXPECT_EQ(repository_->requestFetchChatMessages(70, options(5), pageInto(pages)), 1);
    EXPECT_EQ(repository_->requestFetchChatMessages(70, options(5), pageInto(pages)), 2);
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(chats().callCount("requestChatMessagesFromMessageV5"), 2);
    EXPECT_EQ(pages[0].requestId, 1);
    EXPECT_EQ(pages[1].requestId, 2);
}

TEST_F(MessageRepositoryTest, APageReportsTheMessageItsReferenceResolvedTo)
{
    for (const qint64 id : {11, 12, 13, 14, 15})
        messages_.insert(id, {});
    answerPages({11, 12, 13, 14, 15}, 3, true, false);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(5, CoreApi::RelativeMessageType::LastMessage), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));

    const QVariantList asked = chats().calls("requestChatMessagesFromMessageV5").first().arguments;
    EXPECT_EQ(asked.at(1).toLongLong(), 70);
    EXPECT_EQ(asked.at(2).value<CoreApi::RelativeMessageType>(), CoreApi::RelativeMessageType::LastMessage);
    EXPECT_EQ(asked.at(3).toLongLong(), 100);
    EXPECT_EQ(asked.at(4).toInt(), -2);
    EXPECT_EQ(asked.at(5).toInt(), 5);

    EXPECT_EQ(pages[0].chatId, 70);
    EXPECT_EQ(pages[0].options.referenceMessageId, 14);
    EXPECT_EQ(pages[0].options.count, 5);
    EXPECT_EQ(pages[0].result.ids, (QList<qint64>{11, 12, 13, 14, 15}));
    EXPECT_TRUE(pages[0].result.canFetchPrevious);
    EXPECT_FALSE(pages[0].result.canFetchNext);
}

TEST_F(MessageRepositoryTest, AReferenceOutsideThePageLeavesTheOptionsAlone)
{
    messages_.insert(11, {});
    for (const int anchor : {-1, 1}) {
        answerPages({11}, anchor);
        QList<Page> pages;
        repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
        ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
        EXPECT_EQ(pages[0].options.referenceMessageId, 100) << anchor;
    }
}

TEST_F(MessageRepositoryTest, RepliedToMessagesOutsideThePageAreReadAndCached)
{
    messages_.insert(2, {});
    messages_.insert(4, {0, 5});   // replies inside the page
    messages_.insert(5, {0, 2});
    messages_.insert(6, {0, 2});
    messages_.insert(7, {0, -1});  // no reply to read
    answerPages({4, 5, 6, 7}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(4), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));

    EXPECT_EQ(readIds(), (QList<qint64>{4, 5, 2, 6, 2, 7}));
    EXPECT_EQ(pages[0].result.ids, (QList<qint64>{4, 5, 6, 7}));
    for (const qint64 id : {2, 4, 5, 6, 7}) {
        const QSharedPointer<MessageEntry> entry = repository_->cachedMessage(id);
        ASSERT_TRUE(entry) << id;
        EXPECT_EQ(entry->type(), MessageEntry::Text);
        EXPECT_EQ(entry->loadState(), ILoadable::Loaded);
        EXPECT_EQ(entry->chatId(), 70);
    }
    EXPECT_EQ(repository_->cachedMessage(5)->replyMessageId(), 2);
    EXPECT_FALSE(repository_->cachedMessage(3));
    EXPECT_FALSE(repository_->cachedMessage(-1));
    // A cached entry is handed out without asking the core.
    EXPECT_EQ(chats().callCount("getMessageInfo"), 6);
}

TEST_F(MessageRepositoryTest, EntryKindsKeepOrTakeTheirLoadState)
{
    messages_.insert(21, {1});         // voice message: its details load later
    messages_.insert(22, {3, 0, 21});  // new-device service message
    messages_.insert(23, {3, 0, 5});   // other service message
    messages_.insert(24, {0});         // text
    messages_.insert(25, {5});         // sticker: unsupported
    answerPages({21, 22, 23, 24, 25}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(5), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
    EXPECT_EQ(repository_->cachedMessage(21)->loadState(), ILoadable::NotLoaded);
    EXPECT_EQ(repository_->cachedMessage(22)->loadState(), ILoadable::NotLoaded);
    EXPECT_EQ(repository_->cachedMessage(23)->loadState(), ILoadable::Loaded);
    EXPECT_EQ(repository_->cachedMessage(24)->loadState(), ILoadable::Loaded);
    EXPECT_EQ(repository_->cachedMessage(25)->type(), MessageEntry::Unsupported);
    EXPECT_EQ(repository_->cachedMessage(22).dynamicCast<ServiceMessageEntry>()->serviceKind(), 21);
    // The attachment part was read with the message.
    EXPECT_EQ(chats().callCount("getMessageThumbnail"), 1);
}

TEST_F(MessageRepositoryTest, LoadAsksWhatEachKindNeeds)
{
    messages_.insert(31, {0});
    messages_.insert(32, {1});  // voice message
    messages_.insert(33, {3, 0, 21});
    messages_.insert(34, {3, 0, 5});
    chats().onGetMessageNewDeviceInfo = [](qlonglong) {
        CoreApi::MessageNewDeviceInfoResult result;
        result.value = {QStringLiteral("Laptop"), QStringLiteral("192.0.2.1"), QStringLiteral("Berlin"), 9};
        return result;
    };
    // Fresh readings: requestMessage leaves every entry NotLoaded.
    QList<qint64> answered;
    for (const qint64 id : {31, 32, 33, 34})
        repository_->requestMessage(id, MessageDelegate(&receiver_, [&](qint64 messageId, const QSharedPointer<MessageEntry>&) {
                                        answered.append(messageId);
                                    }));
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 4; }));
    repository_->cacheEntry(new MessageEntry(35, MessageEntry::Captcha));
    for (const qint64 id : {31, 32, 33, 34, 35})
        ASSERT_EQ(repository_->cachedMessage(id)->loadState(), ILoadable::NotLoaded) << id;
    chats().clearCalls();
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);

    for (const qint64 id : {31, 32, 33, 34, 35})
        repository_->cachedMessage(id)->load();
    EXPECT_EQ(repository_->cachedMessage(31)->loadState(), ILoadable::Loaded);
    EXPECT_EQ(repository_->cachedMessage(34)->loadState(), ILoadable::Loaded);
    EXPECT_EQ(chatService_->captchaRequests, QList<qint64>{35});
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    test_.drain();

    // Only the voice message and the new-device message asked the core.
    QStringList asked;
    for (const FakeCallLog::Call& call : chats().calls())
        asked << call.name + ' ' + call.arguments.first().toString();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"getMessageInfo 32", "getMessageNewDeviceInfo 33", "getMessageThumbnail 32"}));
    EXPECT_EQ(repository_->cachedMessage(32)->loadState(), ILoadable::Loaded);
    const auto device = repository_->cachedMessage(33).dynamicCast<ServiceMessageEntry>();
    EXPECT_EQ(device->loadState(), ILoadable::Loading);
    EXPECT_EQ(device->newDevice(), "Laptop");
    EXPECT_EQ(device->newDeviceId(), 9);
    EXPECT_EQ(repository_->cachedMessage(35)->loadState(), ILoadable::Loading);

    // A second load of entries no longer NotLoaded asks nothing.
    chats().clearCalls();
    for (const qint64 id : {31, 33, 35})
        repository_->cachedMessage(id)->load();
    test_.drain();
    EXPECT_TRUE(chats().calls().isEmpty());
    EXPECT_EQ(chatService_->captchaRequests.size(), 1);
}

TEST_F(MessageRepositoryTest, RequestMessageReplacesTheCachedObject)
{
    messages_.insert(41, {0});
    answerPages({41}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
    const QSharedPointer<MessageEntry> old = repository_->cachedMessage(41);
    ASSERT_TRUE(old);

    QSharedPointer<MessageEntry> answered;
    repository_->requestMessage(41, MessageDelegate(&receiver_, [&](qint64 id, const QSharedPointer<MessageEntry>& e) {
                                    EXPECT_EQ(id, 41);
                                    answered = e;
                                }));
    ASSERT_TRUE(waitUntil([&] { return !answered.isNull(); }));
    EXPECT_EQ(repository_->cachedMessage(41), answered);
    EXPECT_NE(answered, old);
    EXPECT_EQ(old->textOriginal(), "message 41");
    EXPECT_EQ(answered->loadState(), ILoadable::NotLoaded);

    // A text entry completes without the core.
    chats().clearCalls();
    answered->load();
    EXPECT_EQ(answered->loadState(), ILoadable::Loaded);
    test_.drain();
    EXPECT_TRUE(chats().calls().isEmpty());
}

TEST_F(MessageRepositoryTest, AMessageTheCoreDoesNotKnowGivesAnUnsupportedEntry)
{
    QSharedPointer<MessageEntry> answered;
    repository_->requestMessage(404, MessageDelegate(&receiver_, [&](qint64, const QSharedPointer<MessageEntry>& e) {
                                     answered = e;
                                 }));
    ASSERT_TRUE(waitUntil([&] { return !answered.isNull(); }));
    EXPECT_EQ(answered->type(), MessageEntry::Unsupported);
    EXPECT_EQ(answered->id(), 404);
    EXPECT_EQ(repository_->cachedMessage(404), answered);
}

TEST_F(MessageRepositoryTest, ClearCacheDropsTheEntriesNotTheirHolders)
{
    messages_.insert(51, {0});
    answerPages({51}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
    const QSharedPointer<MessageEntry> held = repository_->cachedMessage(51);
    repository_->clearCache();
    EXPECT_FALSE(repository_->cachedMessage(51));
    EXPECT_EQ(held->id(), 51);
}

TEST_F(MessageRepositoryTest, ARepositoryDeletedWhileThePageIsReadGetsNothing)
{
    messages_.insert(61, {0});
    QSemaphore entered;
    QSemaphore release;
    chats().onRequestChatMessagesFromMessageV5 = [&](qlonglong requestId, qlonglong, CoreApi::RelativeMessageType,
                                                     qlonglong, int, int, ChatMessagesResultDelegateV4 d) {
        entered.release();
        release.tryAcquire(1, 10000);
        CoreApi::MessagesIdsResultV2 result;
        result.requestId = requestId;
        result.messagesIds = {61};
        d(result);
    };
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    ServiceRegistry::instance().remove<IMessageRepository>();
    repository_ = nullptr;
    release.release();
    ASSERT_TRUE(chats().waitForCalls("getMessageInfo"));
    test_.drain();
    EXPECT_TRUE(pages.isEmpty());
}

TEST_F(MessageRepositoryTest, ASearchReadsWhatItFoundAndAnswersEvenAfterAFailure)
{
    messages_.insert(81, {0});
    messages_.insert(82, {0});
    chats().onRequestSearchChatMessages = [](qlonglong chatId, QString, qlonglong from, qlonglong limit,
                                             CoreApi::SearchChatMessagesDelegate d) {
        d(CoreApi::IntResult{APIResult::InvalidId, 0}, chatId, from, limit, {81, 82});
    };
    LogCapture warnings("app.MessageRepository", QtWarningMsg);
    QList<QList<qint64>> answers;
    const SearchMessagesDelegate answer(&receiver_, [&](qint64 chatId, qint64 from, qint64 limit, const QList<qint64>& ids) {
        EXPECT_EQ(chatId, 70);
        EXPECT_EQ(from, 5);
        EXPECT_EQ(limit, 20);
        answers.append(ids);
    });
    repository_->requestMessagesSearch(70, "word", 5, 0, answer);
    repository_->requestMessagesSearch(70, "word", 5, 20, answer);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.first(), (QList<qint64>{81, 82}));
    EXPECT_TRUE(repository_->cachedMessage(81));
    EXPECT_TRUE(repository_->cachedMessage(82));
    EXPECT_EQ(chats().callCount("requestSearchChatMessages"), 1);
    EXPECT_EQ(warnings.lines(), (QStringList{"\"MessageRepository\" requestMessagesSearch Invalid messages count",
                                             "onMessagesSearch_nonGUI Search failed! InvalidId in chat 70 fromMsgId: 5 limit: 20"}));
}

TEST_F(MessageRepositoryTest, AttachmentsByTypeAskForAtMost999FromTheStartAndDropFailures)
{
    APIResult code = APIResult::Ok;
    chats().onRequestSearchChatMessagesV2 = [&code](qlonglong chatId, const CoreApi::SearchFilter&, qlonglong from,
                                                    qlonglong limit, CoreApi::SearchChatMessagesDelegate d) {
        d(CoreApi::IntResult{code, 2}, chatId, from, limit, {91, 92});
    };
    QList<QList<qint64>> answers;
    const SearchMessagesDelegate answer(&receiver_, [&](qint64, qint64, qint64, const QList<qint64>& ids) {
        answers.append(ids);
    });
    CoreApi::SearchFilter images;
    images.mimeType = 4;
    repository_->requestAttachmentsByType(70, images, answer);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.first(), (QList<qint64>{91, 92}));
    const QVariantList asked = chats().calls("requestSearchChatMessagesV2").first().arguments;
    EXPECT_EQ(asked.at(2).toLongLong(), 0);
    EXPECT_EQ(asked.at(3).toLongLong(), 999);
    // Nothing is read or cached for them.
    EXPECT_FALSE(repository_->cachedMessage(91));

    code = APIResult::InvalidId;
    LogCapture warnings("app.MessageRepository", QtWarningMsg);
    repository_->requestAttachmentsByType(70, images, answer);
    ASSERT_TRUE(chats().waitForCalls("requestSearchChatMessagesV2", 2));
    test_.drain();
    EXPECT_EQ(answers.size(), 1);
    EXPECT_EQ(warnings.lines(), QStringList{"onAttachmentsByType_nonGUI Core call failed! InvalidId"});
}

TEST_F(MessageRepositoryTest, ALoadedAttachmentRefreshesTheRepliesQuotingIt)
{
    messages_.insert(7, {1});  // voice message: its details load later
    messages_.insert(8, {0, 7});
    messages_.insert(9, {0, 7});
    messages_.insert(10, {0});
    answerPages({7, 8, 9, 10}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(4), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    repository_->cachedMessage(7)->load();
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 3; }));
    QList<qint64> ids;
    for (const QList<QVariant>& arguments : changed)
        ids.append(arguments.first().toLongLong());
    EXPECT_EQ(ids.first(), 7);
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (QList<qint64>{7, 8, 9}));
    EXPECT_EQ(repository_->cachedMessage(7)->loadState(), ILoadable::Loaded);
}

TEST_F(MessageRepositoryTest, MessagesWaitingForAContactChangeOncePerListing)
{
    ServiceRegistry::instance().remove<IMessageRepository>();
    auto* contacts = new ContactRepository(test_.service);
    ServiceRegistry::instance().add<ContactRepository>(contacts);
    repository_ = new MessageRepository(test_.service, chatService_);
    ServiceRegistry::instance().add<IMessageRepository>(repository_);

    repository_->addMessageWaitingForContact(3, 10);
    repository_->addMessageWaitingForContact(3, 10);
    repository_->addMessageWaitingForContact(4, 11);
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    emit contacts->contactDataChanged(QSharedPointer<Contact>::create(3));
    emit contacts->contactDataChanged(QSharedPointer<Contact>::create(3));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).first().toLongLong(), 10);
    EXPECT_EQ(changed.at(1).first().toLongLong(), 10);
    ServiceRegistry::instance().remove<ContactRepository>();
}

TEST_F(MessageRepositoryTest, OneChatLinkLookUpServesEveryEntryOfTheLinkAndLaterOnes)
{
    // Messages 1 to 3 carry the same link (the fake's text names the id, so
    // the link text is fixed here).
    for (const qint64 id : {1, 2, 3})
        messages_.insert(id, {9});
    chats().onGetMessageInfo = [base = chats().onGetMessageInfo](qlonglong id) {
        CoreApi::MessageInfoResult result = base(id);
        result.value.text = QStringLiteral("https://zorvek.example/c/club");
        return result;
    };
    MessageMiniBubbleInfoResultDelegate pending;
    chats().onRequestMessageMiniBubbleInfo = [&pending](qlonglong, MessageMiniBubbleInfoResultDelegate d) { pending = d; };
    answerPages({1, 2}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(2), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));

    repository_->requestMiniBubbleUpdate(1);
    repository_->requestMiniBubbleUpdate(2);
    ASSERT_TRUE(chats().waitForCalls("requestMessageMiniBubbleInfo"));
    test_.drain();
    EXPECT_EQ(chats().callCount("requestMessageMiniBubbleInfo"), 1);

    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    test_.core->onCoreThread([&] {
        pending(CoreApi::MessageMiniBubbleInfoResult{}, QStringLiteral("app://chat/5"), QStringLiteral("Club"), "jpg");
    });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    for (const qint64 id : {1, 2}) {
        const auto bubble = repository_->cachedMessage(id).dynamicCast<MiniBubbleMessageEntry>();
        ASSERT_TRUE(bubble) << id;
        EXPECT_EQ(bubble->chatDisplayName(), "Club");
        EXPECT_EQ(bubble->internalUrl(), "app://chat/5");
        EXPECT_EQ(bubble->thumbnailData(), "jpg");
        EXPECT_EQ(bubble->avatarUrl(), QUrl(QStringLiteral("image://zorvek/chat?messageId=%1").arg(id)));
    }

    // The cache outlives clearCache: a later entry of the link is filled at once.
    repository_->clearCache();
    answerPages({3}, 0);
    repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(repository_->cachedMessage(3).dynamicCast<MiniBubbleMessageEntry>()->chatDisplayName(), "Club");
    EXPECT_EQ(chats().callCount("requestMessageMiniBubbleInfo"), 1);
}

TEST(MessageRepositoryWithoutCore, RefusesAndNeverAnswers)
{
    RepositoryTestCore test;
    MessageRepository repository(test.service, nullptr);
    LogCapture critical("app.MessageRepository", QtCriticalMsg);
    QObject receiver;
    bool called = false;
    FetchOptions options;
    options.count = 3;
    EXPECT_EQ(repository.requestFetchChatMessages(1, options,
                                                  FetchMessagesDelegate(&receiver, [&](qint64, const FetchOptions&,
                                                                                       const FetchResult&, qint64) {
                                                      called = true;
                                                  })),
              0);
    repository.requestMessage(5, MessageDelegate(&receiver, [&](qint64, const QSharedPointer<MessageEntry>&) {
                                  called = true;
                              }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(critical.lines(), (QStringList{"\"MessageRepository\" requestFetchChatMessages Chat manager is not available!",
                                             "\"MessageRepository\" requestMessage Chat manager is not available!"}));
}

}  // namespace
