// The chat service's chat operations over the fake core: avatars by size,
// sort dates, the one-to-one chat, the four creation forms, the failure
// alerts, joining and the plain chat commands.

#include "services/chatservice.h"

#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using CoreApi::APIResult;

namespace {

// Each test gets its own started fake core and a ChatService over it. A test sets handlers on
// chats(), calls service_, and waits, because the handlers run on the core's thread while answers
// bound to receiver_ come back on the test's thread. The tests therefore keep captured locals in
// scope until the answer has arrived.
class ChatOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // with a null service_.
        ASSERT_TRUE(test_.start());
        service_ = std::make_unique<ChatService>(test_.service);
        service_->start();
    }

    // Reached through test_.core, not test_.service, so the call log can still be read after a
    // test has reset the service.
    FakeChatsManager& chats() { return *test_.core->chats(); }
    // Holds the core's thread until the returned function opens it again.
    std::function<void()> holdCoreThread()
    {
        // Both flags are shared pointers because the queued lambda and the returned function
        // outlive this call.
        auto open = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<std::atomic<bool>>(false);
        // The loop occupies the core's thread, so functions posted later stay queued. The returned
        // function has to be called, or that thread spins for good.
        QMetaObject::invokeMethod(test_.core.get(), [open, held] {
            held->store(true);
            while (!open->load())
                QThread::yieldCurrentThread();
        });
        // Returning earlier would let the caller go on before the thread is really held, and the
        // order it wants to set up would be left to chance.
        EXPECT_TRUE(waitUntil([held] { return held->load(); }));
        return [open] { open->store(true); };
    }

    // Members are destroyed in reverse order: receiver_ goes first, then the service, and the core
    // it works on last.
    RepositoryTestCore test_;
    std::unique_ptr<ChatService> service_;
    QObject receiver_;
};

}  // namespace

// Tests the limit one pixel to each side: 128x128 still reads the small avatar, while 129x128 and
// 128x129 read the big one, so a single direction above 128 is enough.
TEST_F(ChatOperationsTest, AvatarsAbove128InEitherDirectionAreTheBigOneAndFailedReadsEmpty)
{
    // Chat 5 gets bytes along with its error status. The empty answer expected for it shows that
    // the status decides, not whether bytes are there.
    chats().onGetChatSmallAvatarV2 = [](qlonglong id) {
        return CoreApi::ByteArrayResult{id == 5 ? APIResult::InvalidId : APIResult::Ok, "small"};
    };
    chats().onGetChatBigAvatarV2 = [](qlonglong) { return CoreApi::ByteArrayResult{APIResult::Ok, "big"}; };
    const struct
    {
        qint64 chat;
        QSize size;
        QByteArray bytes;
    } cases[] = {
        {1, {128, 128}, "small"}, {2, {129, 128}, "big"}, {3, {128, 129}, "big"}, {5, {16, 16}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chat);
        // An optional tells "no answer yet" from "answered with nothing", which chat 5 needs
        // because its expected bytes are empty.
        std::optional<QPair<qint64, QByteArray>> answer;
        service_->requestChatAvatar(c.chat, c.size, ChatAvatarDelegate(&receiver_, [&](qint64 id, const QByteArray& b) {
                                        answer = qMakePair(id, b);
                                    }));
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->first, c.chat);
        EXPECT_EQ(answer->second, c.bytes);
    }
    // Chats 2 and 3 account for both calls, so the failed small read of chat 5 does not fall back
    // to the big avatar.
    EXPECT_EQ(chats().callCount("getChatBigAvatarV2"), 2);
    for (const FakeCallLog::Call& call : chats().calls())
        EXPECT_EQ(call.thread, test_.core->coreThread()) << call.name.toStdString();
}

