// The message repository over the fake core on its own thread: the readings
// behind a page, the request ids, the reference a page resolves to, the entry
// cache and what load asks for each kind of entry.

#include "repositories/messagerepository.h"

#include "models/messageentrytypes.h"
#include "models/servicemessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/voicemessageentry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/chatservice.h"
#include "support/desktop/fakecallsmanager.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include "core/controllers/callcontroller/callcontroller.h"

#include <QSemaphore>
#include <QSet>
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
    // The delegate is dropped, so a captcha entry that asked stays Loading for the rest of the
    // test.
    void requestCaptchaData(qint64 messageId, CaptchaDataDelegate) override { captchaRequests.append(messageId); }
    // Answers every voice file with the same duration and levels.
    void requestVoiceFileInfo(const QString& path, VoiceFileInfoDelegate result) override
    {
        // Recorded before the answer is given, so a test can check which path came out of the
        // core's message data.
        voicePaths.append(path);
        // Answers within the call itself; the repository must cope with a result that arrives
        // before its request returns.
        result(4200, QByteArray("\x01\x7f\xff", 3));
    }
    QList<qint64> captchaRequests;
    QStringList voicePaths;
};

// What the fake core knows about one message. Tests fill it by position, as mime type, replied-to
// id, service type: {3, 0, 21} is a service message of type 21 that replies to nothing. Reordering
// the fields would silently change those tests.
struct StoredMessage
{
    int mimeType = 0;
    qint64 replyMessageId = 0;
    int serviceMessageType = 0;
};

// Starts a fake core on its own thread with a registered repository for each test. The core reads
// messages through a handler over messages_, pages come from answerPages, and answers reach the
// test through delegates and signals. Tests therefore wait with waitUntil before they look at a
// result, and call drain before they claim that nothing more arrived.
class MessageRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Serves each message reading from messages_, and is in place before the core thread
        // starts. An id the map lacks gives InvalidId. Every known message belongs to chat 70 and
        // has content values derived from its id, so a test can tell whose data arrived.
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
            result.value.contentFileName = QStringLiteral("/files/%1.ogg").arg(id);
            // Makes the size recognisable: message 7 has 1007 bytes and the path /files/7.ogg.
            result.value.contentFileSize = 1000 + id;
            // The entry shows this 3 as ContentAvailable, and the progress of 50 below as 0.5.
            result.value.contentState = 3;
            result.value.progress = 50;
            return result;
        };
        ASSERT_TRUE(test_.start());
        chatService_ = new CaptchaCountingChatService(test_.service);
        repository_ = new MessageRepository(test_.service, chatService_);
        // The registry owns the repository from here on, which is why TearDown deletes only the
        // chat service.
        ServiceRegistry::instance().add<IMessageRepository>(repository_);
    }
    void TearDown() override
    {
        // The repository holds a pointer to the chat service, so it has to go first. Some tests
        // have removed it by then, and the call finds nothing to remove.
        ServiceRegistry::instance().remove<IMessageRepository>();
        delete chatService_;
    }

    FakeChatsManager& chats() { return *test_.core->chats(); }

    // The core answers every page request with these ids and reference.
    void answerPages(const QList<qint64>& ids, int anchorIndex, bool before = false, bool after = false,
                     CoreApi::GetChatMessagesResult code = CoreApi::GetChatMessagesOk)
    {
        // Captures by value, since the handler runs after this function has returned and its
        // arguments are gone.
        chats().onRequestChatMessagesFromMessageV5 = [=](qlonglong requestId, qlonglong, CoreApi::RelativeMessageType,
                                                         qlonglong, int, int, ChatMessagesResultDelegateV4 d) {
            CoreApi::MessagesIdsResultV2 result;
            result.result = code;
            // The request id is echoed, as the answer is matched to its request by it.
            result.requestId = requestId;
            result.messagesIds = ids;
            // An index into the ids, not a message id. Values outside the list stand for a
            // reference that resolved to no message of the page.
            result.anchorIndex = anchorIndex;
            result.hasMoreBefore = before;
            result.hasMoreAfter = after;
            d(result);
        };
    }

    // One delivered page, kept as the delegate received it. The options can differ from those the
    // test passed in, because the repository replaces the reference with the message it resolved
    // to.
    struct Page
    {
        qint64 chatId = 0;
        FetchOptions options;
        FetchResult result;
        qint64 requestId = 0;
    };
    FetchMessagesDelegate pageInto(QList<Page>& pages)
    {
        // The list is captured by reference and has to outlive the request. receiver_ is the
        // context object that the answer is delivered to.
        return FetchMessagesDelegate(&receiver_, [&pages](qint64 chatId, const FetchOptions& options,
                                                          const FetchResult& result, qint64 requestId) {
            pages.append({chatId, options, result, requestId});
        });
    }
    static FetchOptions options(int count, CoreApi::RelativeMessageType relative = CoreApi::RelativeMessageType::MessageId)
    {
        FetchOptions o;
        // No test stores a message 100, so finding 100 in an answered page shows that the
        // reference was left as it was.
        o.referenceMessageId = 100;
        o.relativeMessage = relative;
        o.count = count;
        o.offset = -2;
        return o;
    }
    // Ids in the order the core was asked, repeated ones included. The log grows until clearCalls,
    // so the result covers everything since then.
    QList<qint64> readIds()
    {
        QList<qint64> ids;
        for (const FakeCallLog::Call& call : chats().calls("getMessageInfo"))
            ids.append(call.arguments.first().toLongLong());
        return ids;
    }

    // Filled by the test and read by the core's handler, so a test changes it only between
    // readings. It is declared before test_ and thus destroyed after it: the handler's map
    // outlives the core that uses it.
    QHash<qint64, StoredMessage> messages_;
    RepositoryTestCore test_;
    // Context of the delegates in the tests; it lives on the test thread, where the answers are to
    // arrive.
    QObject receiver_;
    // Owned by the fixture and deleted in TearDown.
    CaptchaCountingChatService* chatService_ = nullptr;
    // Owned by the service registry. A test that removes the registration has to replace or null
    // this pointer, since the object is gone.
    MessageRepository* repository_ = nullptr;
};

// A count of 0 or -3 is refused with a warning and the return value 0. A refused request takes no
// number, so the first accepted one gets 1 and the next 2.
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
    // Four requests were made, but only the two valid ones may reach the core.
    EXPECT_EQ(chats().callCount("requestChatMessagesFromMessageV5"), 2);
    EXPECT_EQ(pages[0].requestId, 1);
    EXPECT_EQ(pages[1].requestId, 2);
}