// Covers two moments at which the manager can be missing: after the request was queued, and before
// it was made. In both the caller still gets an answer, with its own chat id in the queued case,
// so it is not left waiting.
TEST_F(ChatOperationsTest, AvatarsWithoutTheManagerAnswerEmptyAtOnceOrWhenTheFunctionRuns)
{
    chats().onGetChatSmallAvatarV2 = [](qlonglong) { return CoreApi::ByteArrayResult{APIResult::Ok, "small"}; };
    std::optional<QByteArray> answer;
    const ChatAvatarDelegate record(&receiver_, [&](qint64 id, const QByteArray& b) {
        EXPECT_EQ(id, 8);
        answer = b;
    });

    // Gone by the time the function runs on the core's thread.
    const auto open = holdCoreThread();
    // The order matters. The request is queued behind the held function while the manager still
    // exists, the reset takes the manager away, and only then does open() let the queued function
    // run.
    service_->requestChatAvatar(8, {32, 32}, record);
    test_.service.reset();
    open();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isEmpty());

    // None from the start: at once, on this thread.
    answer.reset();
    ChatService noCore(nullptr);
    // A direct delegate runs inside the call, so the answer is checked on the next line without
    // waiting.
    noCore.requestChatAvatar(8, {32, 32}, ChatAvatarDelegate::direct([&](qint64, const QByteArray& b) { answer = b; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isEmpty());
    // The handler would have answered "small"; a count of zero shows that the empty answers do not
    // come from a read.
    EXPECT_EQ(chats().callCount("getChatSmallAvatarV2"), 0);
}

TEST_F(ChatOperationsTest, AChatWithoutALastMessageSortsByItsCreationDate)
{
    // The two dates differ, so a chat sorted by the wrong one fails the comparison.
    const QDateTime messageDate = QDateTime::fromMSecsSinceEpoch(1650000000000, Qt::UTC);
    const QDateTime creationDate = QDateTime::fromMSecsSinceEpoch(1640000000000, Qt::UTC);
    // Chat 2 reports message id 0 with an Ok status: having no last message is told by the id, not
    // by an error.
    chats().onGetChatLastMessageId = [](qlonglong chatId) {
        return CoreApi::Int64Result{APIResult::Ok, chatId == 1 ? 900 : 0};
    };
    chats().onGetMessageDateTime = [&](qlonglong id) {
        return CoreApi::DateTimeResult{APIResult::Ok, id == 900 ? messageDate : QDateTime()};
    };
    chats().onGetChatCreationDate = [&](qlonglong) { return CoreApi::DateTimeResult{APIResult::Ok, creationDate}; };

    std::optional<QList<QPair<QDateTime, qint64>>> dates;
    service_->requestChatsSortDates({1, 2}, ChatsSortDatesDelegate(&receiver_, [&](const QList<QPair<QDateTime, qint64>>& d) {
                                        dates = d;
                                    }));
    ASSERT_TRUE(waitUntil([&] { return dates.has_value(); }));
    ASSERT_EQ(dates->size(), 2);
    // Looks at the chat id of each pair instead of its position, so the order of the answer is
    // left open.
    for (const auto& [date, chatId] : *dates)
        EXPECT_EQ(date, chatId == 1 ? messageDate : creationDate) << chatId;

    std::optional<QPair<qint64, QDateTime>> single;
    service_->requestChatSortDate(2, ChatSortDateDelegate(&receiver_, [&](qint64 id, const QDateTime& d) {
                                      single = qMakePair(id, d);
                                  }));
    ASSERT_TRUE(waitUntil([&] { return single.has_value(); }));
    EXPECT_EQ(single->first, 2);
    EXPECT_EQ(single->second, creationDate);
    // Counted over both requests: only chat 1 has a message to date. Id 0 of chat 2 leads to no
    // date read, neither in the list nor in the single request.
    EXPECT_EQ(chats().callCount("getMessageDateTime"), 1);
}

TEST_F(ChatOperationsTest, OpeningASingleChatAnnouncesTheChatBeforeTheCallersAnswer)
{
    // Atomic because the test's thread sets it between cases and the handler reads it on the
    // core's thread.
    std::atomic<int> coreResult{0};
    // The chat id is made from the contact id, 4 giving 40, so the id in both texts is shown to
    // come from the core's answer and not from the request.
    chats().onRequestOpenSingleChatV2 = [&](qlonglong contactId, OpenSingleChatResultDelegate delegate) {
        delegate(CoreApi::OpenSingleChatResult(coreResult.load()), contactId * 10);
    };
    QStringList order;
    // The signal and the answer append to the same list, which makes their relative order visible.
    QObject::connect(service_.get(), &IChatService::callbackOpenSingleChatResult, &receiver_,
                     [&](qint64 chatId) { order << QStringLiteral("announced %1").arg(chatId); });
    // Pairs the core's code with the service's result. The numbers are not the same on both sides:
    // 0 becomes 1, 1 becomes 3, and 7, outside the run of 0 to 3, becomes 0. Result 2 does not
    // occur here; it is the answer without a core, checked below.
    const struct
    {
        int core;
        int result;
    } cases[] = {{0, 1}, {1, 3}, {2, 4}, {3, 5}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        order.clear();
        coreResult = c.core;
        service_->requestOpenSingleChat(4, OpenChatResultDelegate(&receiver_, [&](OpenChatResult r, qint64 chatId) {
                                            order << QStringLiteral("answered %1 %2").arg(int(r)).arg(chatId);
                                        }));
        // Two entries are awaited in each case, so the chat is announced for the other codes as
        // well as for 0.
        ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
        EXPECT_EQ(order, QStringList({"announced 40", QStringLiteral("answered %1 40").arg(c.result)}));
    }

    // Without a core: (2, 0) at once and no announcement.
    ChatService noCore(nullptr);
    QSignalSpy announced(&noCore, &IChatService::callbackOpenSingleChatResult);
    std::optional<QPair<int, qint64>> answer;
    noCore.requestOpenSingleChat(4, OpenChatResultDelegate::direct([&](OpenChatResult r, qint64 chatId) {
        answer = qMakePair(int(r), chatId);
    }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, qMakePair(2, qint64(0)));
    // Gives an announcement that was queued the chance to arrive before the count is read as zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.count(), 0);
}

// The channel and encryption choices make four combinations, and each must reach a core operation
// of its own with the contacts, name, big avatar and small avatar in that order.
TEST_F(ChatOperationsTest, GroupsAndChannelsReachTheirFourCoreFormsAndAnswerTheNewId)
{
    using Create = std::function<qlonglong(QList<qint64>, QString, QByteArray, QByteArray)>;
    // Each form answers a different id, so the id that reaches the caller also tells which form
    // was used.
    const auto answering = [](qlonglong id) -> Create {
        return [id](QList<qint64>, QString, QByteArray, QByteArray) { return id; };
    };
    chats().onRequestCreateGroupChatWithAvatarV2 = answering(11);
    chats().onRequestCreateUnencryptedFreeToJoinGroupChat = answering(12);
    chats().onRequestCreateChannelWithAvatar = answering(13);
    chats().onRequestCreateUnencryptedChannel = answering(14);
    const struct
    {
        bool channel;
        bool encrypted;
        const char* form;
        qint64 id;
    } cases[] = {
        {false, true, "requestCreateGroupChatWithAvatarV2", 11},
        {false, false, "requestCreateUnencryptedFreeToJoinGroupChat", 12},
        {true, true, "requestCreateChannelWithAvatar", 13},
        {true, false, "requestCreateUnencryptedChannel", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const NewChatParameters parameters{{3, 4}, QStringLiteral("team %1").arg(c.id), "BIG", "small", c.encrypted};
        std::optional<qint64> answer;
        const ChatIdDelegate record(&receiver_, [&](qint64 id) { answer = id; });
        if (c.channel)
            service_->requestCreateChannel(parameters, record);
        else
            service_->requestCreateGroupChat(parameters, record);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.id);
        const QList<FakeCallLog::Call> calls = chats().calls(c.form);
        // The log is not cleared between cases, so one call per form also means that no earlier
        // case strayed into this one.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().arguments.at(0).value<QList<qint64>>(), QList<qint64>({3, 4}));
        EXPECT_EQ(calls.first().arguments.at(1).toString(), parameters.name);
        EXPECT_EQ(calls.first().arguments.at(2).toByteArray(), "BIG");
        EXPECT_EQ(calls.first().arguments.at(3).toByteArray(), "small");
    }

    // The manager gone when the function runs: 0.
    const auto open = holdCoreThread();
    std::optional<qint64> answer;
    // Queued while the core's thread is held, so the manager is there when the request is made and
    // gone when the function runs.
    service_->requestCreateGroupChat({{3}, "late", {}, {}, true}, ChatIdDelegate(&receiver_, [&](qint64 id) { answer = id; }));
    test_.service.reset();
    open();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 0);
}

// Both requests are made after the stop, but only one line is expected: the missing manager is
// logged for a channel and passed over silently for a group chat.
TEST_F(ChatOperationsTest, AChannelWithoutTheManagerIsRefusedWithTheCriticalLine)
{
    test_.stop();
    LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
    service_->requestCreateChannel({{1}, "c", {}, {}, true}, ChatIdDelegate());
    service_->requestCreateGroupChat({{1}, "g", {}, {}, true}, ChatIdDelegate());
    EXPECT_EQ(critical.lines(), QStringList({"ChatService requestCreateChannel Chat manager is not available!"}));
}

// Seven results give five alerts, because result 0, sent for chats 43 and 9, raises none.
TEST_F(ChatOperationsTest, FailedCreationsAndDeletionsAreAlertedWithTheResultsName)
{
    QSignalSpy alerts(service_.get(), &ChatService::alertRequested);
    // Emitted on the core's thread, so the alerts have to cross to the test's thread before the
    // spy sees them.
    const auto created = [&](qlonglong chatId, int result) {
        test_.core->onCoreThread(
            [&] { emit chats().callbackCreateGroupChatV3Result(chatId, CoreApi::NewChatResult(result)); });
    };
    const auto deleted = [&](qlonglong chatId, int result) {
        test_.core->onCoreThread(
            [&] { emit chats().callbackDeleteAndCloseChatResult(chatId, CoreApi::CloseChatResult(result)); });
    };
    created(42, 2);
    created(43, 0);
    created(44, 9);
    deleted(7, 1);
    deleted(8, 2);
    deleted(9, 0);
    deleted(10, 6);
    ASSERT_TRUE(waitUntil([&] { return alerts.count() == 5; }));
    // Delivers whatever is still queued, so a surplus alert would show up in the list compared
    // below.
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QList<QVariant>& alert : alerts) {
        texts << alert.at(0).toString();
        EXPECT_EQ(alert.at(1).toInt(), 3000);
    }
    // The text depends on which enum the number belongs to: 2 reads NetworkError for a creation
    // and InsufficientPrivileges for a deletion. Numbers without a name, 9 and 6, are printed with
    // their type and value.
    EXPECT_EQ(texts, QStringList({"Failed to create chat #42: NetworkError",
                                  "Failed to create chat #44: Unknown_::CoreApi::NewChatResult_state(9)",
                                  "Failed to delete chat #7: InvalidId",
                                  "Failed to delete chat #8: InsufficientPrivileges",
                                  "Failed to delete chat #10: Unknown_::CoreApi::CloseChatResult_state(6)"}));
}