// The caller may ask relative to something vague such as the last message. The answer's options
// then name the actual message, so the caller can ask for the next page from there.
TEST_F(MessageRepositoryTest, APageReportsTheMessageItsReferenceResolvedTo)
{
    for (const qint64 id : {11, 12, 13, 14, 15})
        messages_.insert(id, {});
    // Index 3 of 11, 12, 13, 14, 15 is 14, the reference expected below.
    answerPages({11, 12, 13, 14, 15}, 3, true, false);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(5, CoreApi::RelativeMessageType::LastMessage), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));

    // The arguments are request id, chat, kind of reference, reference, offset and count. The
    // checks start at 1 and see that each option lands in its own place.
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

// Tries both ends for a page of one message: -1 lies before the list and 1 just past it. Neither
// may be used as an index, and the reference stays 100.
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

// A page also brings along the messages its own messages reply to, so that quotes can be shown.
// These extra messages are cached but do not become part of the page.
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

    // Message 4 replies to 5, which is in the page, and causes no extra reading. Both 5 and 6
    // reply to 2, which is read right after each of them, hence twice; 7 has -1 and adds nothing.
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
    // Looking up an unknown id gives null and starts no request, as the call count at the end
    // confirms.
    EXPECT_FALSE(repository_->cachedMessage(3));
    EXPECT_FALSE(repository_->cachedMessage(-1));
    // A cached entry is handed out without asking the core.
    EXPECT_EQ(chats().callCount("getMessageInfo"), 6);
}

// Right after a page is read, entries that need further details stay NotLoaded until someone calls
// load. The others are complete and become Loaded at once.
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

// Calls load on five kinds of entry and compares what each asks for. The text and the plain
// service message complete on their own, the voice and new-device messages ask the core, and the
// captcha goes to the chat service.
TEST_F(MessageRepositoryTest, LoadAsksWhatEachKindNeeds)
{
    messages_.insert(31, {0});
    messages_.insert(32, {1});  // voice message
    messages_.insert(33, {3, 0, 21});
    messages_.insert(34, {3, 0, 5});
    // Without this handler's answer the new-device entry would have no name and id to check
    // further down.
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
    // Placed in the cache by hand, since the stored messages have no captcha among them. The
    // repository takes over the raw pointer.
    repository_->cacheEntry(new MessageEntry(35, MessageEntry::Captcha));
    for (const qint64 id : {31, 32, 33, 34, 35})
        ASSERT_EQ(repository_->cachedMessage(id)->loadState(), ILoadable::NotLoaded) << id;
    // Drops the readings made by requestMessage, so that the log holds only what load asks for.
    chats().clearCalls();
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);

    for (const qint64 id : {31, 32, 33, 34, 35})
        repository_->cachedMessage(id)->load();
    // Checked without waiting: these two entries become Loaded inside the load call.
    EXPECT_EQ(repository_->cachedMessage(31)->loadState(), ILoadable::Loaded);
    EXPECT_EQ(repository_->cachedMessage(34)->loadState(), ILoadable::Loaded);
    EXPECT_EQ(chatService_->captchaRequests, QList<qint64>{35});
    // The voice message may change once per answer it takes (data, thumbnail).
    const auto changedIds = [&] {
        QSet<qint64> ids;
        for (const QList<QVariant>& arguments : changed)
            ids.insert(arguments.first().toLongLong());
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] { return changedIds().size() == 2; }));
    // Two ids have been seen; draining lets a further, unexpected one arrive before the exact
    // comparison.
    test_.drain();
    EXPECT_EQ(changedIds(), (QSet<qint64>{32, 33}));

    // Only the voice message and the new-device message asked the core.
    QStringList asked;
    for (const FakeCallLog::Call& call : chats().calls())
        asked << call.name + ' ' + call.arguments.first().toString();
    // The order of the calls is not part of the expectation, so the log is sorted before it is
    // compared.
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
    // One Loaded entry and two still Loading: load starts something only from NotLoaded, so
    // repeated calls do not multiply requests.
    for (const qint64 id : {31, 33, 35})
        repository_->cachedMessage(id)->load();
    test_.drain();
    EXPECT_TRUE(chats().calls().isEmpty());
    EXPECT_EQ(chatService_->captchaRequests.size(), 1);
}

// requestMessage reads the message afresh and puts a new object into the cache. Whoever holds the
// old object keeps a usable one, but it is no longer the one the repository updates.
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
    // The page had made its text entry Loaded; a single request leaves that step to load.
    EXPECT_EQ(answered->loadState(), ILoadable::NotLoaded);

    // A text entry completes without the core.
    chats().clearCalls();
    answered->load();
    EXPECT_EQ(answered->loadState(), ILoadable::Loaded);
    test_.drain();
    EXPECT_TRUE(chats().calls().isEmpty());
}

CoreApi::CallRecordEntity historyRecord(qint64 id, qint64 durationMs, bool incoming, int callResult)
{
    CoreApi::CallRecordEntity record;
    record.id = id;
    record.duration = durationMs;
    record.isIncoming = incoming;
    record.callResult = callResult;
    return record;
}

// A call entry takes direction, outcome and duration from the call history
// the message's text names; a call the history lacks keeps the default text.
TEST_F(MessageRepositoryTest, ACallEntryReadsItsCallFromTheHistoryByTheMessageText)
{
    const auto calls = std::make_shared<FakeCoreManagers::FakeCallsManager>();
    calls->onGetCallRecordByServiceMessageData = [](QString text) -> utility::optional<CoreApi::CallRecordEntity> {
        // The history is looked up by the text of the message, which the fixture builds from the
        // id. "message 52" finds nothing and gives an empty optional.
        if (text != QLatin1String("message 51"))
            return {};
        return historyRecord(7, 65000, false, 4);
    };
    test_.core->setCallsManager(calls);
    // Service type 1 makes the entry a call; both messages have it, so only the history tells them
    // apart.
    messages_.insert(51, {3, 0, 1});
    messages_.insert(52, {3, 0, 1});
    answerPages({51, 52}, 0);
    LogCapture warnings("app.MessageEntry", QtWarningMsg);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(2), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));

    const QList<FakeCallLog::Call> asked = calls->calls("getCallRecordByServiceMessageData");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).arguments.first().toString(), "message 51");
    // The lookup has to happen on the core thread, while the message is being read, and not on the
    // thread of the entry.
    EXPECT_EQ(asked.at(0).thread, test_.core->coreThread());

    const QSharedPointer<MessageEntry> known = repository_->cachedMessage(51);
    ASSERT_EQ(known->type(), MessageEntry::Call);
    EXPECT_EQ(known->loadState(), ILoadable::Loaded);
    const QVariantMap content = known->content();
    EXPECT_EQ(content.value("text").toString(), "Outgoing call");
    EXPECT_EQ(content.value("duration").toLongLong(), 65000);
    EXPECT_EQ(content.value("stateText").toString(), "Declined");
    EXPECT_EQ(content.value("state").toInt(), int(CallMessageEntry::State::Declined));
    EXPECT_FALSE(content.value("isIncoming").toBool());

    // The default content stays in place: a general text and a duration of 0. The entry of the
    // unknown call is still delivered with the page.
    const QVariantMap unknown = repository_->cachedMessage(52)->content();
    EXPECT_EQ(unknown.value("text").toString(), "Call details");
    EXPECT_EQ(unknown.value("duration").toLongLong(), 0);
    EXPECT_EQ(warnings.lines(), QStringList{"CallMessageEntry::setCallData(): invalid optional for message 52"});
    // Detached on the core thread, where the lookups ran, before the test lets go of its own
    // pointer.
    test_.core->onCoreThread([&] { test_.core->setCallsManager(nullptr); });
}

// The call controller without its models, with a history that gains the
// record of "message 53" when the test says so.
class LateRecordCallController : public CoreApi::CallController
{
public:
    LateRecordCallController()
        : CoreApi::CallController(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr)
    {
    }
    // Gives an empty optional until the test sets the flag, and afterwards a record for "message
    // 53" alone. Message 54 remains unknown throughout.
    utility::optional<CoreApi::CallRecordEntity> getCallRecordByServiceMessageData(QString data) override
    {
        if (!recorded || data != QLatin1String("message 53"))
            return {};
        return historyRecord(9, 12000, true, 0);
    }
    // Atomic because the test thread sets it while the core thread reads it in the lookup above.
    std::atomic<bool> recorded{false};
};

// A call entry read before its call is in the history shows the call once
// the history announces a new record; an entry of a call still unknown is
// left as it is.
TEST_F(MessageRepositoryTest, ACallEntryReadBeforeItsRecordShowsTheCallOnceTheRecordIsWritten)
{
    const auto calls = std::make_shared<LateRecordCallController>();
    test_.core->setCallsManager(calls);
    // The notifications of the calls controller are connected with the core's.
    MessageRepository repository(test_.service, chatService_);
    messages_.insert(53, {3, 0, 1});
    messages_.insert(54, {3, 0, 1});
    answerPages({53, 54}, 0);
    QList<Page> pages;
    repository.requestFetchChatMessages(70, options(2), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
    // The first reading found no record, so the entry shows the default text. This is the starting
    // point for the change tested below.
    EXPECT_EQ(repository.cachedMessage(53)->content().value("text").toString(), "Call details");

    QSignalSpy changed(&repository, &IMessageRepository::messageChanged);
    // Set before the signal goes out: the repository reads the waiting entries again in response
    // and must find the record then.
    calls->recorded = true;
    test_.core->onCoreThread([&] { emit calls->callbackNewCallHistoryItem(9, true, CoreApi::CallResult(0)); });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // Both unknown calls are looked up again, but only 53 gained something, so only 53 is
    // announced.
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), 53);
    const QVariantMap content = repository.cachedMessage(53)->content();
    EXPECT_EQ(content.value("text").toString(), "Incoming call");
    EXPECT_EQ(content.value("duration").toLongLong(), 12000);
    EXPECT_EQ(content.value("stateText").toString(), "Incoming");
    EXPECT_EQ(repository.cachedMessage(54)->content().value("text").toString(), "Call details");

    // Entries that know their call are not read again.
    chats().clearCalls();
    test_.core->onCoreThread([&] { emit calls->callbackNewCallHistoryItem(10, false, CoreApi::CallResult(1)); });
    ASSERT_TRUE(waitUntil([&] { return !chats().calls("getMessageInfo").isEmpty(); }));
    test_.drain();
    // Message 53 knows its call by now and is skipped; 54 is still unknown and is tried once more,
    // without success and without a signal.
    EXPECT_EQ(readIds(), QList<qint64>{54});
    EXPECT_EQ(changed.count(), 1);
    test_.core->onCoreThread([&] { test_.core->setCallsManager(nullptr); });
}

// The reading fails with InvalidId because the map has no 404. The caller still gets an answer, an
// Unsupported entry with the requested id, and the cache keeps it like any other.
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

// The cache is one holder among others: clearing it ends the lookup by id, while the entry lives
// on for the test's own pointer.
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

// Holds the core inside a page request, deletes the repository, and then lets the core finish. The
// answer must be dropped instead of reaching an object that no longer exists.
TEST_F(MessageRepositoryTest, ARepositoryDeletedWhileThePageIsReadGetsNothing)
{
    messages_.insert(61, {0});
    // Signals that the core thread has entered the request. The second semaphore keeps it there
    // until the test allows it to go on.
    QSemaphore entered;
    QSemaphore release;
    chats().onRequestChatMessagesFromMessageV5 = [&](qlonglong requestId, qlonglong, CoreApi::RelativeMessageType,
                                                     qlonglong, int, int, ChatMessagesResultDelegateV4 d) {
        entered.release();
        // The time limit keeps a failing test from blocking the core thread for good.
        release.tryAcquire(1, 10000);
        CoreApi::MessagesIdsResultV2 result;
        result.requestId = requestId;
        result.messagesIds = {61};
        d(result);
    };
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
    // Only from here on is the request known to be under way; deleting the repository earlier
    // would test another case.
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    // Removing the registration deletes the repository, so the fixture's pointer is cleared right
    // after.
    ServiceRegistry::instance().remove<IMessageRepository>();
    repository_ = nullptr;
    release.release();
    // The core side goes on and reads message 61 although nobody waits for it. Waiting for that
    // reading makes the empty page list below meaningful.
    ASSERT_TRUE(chats().waitForCalls("getMessageInfo"));
    test_.drain();
    EXPECT_TRUE(pages.isEmpty());
}