// Runs three joins: one that succeeds, one the server refuses, and one that succeeds in the core
// while no chat repository is registered.
TEST_F(ChatOperationsTest, JoiningAnnouncesOnlyASuccessThroughTheChatRepositoryOnALaterTurn)
{
    std::atomic<int> coreResult{0};
    chats().onRequestJoinChatByChatId = [&](qlonglong chatId, CoreApi::JoinChatByChatIdResultDelegate delegate) {
        delegate(CoreApi::GetChatResult(coreResult.load()), chatId);
    };
    auto* repository = new ChatRepository(test_.service);
    // The registry is shared by the whole process, so the repository is taken out again further
    // down and does not reach later tests.
    ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(repository));
    QSignalSpy joined(repository, &ChatRepository::chatJoined);

    service_->requestJoinChat(21);
    // Read before this thread has waited for anything, so a request posted straight from the call
    // could not be relied on to show here; the zero belongs to a call that is put off.
    EXPECT_EQ(chats().callCount("requestJoinChatByChatId"), 0) << "not before a later turn";
    ASSERT_TRUE(waitUntil([&] { return joined.count() == 1; }));
    EXPECT_EQ(joined.first().at(0).toLongLong(), 21);
    EXPECT_TRUE(joined.first().at(1).toBool());
    EXPECT_EQ(chats().calls("requestJoinChatByChatId").first().thread, test_.core->coreThread());

    coreResult = int(CoreApi::GetChatServerRefused);
    service_->requestJoinChat(22);
    // Waiting for the call alone would not do: the refusal must also have had time to travel back
    // before the unchanged count of joins means something.
    ASSERT_TRUE(chats().waitForCalls("requestJoinChatByChatId", 2));
    test_.drain();
    EXPECT_EQ(joined.count(), 1);

    ServiceRegistry::instance().remove<ChatRepository>();
    coreResult = 0;
    LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
    service_->requestJoinChat(23);
    // The line is awaited and not read at once, because it is logged from a lambda that runs after
    // requestJoinChat has returned.
    ASSERT_TRUE(waitUntil([&] { return !critical.lines().isEmpty(); }));
    EXPECT_EQ(critical.lines(), QStringList({"ChatService operator () Chat repository is not available!"}));
}