// A search answers with the ids the core passed, even when the core reports a failure, and the
// failure is only logged. The messages found are read and cached before the answer.
TEST_F(MessageRepositoryTest, ASearchReadsWhatItFoundAndAnswersEvenAfterAFailure)
{
    messages_.insert(81, {0});
    messages_.insert(82, {0});
    chats().onRequestSearchChatMessages = [](qlonglong chatId, QString, qlonglong from, qlonglong limit,
                                             CoreApi::SearchChatMessagesDelegate d) {
        // Reports a failure together with two ids, and hands chat, start and limit back for the
        // delegate's checks.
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
    // A limit of 0 is refused with a warning and reaches neither the core nor the delegate, so one
    // answer and one core call remain.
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

// Unlike the text search, this request fixes start 0 and limit 999 itself, reads none of the
// messages it finds, and gives no answer at all if the core reports a failure.
TEST_F(MessageRepositoryTest, AttachmentsByTypeAskForAtMost999FromTheStartAndDropFailures)
{
    // Captured by reference, so the same handler can succeed first and fail later.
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
    // The core was called a second time; after draining, an answer would have arrived if one had
    // been sent.
    test_.drain();
    EXPECT_EQ(answers.size(), 1);
    EXPECT_EQ(warnings.lines(), QStringList{"onAttachmentsByType_nonGUI Core call failed! InvalidId"});
}

// A reply shows part of the message it quotes. When the quoted attachment gets its data, the
// replies 8 and 9 are announced as changed too, while 10, which quotes nothing, is not.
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
    // Message 7 has to come first; the order of the two replies is left open, so only the part
    // after the first element is sorted.
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (QList<qint64>{7, 8, 9}));
    EXPECT_EQ(repository_->cachedMessage(7)->loadState(), ILoadable::Loaded);
}

// Messages that show a contact not loaded yet register themselves and are announced once when the
// contact's data arrives. The registration is used up by that, so later changes of the contact
// announce nothing.
TEST_F(MessageRepositoryTest, MessagesWaitingForAContactChangeOncePerListing)
{
    // This deletes the fixture's repository. The new one is built after the contact repository has
    // been registered, so that it can listen to its signal.
    ServiceRegistry::instance().remove<IMessageRepository>();
    auto* contacts = new ContactRepository(test_.service);
    ServiceRegistry::instance().add<ContactRepository>(contacts);
    repository_ = new MessageRepository(test_.service, chatService_);
    ServiceRegistry::instance().add<IMessageRepository>(repository_);

    // The arguments are contact, then message. Message 10 is listed twice for contact 3, while 11
    // waits for contact 4.
    repository_->addMessageWaitingForContact(3, 10);
    repository_->addMessageWaitingForContact(3, 10);
    repository_->addMessageWaitingForContact(4, 11);
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    emit contacts->contactDataChanged(QSharedPointer<Contact>::create(3));
    emit contacts->contactDataChanged(QSharedPointer<Contact>::create(3));
    // The first signal announces message 10 twice, once per listing. The second finds no one
    // waiting, and contact 4 never changed, so 11 does not appear.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).first().toLongLong(), 10);
    EXPECT_EQ(changed.at(1).first().toLongLong(), 10);
    ServiceRegistry::instance().remove<ContactRepository>();
}

// Entries with the same link share one look-up: a second request while the first is open just
// joins it. The result is remembered per link, so it also fills entries created afterwards.
TEST_F(MessageRepositoryTest, OneChatLinkLookUpServesEveryEntryOfTheLinkAndLaterOnes)
{
    // Messages 1 to 3 carry the same link (the fake's text names the id, so
    // the link text is fixed here).
    for (const qint64 id : {1, 2, 3})
        messages_.insert(id, {9});
    // The previous handler is copied into the lambda before it is replaced. Calling it through
    // chats() inside the lambda would call the lambda itself without end.
    chats().onGetMessageInfo = [base = chats().onGetMessageInfo](qlonglong id) {
        CoreApi::MessageInfoResult result = base(id);
        result.value.text = QStringLiteral("https://zorvek.example/c/club");
        return result;
    };
    MessageMiniBubbleInfoResultDelegate pending;
    // Keeps the delegate instead of answering, so the look-up stays open while the second entry
    // asks.
    chats().onRequestMessageMiniBubbleInfo = [&pending](qlonglong, MessageMiniBubbleInfoResultDelegate d) { pending = d; };
    answerPages({1, 2}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(2), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));

    repository_->requestMiniBubbleUpdate(1);
    repository_->requestMiniBubbleUpdate(2);
    ASSERT_TRUE(chats().waitForCalls("requestMessageMiniBubbleInfo"));
    test_.drain();
    // Two requests were made for the link, and one look-up went out.
    EXPECT_EQ(chats().callCount("requestMessageMiniBubbleInfo"), 1);

    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    // The answer is given on the core thread, as the real one would be, and has to find its way to
    // the entries from there.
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
        // The chat's picture is addressed through the message id, so the two entries have
        // different URLs although the link is the same.
        EXPECT_EQ(bubble->avatarUrl(), QUrl(QStringLiteral("image://zorvek/chat?messageId=%1").arg(id)));
    }

    // The cache outlives clearCache: a later entry of the link is filled at once.
    repository_->clearCache();
    answerPages({3}, 0);
    repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
    // The list still holds the page from the start, so the second page brings it to two.
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(repository_->cachedMessage(3).dynamicCast<MiniBubbleMessageEntry>()->chatDisplayName(), "Club");
    // Still one look-up: entry 3 was filled from the remembered result.
    EXPECT_EQ(chats().callCount("requestMessageMiniBubbleInfo"), 1);
}

// The core is never started, so there is no chats controller. Requests are refused with a log
// line, the page request returns 0, and the delegates are not called, not even with an error.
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
    // An answer queued for the receiver would be delivered here, so the flag is checked only
    // afterwards.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(critical.lines(), (QStringList{"\"MessageRepository\" requestFetchChatMessages Chat manager is not available!",
                                             "\"MessageRepository\" requestMessage Chat manager is not available!"}));
}

// Ids of the announced messages in the order of the signals. Repeated ones are kept, so a test can
// also count how often a message was announced.
QList<qint64> changedIds(const QSignalSpy& spy)
{
    QList<qint64> ids;
    for (const QList<QVariant>& arguments : spy)
        ids.append(arguments.first().toLongLong());
    return ids;
}

// Loads an attachment that two messages quoted at first, one of which has dropped its reply since.
// Only the reply that still quotes it is refreshed. The second half checks that data is ignored
// unless the entry is Loading.
TEST_F(MessageRepositoryTest, AttachmentDataFillsTheEntryAndRefreshesTheRepliesStillQuotingIt)
{
    messages_.insert(7, {2});
    messages_.insert(8, {0, 7});
    messages_.insert(9, {0, 7});
    messages_.insert(10, {0});
    answerPages({8, 9, 10}, 0);
    QList<Page> pages;
    repository_->requestFetchChatMessages(70, options(3), pageInto(pages));
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
    // Message 9 no longer replies once read again.
    messages_[9].replyMessageId = 0;
    bool reread = false;
    repository_->requestMessage(9, MessageDelegate(&receiver_, [&](qint64, const QSharedPointer<MessageEntry>&) {
                                    reread = true;
                                }));
    ASSERT_TRUE(waitUntil([&] { return reread; }));

    // Replaces the entry of 7 that was cached as a replied-to message with a new, NotLoaded one,
    // so that load has something to do.
    const QSharedPointer<MessageEntry> entry = repository_->cacheEntry(new AttachmentMessageEntry(7));
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    entry->load();
    // One announcement for the attachment itself and one for reply 8; draining afterwards would
    // reveal one for 9.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    test_.drain();
    EXPECT_EQ(changedIds(changed), (QList<qint64>{7, 8}));
    const auto attachment = entry.dynamicCast<AttachmentMessageEntry>();
    EXPECT_EQ(attachment->loadState(), ILoadable::Loaded);
    EXPECT_EQ(attachment->filePath(), "/files/7.ogg");
    EXPECT_EQ(attachment->fileSize(), 1007);
    EXPECT_EQ(attachment->storedContentState(), MessageEntry::ContentAvailable);
    EXPECT_DOUBLE_EQ(attachment->progress(), 0.5);
    // Duration and levels are requested for voice messages only, so an ordinary attachment must
    // not reach the chat service.
    EXPECT_TRUE(chatService_->voicePaths.isEmpty());

    // Data for an entry that is not Loading changes nothing.
    changed.clear();
    const QSharedPointer<MessageEntry> loaded = repository_->cacheEntry(new AttachmentMessageEntry(10));
    loaded->setLoadState(ILoadable::Loaded);
    // The core would now deliver a path for message 10. The empty path below therefore comes from
    // the entry's state and not from a lack of data.
    messages_[10].mimeType = 2;
    // Asks directly, since load on a Loaded entry would not send a request.
    repository_->requestAttachmentData(10, AttachmentDataDelegate(&receiver_, [](const AttachmentData&) {}));
    test_.drain();
    EXPECT_TRUE(loaded.dynamicCast<AttachmentMessageEntry>()->filePath().isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

// A voice entry is filled in two steps: the core supplies the path of the file, and the chat
// service then supplies duration and levels for that path. Each step announces the entry once,
// hence 12 twice.
TEST_F(MessageRepositoryTest, AVoiceEntryGetsItsDurationAndLevelsFromTheChatService)
{
    messages_.insert(12, {1});
    const QSharedPointer<MessageEntry> entry = repository_->cacheEntry(new VoiceMessageEntry(12));
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    entry->load();
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(changedIds(changed), (QList<qint64>{12, 12}));
    EXPECT_EQ(chatService_->voicePaths, QStringList{"/files/12.ogg"});
    const auto voice = entry.dynamicCast<VoiceMessageEntry>();
    EXPECT_EQ(voice->loadState(), ILoadable::Loaded);
    EXPECT_EQ(voice->duration(), 4200);
    EXPECT_EQ(voice->levels(), QByteArray("\x01\x7f\xff", 3));
}

// Preview and chat-link entries hold their picture themselves, so it is answered from the cache.
// Other ids go to the core, and a failed reading answers with empty data instead of staying
// silent.
TEST_F(MessageRepositoryTest, ThumbnailsOfPreviewAndChatLinkEntriesComeFromTheEntry)
{
    auto* preview = new TextWithPreviewMessageEntry(61);
    CoreApi::MessagePreviewInfoResult info;
    info.value.normalizedUrl = QStringLiteral("https://example.org/");
    info.value.scaledImage = "preview-png";
    preview->setPreviewData(info);
    repository_->cacheEntry(preview);
    auto* bubble = new MiniBubbleMessageEntry(62);
    bubble->setAvatarData("avatar-jpg");
    repository_->cacheEntry(bubble);
    chats().onGetMessageThumbnail = [](qlonglong id) {
        CoreApi::ByteArrayResult result;
        // Only 63 succeeds. The failing answer carries bytes as well, to show that they are not
        // passed on.
        result.code = id == 63 ? APIResult::Ok : APIResult::InvalidId;
        result.value = id == 63 ? "core-thumb" : "ignored";
        return result;
    };
    QHash<qint64, QByteArray> answers;
    const MessageThumbnailDelegate answer(&receiver_, [&](qint64 id, const QByteArray& data) { answers.insert(id, data); });
    for (const qint64 id : {61, 62, 63, 64})
        repository_->requestMessageThumbnailData(id, answer);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers.value(61), "preview-png");
    EXPECT_EQ(answers.value(62), "avatar-jpg");
    EXPECT_EQ(answers.value(63), "core-thumb");
    EXPECT_EQ(answers.value(64), QByteArray());
    // Four requests, but 61 and 62 were served without the core.
    EXPECT_EQ(chats().callCount("getMessageThumbnail"), 2);
}

// An open look-up blocks further ones for the same link, but only for a limited time, so a lost
// answer does not block the link for good. The clock is replaced so that the test need not wait.
TEST_F(MessageRepositoryTest, AChatLinkLookUpNeverAnsweredStopsBlockingAfterThirtySeconds)
{
    qint64 now = 1000;
    repository_->setClock([&now] { return now; });
    for (const qint64 id : {1, 2})
        repository_->cacheEntry(new MiniBubbleMessageEntry(id));
    // Collects the delegates so that the second look-up can be answered before the first.
    QList<MessageMiniBubbleInfoResultDelegate> pending;
    chats().onRequestMessageMiniBubbleInfo = [&](qlonglong, MessageMiniBubbleInfoResultDelegate d) { pending.append(d); };

    repository_->requestMiniBubbleUpdate(1);
    // The look-up starts at 1000. One millisecond short of the limit it still counts as open, so
    // the request for 2 only joins the waiters.
    now += MessageRepository::kMiniBubblePendingMs - 1;
    repository_->requestMiniBubbleUpdate(2);
    test_.drain();
    EXPECT_EQ(chats().callCount("requestMessageMiniBubbleInfo"), 1);
    // Exactly kMiniBubblePendingMs have now passed, which is enough for a new look-up.
    now += 1;
    repository_->requestMiniBubbleUpdate(2);
    ASSERT_TRUE(chats().waitForCalls("requestMessageMiniBubbleInfo", 2));
    test_.drain();

    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    test_.core->onCoreThread([&] {
        pending.last()(CoreApi::MessageMiniBubbleInfoResult{}, QStringLiteral("app://chat/5"), QStringLiteral("Club"), {});
    });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 3; }));
    // The waiters of the first look-up carry over to the second: 1 asked once and 2 twice, and
    // each request gives one announcement.
    EXPECT_EQ(changedIds(changed), (QList<qint64>{1, 2, 2}));
    EXPECT_EQ(repository_->cachedMessage(1).dynamicCast<MiniBubbleMessageEntry>()->chatDisplayName(), "Club");
    // The late first answer finds nobody waiting.
    changed.clear();
    // Its waiters were served by the second answer, so it announces nothing.
    test_.core->onCoreThread([&] {
        pending.first()(CoreApi::MessageMiniBubbleInfoResult{}, QStringLiteral("app://chat/5"), QStringLiteral("Old"), {});
    });
    test_.drain();
    EXPECT_EQ(changed.count(), 0);
}