TEST_F(ChatOperationsTest, JoiningByUrlPassesTheChatIdWhateverTheCode)
{
    // Answers an id together with a code that is not a success. The caller's delegate takes only
    // an id, so 77 arrives and the code does not.
    chats().onRequestGetChatByParentUrl = [](QString, QString, bool, CoreApi::GetChatByParentUrlResultDelegate d) {
        d(CoreApi::GetChatNotJoinable, 77);
    };
    std::optional<qint64> answer;
    service_->requestJoinChatByUrl("https://example.org/c", "https://example.org/r",
                                   ChatIdDelegate(&receiver_, [&](qint64 id) { answer = id; }));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 77);
    const FakeCallLog::Call call = chats().calls("requestGetChatByParentUrl").first();
    EXPECT_EQ(call.arguments.at(0).toString(), "https://example.org/c");
    EXPECT_EQ(call.arguments.at(1).toString(), "https://example.org/r");
    EXPECT_TRUE(call.arguments.at(2).toBool());

    // By message: no entry carries a join address, so nothing goes to the core.
    LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
    service_->requestJoinChatByMessageId(1, 2, ChatIdDelegate());
    // No wait is needed here: the refusal is logged before the call returns.
    EXPECT_EQ(critical.lines(), QStringList({"ChatService requestJoinChatByMessageId Message repository is not available!"}));
    test_.drain();
    // The one call is from the join by URL above; draining first gives a stray request time to
    // appear.
    EXPECT_EQ(chats().callCount("requestGetChatByParentUrl"), 1);
}