// The number of messages waiting for one contact is capped. When the cap is exceeded the oldest
// one is dropped, so a contact that stays unloaded cannot make the list grow without end.
TEST_F(MessageRepositoryTest, AContactThatNeverLoadsKeepsOnlyItsNewestWaiters)
{
    ServiceRegistry::instance().remove<IMessageRepository>();
    auto* contacts = new ContactRepository(test_.service);
    ServiceRegistry::instance().add<ContactRepository>(contacts);
    repository_ = new MessageRepository(test_.service, chatService_);
    ServiceRegistry::instance().add<IMessageRepository>(repository_);
    // Adds one more than the cap: the ids run from 1 to the cap plus 1, and message 1 is the one
    // pushed out. The announcements therefore start at 2.
    for (qint64 id = 1; id <= MessageRepository::kMaxWaitersPerContact + 1; ++id)
        repository_->addMessageWaitingForContact(3, id);
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    emit contacts->contactDataChanged(QSharedPointer<Contact>::create(3));
    ASSERT_EQ(changed.count(), MessageRepository::kMaxWaitersPerContact);
    EXPECT_EQ(changed.first().first().toLongLong(), 2);
    EXPECT_EQ(changed.last().first().toLongLong(), MessageRepository::kMaxWaitersPerContact + 1);
    ServiceRegistry::instance().remove<ContactRepository>();
}

// The chats controller's notifications, emitted on the core thread.
class MessageRepositoryNotificationTest : public MessageRepositoryTest
{
protected:
    // Runs any callable on the core's thread. Tests emit the controller's signals through it, so
    // that the repository receives them across threads as in normal use.
    template <typename Fn>
    void onCore(Fn fn)
    {
        test_.core->onCoreThread(fn);
    }
    // Brings the ids into the cache and then empties the call log, so that later checks count only
    // the readings a notification causes. If the wait fails, the assertion leaves just this
    // helper, and the test goes on without the page.
    void cachePage(const QList<qint64>& ids)
    {
        answerPages(ids, 0);
        QList<Page> pages;
        repository_->requestFetchChatMessages(70, options(ids.size()), pageInto(pages));
        ASSERT_TRUE(waitUntil([&] { return pages.size() == 1; }));
        chats().clearCalls();
    }
};

// A notification for a cached message makes the repository read it again and replace the entry.
// For one that is not cached nothing is read, cached or announced.
TEST_F(MessageRepositoryNotificationTest, AChangedMessageIsReadAgainOnlyWhenCached)
{
    messages_.insert(41, {0});
    messages_.insert(42, {0});
    cachePage({41});
    const QSharedPointer<MessageEntry> old = repository_->cachedMessage(41);
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    onCore([&] {
        // The uncached message comes first: once the change of 41 has arrived, the notification
        // for 42 has already been through.
        emit chats().callbackMessageChanged(70, 42);
        emit chats().callbackMessageChanged(70, 41);
    });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    test_.drain();
    EXPECT_EQ(changedIds(changed), QList<qint64>{41});
    EXPECT_FALSE(repository_->cachedMessage(42));
    EXPECT_NE(repository_->cachedMessage(41), old);
    EXPECT_EQ(repository_->cachedMessage(41)->id(), 41);
}

// Playing a voice message makes the core change it (it was listened to): the
// new reading keeps the playback, so the play button and the position stay
// as the player left them.
TEST_F(MessageRepositoryNotificationTest, AVoiceMessageReadAgainWhilePlayingKeepsItsPlayback)
{
    messages_.insert(51, {1});
    cachePage({51});
    const auto old = repository_->cachedMessage(51).dynamicCast<VoiceMessageEntry>();
    ASSERT_TRUE(old);
    // Put in by hand, as the entry was never loaded. These values and the playback state below are
    // what the next reading has to carry over.
    old->setDuration(2060);
    old->setLevels(QByteArray("\x10\x40", 2));
    old->setState(VoicePlaybackStates::Playing);
    old->setPlaybackProgress(0.4f);
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    onCore([&] { emit chats().callbackMessageChanged(70, 51); });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    const auto fresh = repository_->cachedMessage(51).dynamicCast<VoiceMessageEntry>();
    ASSERT_TRUE(fresh);
    // A new object is in the cache, so the equal values below were copied from the old entry and
    // are not simply the old entry itself.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->state(), VoicePlaybackStates::Playing);
    EXPECT_FLOAT_EQ(fresh->playbackProgress(), 0.4f);
    EXPECT_EQ(fresh->content().value(QStringLiteral("state")).toInt(), int(VoicePlaybackStates::Playing));
    // The waveform stays until the file's own is read again.
    EXPECT_EQ(fresh->duration(), 2060);
    EXPECT_EQ(fresh->levels(), QByteArray("\x10\x40", 2));
}