TEST_F(ChatOperationsTest, ThePlainCommandsReachTheirCoreOperationsOnTheCoreThread)
{
    chats().onGetChatSuggestedContacts = [](qlonglong, QString) { return CoreApi::Int64ListResult{0, {5, 6}}; };
    service_->clearChatUnreadMessageCount(31);
    service_->clearChatMessages(32);
    service_->setChatMuted(33, true);
    service_->requestDeleteChat(34);
    std::optional<CoreApi::Int64ListResult> suggested;
    service_->requestChatSuggestedContacts(35, "an", SuggestedContactsDelegate(&receiver_, [&](const CoreApi::Int64ListResult& r) {
                                               suggested = r;
                                           }));
    // Only the last of the five requests has an answer to wait for. The checks below rely on the
    // four commands made before it having run by then.
    ASSERT_TRUE(waitUntil([&] { return suggested.has_value(); }));
    EXPECT_EQ(suggested->list, QList<qint64>({5, 6}));

    const struct
    {
        const char* name;
        QVariantList arguments;
    } expected[] = {
        {"clearChatUnreadMessageCount", {31}}, {"clearChatMessages", {32}}, {"setChatMuted", {33, true}},
        {"requestDeleteChat", {34}},           {"getChatSuggestedContacts", {35, "an"}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const QList<FakeCallLog::Call> calls = chats().calls(e.name);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().thread, test_.core->coreThread());
        // Compared as text, because the table holds plain ints while the log may hold wider
        // integers; 31 matches either way and a bool compares as "true".
        for (int i = 0; i < e.arguments.size(); ++i)
            EXPECT_EQ(calls.first().arguments.at(i).toString(), e.arguments.at(i).toString()) << i;
    }
}