// A page the core read from what it stores, the service out of reach, says
// so; the core asking the service again is passed on.
TEST_F(MessageRepositoryNotificationTest, APageFromTheStoreSaysSoAndTheServiceBeingBackIsPassedOn)
{
    messages_.insert(41, {0});
    QList<Page> pages;
    const struct
    {
        // The first code is an error by name, yet its page is delivered in full and only marked as
        // coming from the cache.
        CoreApi::GetChatMessagesResult code;
        bool fromCache;
    } cases[] = {{CoreApi::GetChatMessagesErrorResultFromCache, true}, {CoreApi::GetChatMessagesOk, false}};
    for (const auto& c : cases) {
        answerPages({41}, 0, false, false, c.code);
        repository_->requestFetchChatMessages(70, options(1), pageInto(pages));
        ASSERT_TRUE(waitUntil([&] { return !pages.isEmpty(); })) << c.code;
        // Taking the page out empties the list, so the wait of the next round does not succeed on
        // the old page.
        EXPECT_EQ(pages.takeFirst().result.fromCache, c.fromCache) << c.code;
    }
    QSignalSpy restored(repository_, &IMessageRepository::onlineMessagesModeRestored);
    onCore([&] { emit chats().callbackOnlineMessagesModeRestored(); });
    ASSERT_TRUE(waitUntil([&] { return restored.count() == 1; }));
}

// Removal is announced for ids the repository never cached, because a view may know a message only
// by its id. Cached entries are dropped before the announcement arrives.
TEST_F(MessageRepositoryNotificationTest, DeletedIdsAreAllAnnouncedCachedOrNot)
{
    messages_.insert(41, {0});
    cachePage({41});
    QSignalSpy removed(repository_, &IMessageRepository::messagesRemoved);
    onCore([&] { emit chats().callbackMessagesDeleted2(70, {43, 44}); });
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 1; }));
    // The signal carries the chat first and then the whole list, so one notification for two ids
    // gives one announcement.
    EXPECT_EQ(removed.first().at(1).value<QList<qint64>>(), (QList<qint64>{43, 44}));
    onCore([&] { emit chats().callbackMessagesDeleted2(70, {41}); });
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 2; }));
    EXPECT_EQ(removed.last().at(0).toLongLong(), 70);
    EXPECT_FALSE(repository_->cachedMessage(41));
}

// On a delivery status change the entry takes the new status, but it reads the message's time
// again only when the status says that the upload is complete.
TEST_F(MessageRepositoryNotificationTest, AnUploadedMessageTakesItsUploadTime)
{
    messages_.insert(41, {0});
    cachePage({41});
    const QDateTime uploaded = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    qint32 coreStatus = 0;
    chats().onGetMessageDeliveryStatus = [&coreStatus](qlonglong) {
        return CoreApi::MessageDeliveryStatusResult{APIResult::Ok, coreStatus};
    };
    chats().onGetMessageDateTime = [&](qlonglong) { return CoreApi::DateTimeResult{APIResult::Ok, uploaded}; };
    const QSharedPointer<MessageEntry> entry = repository_->cachedMessage(41);
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);

    // Core status 2 leaves the time alone, and 0 makes the entry take the upload time.
    const struct
    {
        qint32 core;
        bool takesTime;
    } cases[] = {{2, false}, {0, true}};
    for (const auto& c : cases) {
        // Resets the time with a failed result, so that a match with the upload time can come only
        // from the current round.
        entry->setDateTime(CoreApi::DateTimeResult{APIResult::InvalidId, {}});
        coreStatus = c.core;
        changed.clear();
        onCore([&] { emit chats().callbackMessageDeliveryStatusChanged2(70, 41); });
        ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; })) << c.core;
        EXPECT_EQ(entry->dateTime() == uploaded, c.takesTime) << c.core;
        EXPECT_EQ(entry->deliveryStatus(), MessageEntry::deliveryStatusFromCore({APIResult::Ok, c.core})) << c.core;
    }
    // Nothing for a message that is not cached.
    changed.clear();
    onCore([&] { emit chats().callbackMessageDeliveryStatusChanged2(70, 99); });
    test_.drain();
    EXPECT_EQ(changed.count(), 0);
}

// A content state means something to attachments only, so the text entry 41 ignores it, while
// progress is announced for any cached entry. Ids outside the cache cause nothing in either case.
TEST_F(MessageRepositoryNotificationTest, ContentStateReachesAttachmentsProgressEveryCachedEntry)
{
    messages_.insert(41, {0});
    cachePage({41});
    const QSharedPointer<MessageEntry> attachment = repository_->cacheEntry(new AttachmentMessageEntry(45));
    // State 2 shows as ContentDownloading. The path is read along with the state, and the progress
    // of 37 further down becomes 0.37.
    chats().onGetMessageContentState = [](qlonglong) { return CoreApi::MessageContentStateResult{APIResult::Ok, 2}; };
    chats().onGetMessageContentFileName = [](qlonglong) {
        return CoreApi::StringResult{APIResult::Ok, QStringLiteral("/files/report.pdf")};
    };
    chats().onGetMessageFileProgress = [](qlonglong) { return CoreApi::Int64Result{APIResult::Ok, 37}; };
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    onCore([&] {
        emit chats().callbackMessageContentStateChanged2(70, 41);
        emit chats().callbackMessageContentStateChanged2(70, 45);
    });
    // Of the two state changes only the one of 45 is announced. Waiting for it first keeps the
    // order of the later comparison fixed.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    onCore([&] {
        emit chats().callbackMessageContentProgressChanged2(70, 41);
        emit chats().callbackMessageContentProgressChanged2(70, 45);
        emit chats().callbackMessageContentProgressChanged2(70, 99);
    });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 3; }));
    test_.drain();
    // First 45 from the state change, then 41 and 45 from the progress; 99 is not cached and does
    // not appear.
    EXPECT_EQ(changedIds(changed), (QList<qint64>{45, 41, 45}));
    const auto entry = attachment.dynamicCast<AttachmentMessageEntry>();
    EXPECT_EQ(entry->filePath(), "/files/report.pdf");
    EXPECT_EQ(entry->storedContentState(), MessageEntry::ContentDownloading);
    EXPECT_DOUBLE_EQ(entry->progress(), 0.37);
}

// When a message is announced, a view may look it up at once, so the message and the one it
// replies to must be in the cache by then. The chat it belongs to starts loading as well.
TEST_F(MessageRepositoryNotificationTest, ANewMessageAndItsReplyAreCachedBeforeItIsAnnounced)
{
    auto* chatRepository = new ChatRepository(test_.service);
    ServiceRegistry::instance().add<ChatRepository>(chatRepository);
    messages_.insert(4, {0});
    messages_.insert(5, {0, 4});
    messages_.insert(6, {0, -1});
    QList<QPair<qint64, qint64>> added;
    bool bothCached = false;
    // The cache is examined inside the slot, at the moment of the announcement; a look after the
    // wait could not tell whether the entries came first.
    QObject::connect(repository_, &IMessageRepository::messageAdded, &receiver_, [&](qlonglong chatId, qlonglong id) {
        added.append({chatId, id});
        if (id == 5)
            bothCached = repository_->cachedMessage(5) && repository_->cachedMessage(4);
    });
    onCore([&] { emit chats().callbackMessageAdded3(70, 5, false); });
    ASSERT_TRUE(waitUntil([&] { return added.size() == 1; }));
    EXPECT_TRUE(bothCached);
    EXPECT_EQ(readIds(), (QList<qint64>{5, 4}));
    // The test never asked for chat 70 to be loaded; the new message did.
    EXPECT_NE(chatRepository->getChatById(70)->loadState(), ILoadable::NotLoaded);

    chats().clearCalls();
    onCore([&] { emit chats().callbackMessageAdded3(70, 6, true); });
    ASSERT_TRUE(waitUntil([&] { return added.size() == 2; }));
    // A reply id of -1 stands for no reply, so just the message itself is read.
    EXPECT_EQ(readIds(), QList<qint64>{6});
    ServiceRegistry::instance().remove<ChatRepository>();

    // Without the chat repository the message still arrives.
    LogCapture critical("app.MessageRepository", QtCriticalMsg);
    onCore([&] { emit chats().callbackMessageAdded3(70, 4, false); });
    ASSERT_TRUE(waitUntil([&] { return added.size() == 3; }));
    EXPECT_EQ(added.last(), qMakePair(qint64(70), qint64(4)));
    EXPECT_EQ(critical.lines(),
              QStringList{"\"MessageRepository\" onMessageAdded_nonGUI Chat repository is not available!"});
}

// The last message is read and cached before the signal hands out its entry. Id 0 means that the
// chat has none, and the signal then carries a null pointer.
TEST_F(MessageRepositoryNotificationTest, ALastMessageIsCachedAndAChatWithoutOneGetsNull)
{
    messages_.insert(41, {0});
    QSignalSpy last(repository_, &IMessageRepository::lastChatMessageChanged);
    onCore([&] {
        emit chats().callbackLastMessageChanged(70, 41);
        // A different core signal, for a status change of the last message, but it leads to the
        // same announcement.
        emit chats().callbackChatLastMessageStatusChanged(71, 0);
    });
    ASSERT_TRUE(waitUntil([&] { return last.count() == 2; }));
    const auto first = last.at(0).at(1).value<QSharedPointer<MessageEntry>>();
    ASSERT_TRUE(first);
    // The signal carries the cached object itself and not a second copy, so later updates reach
    // whoever took it from the signal.
    EXPECT_EQ(first, repository_->cachedMessage(41));
    EXPECT_EQ(last.at(1).at(0).toLongLong(), 71);
    EXPECT_FALSE(last.at(1).at(1).value<QSharedPointer<MessageEntry>>());
    EXPECT_FALSE(repository_->cachedMessage(0));
}

// An edit updates the text through its own core call and marks the entry as edited. The fixture's
// reading would still say "message 41", so the new text must come from that call.
TEST_F(MessageRepositoryNotificationTest, AnEditedMessageTakesItsNewText)
{
    messages_.insert(41, {0});
    cachePage({41});
    chats().onGetMessageText = [](qlonglong) { return CoreApi::StringResult{APIResult::Ok, QStringLiteral("edited")}; };
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    onCore([&] { emit chats().callbackMessageEdited2(70, 41); });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(repository_->cachedMessage(41)->textOriginal(), "edited");
    EXPECT_TRUE(repository_->cachedMessage(41)->edited());
}

// State and progress notifications of a resize lead to the same reading of the whole list. A
// failed reading leaves the entry unannounced.
TEST_F(MessageRepositoryNotificationTest, EachResizeNotificationReadsTheResizesOnce)
{
    const QSharedPointer<MessageEntry> entry = repository_->cacheEntry(new ImageMessageEntry(15));
    bool fails = false;
    chats().onGetImageMessageResizes = [&fails](qlonglong) {
        CoreApi::ImageMessageResizesResult result;
        result.code = fails ? APIResult::InvalidId : APIResult::Ok;
        // Two resizes of which only the last gets a path, the one largestResizePath has to return.
        // The list is filled for the failing case too, so that just the code differs.
        result.value = {CoreApi::MessageImageResize{}, CoreApi::MessageImageResize{}};
        result.value.last().state = 2;
        result.value.last().path = QStringLiteral("/r/1.jpg");
        return result;
    };
    QSignalSpy changed(repository_, &IMessageRepository::messageChanged);
    onCore([&] {
        emit chats().callbackMessageResizeStateChanged(70, 15, 0);
        emit chats().callbackMessageResizeProgressChanged(70, 15, 1);
    });
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    // Two notifications, two readings: neither is read twice, nor are the two merged into one.
    EXPECT_EQ(chats().callCount("getImageMessageResizes"), 2);
    const auto image = entry.dynamicCast<ImageMessageEntry>();
    EXPECT_EQ(image->resizes().size(), 2);
    EXPECT_EQ(image->largestResizePath(), "/r/1.jpg");

    fails = true;
    changed.clear();
    onCore([&] { emit chats().callbackMessageResizeStateChanged(70, 15, 1); });
    ASSERT_TRUE(chats().waitForCalls("getImageMessageResizes", 3));
    test_.drain();
    EXPECT_EQ(changed.count(), 0);
}

// The repository exists before the core does and has to connect to the core's signals once it
// starts. After a stop and a new start there must be exactly one connection again.
TEST(MessageRepositoryBeforeTheCore, ConnectsWhenTheCoreStarts)
{
    RepositoryTestCore test;
    MessageRepository repository(test.service, nullptr);
    ASSERT_TRUE(test.start());
    QSignalSpy removed(&repository, &IMessageRepository::messagesRemoved);
    test.core->onCoreThread([&] { emit test.core->chats()->callbackMessagesDeleted2(70, {1}); });
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 1; }));
    // A second start connects nothing twice.
    test.stop();
    ASSERT_TRUE(test.start());
    test.core->onCoreThread([&] { emit test.core->chats()->callbackMessagesDeleted2(70, {2}); });
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 2; }));
    // A doubled connection would announce the second removal twice and give 3; draining lets such
    // an extra signal arrive before the count is checked.
    test.drain();
    EXPECT_EQ(removed.count(), 2);
}

}  // namespace
