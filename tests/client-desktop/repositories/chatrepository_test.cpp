// The chat repository over the fake core on its own thread: the cache,
// loading and the order of the reads behind a chat's record, the chat-list
// providers, the chat list and the device-bot chat's id.

#include "repositories/chatdto.h"
#include "repositories/chatrepository.h"

#include "support/desktop/fakelistproviders.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>

using CoreApi::APIResult;

namespace {

// Scripts the chats controller and uses its call log to see which reads a ChatRepository makes, in
// what order and on which thread. The repository hands out shared Chat objects that begin as not
// loaded, turn to loading when a load is accepted, and are filled in once the answer is back on
// the test's thread. So a test loads, waits for the state to change and then reads the log.
// Chat::deviceBotChatId is shared by the whole process; SetUp clears it, and the tests that set it
// clear it again.
CoreApi::ChatTypeResultV2 chatRepositoryType(CoreApi::ChatType type, std::initializer_list<int> flags)
{
    CoreApi::ChatTypeResultV2 result;
    result.type = type;
    for (const int flag : flags)
        result.properties.flags[flag] = true;
    return result;
}

class ChatRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Chat::deviceBotChatId.store(0);
        // A default name for tests that do not care about it; a test that does replaces the
        // handler before loading.
        chats().onGetChatName = [](qlonglong id) {
            CoreApi::StringResult name;
            name.value = QStringLiteral("Chat %1").arg(id);
            return name;
        };
        ASSERT_TRUE(test_.start());
        // Made once the core is already running, so a test that needs the repository to notice a
        // start has to stop the core and start it again.
        repository_ = std::make_unique<ChatRepository>(test_.service);
    }

    FakeChatsManager& chats() { return *test_.core->chats(); }
    // The chats controller's calls about one chat, in the order they came.
    QStringList callsAbout(qint64 chatId)
    {
        // Takes a call's first argument for the chat's id. Calls without arguments, such as
        // getChatsList, are left out, while one that begins with some other id, as
        // getMessageDateTime does, would match if the numbers were equal.
        QStringList names;
        for (const FakeCallLog::Call& call : chats().calls())
            if (!call.arguments.isEmpty() && call.arguments.first().toLongLong() == chatId)
                names << call.name;
        return names;
    }

    RepositoryTestCore test_;
    std::unique_ptr<ChatRepository> repository_;
};

TEST_F(ChatRepositoryTest, ARecordIsReadInItsOrderAndNamedByTheChatsKind)
{
    // Chats 1 and 2 have the same flags and differ only in type, so the type alone explains why
    // one is named by getChatIVTitle and the other by getChatName. Chat 3 is a group without flags
    // and also uses getChatName.
    chats().onGetChatTypeV2 = [](qlonglong id) {
        switch (id) {
        case 1:  // a comments chat
            return chatRepositoryType(CoreApi::GroupChat, {0, 2, 3, 4, 5, 6});
        case 2:
            return chatRepositoryType(CoreApi::Channel, {0, 2, 3, 4, 5, 6});
        default:
            return chatRepositoryType(CoreApi::GroupChat, {});
        }
    };
    // For chat 3 the read fails with status 1 although the list is filled. The members must then
    // be ignored, which is why its expected calls end without getChatMemberInfo.
    chats().onGetChatMembersList = [](qlonglong id) {
        CoreApi::Int64ListResult members;
        members.status = id == 3 ? 1 : 0;
        members.list = {11, 12};
        return members;
    };
    // The type is read first because the choice of the name's source depends on it.
    const QStringList head{QStringLiteral("getChatTypeV2")};
    const QStringList middle{QStringLiteral("isChatSmallAvatarEmpty"),   QStringLiteral("getChatUnreadMessageCount"),
                             QStringLiteral("getChatUnreadMentionCount"), QStringLiteral("getChatMuted"),
                             QStringLiteral("getChatDraftV2Struct"),      QStringLiteral("getChatCreationDate"),
                             QStringLiteral("getChatMembersList"),        QStringLiteral("getChatJoined")};
    const QStringList members{QStringLiteral("getChatMemberInfo"), QStringLiteral("getChatMemberInfo")};
    const QList<QPair<qint64, QStringList>> cases{
        {1, head + QStringList{QStringLiteral("getChatIVTitle")} + middle + members},
        {2, head + QStringList{QStringLiteral("getChatName")} + middle + members},
        {3, head + QStringList{QStringLiteral("getChatName")} + middle},
    };
    for (const auto& c : cases) {
        const QSharedPointer<Chat> chat = repository_->getChatById(c.first);
        repository_->load(chat);
        ASSERT_TRUE(waitUntil([&] { return chat->isLoaded(); })) << c.first;
        // The whole list is compared, so a read that was added, left out or moved fails the test.
        EXPECT_EQ(callsAbout(c.first), c.second) << c.first;
    }
    for (const FakeCallLog::Call& call : chats().calls())
        EXPECT_EQ(call.thread, test_.core->coreThread()) << call.name.toStdString();
    const QList<FakeCallLog::Call> infos = chats().calls(QStringLiteral("getChatMemberInfo"));
    // Two members for each of chats 1 and 2 and none for chat 3. Chat 1 was fully loaded before
    // chat 2 was asked for, so the first two entries are its own.
    ASSERT_EQ(infos.size(), 4);
    EXPECT_EQ(infos.at(0).arguments.at(1).toLongLong(), 11);
    EXPECT_EQ(infos.at(1).arguments.at(1).toLongLong(), 12);
}

TEST_F(ChatRepositoryTest, OneObjectPerCachedIdAndNoneForZero)
{
    LogCapture critical("app.chatRepository", QtCriticalMsg);
    EXPECT_TRUE(repository_->getChatById(0).isNull());
    repository_->load(QSharedPointer<Chat>());
    // One line for the id 0 and one for the null pointer; both are refused without a crash.
    ASSERT_EQ(critical.lines().size(), 2);
    for (const QString& line : critical.lines())
        EXPECT_TRUE(line.endsWith(QStringLiteral("Invalid request"))) << line.toStdString();

    const QSharedPointer<Chat> chat = repository_->getChatById(4);
    EXPECT_EQ(repository_->getChatById(4), chat);
    EXPECT_TRUE(chat->isNotLoaded());
    // Getting a chat only creates and caches the object. The controller is asked nothing until
    // load.
    EXPECT_TRUE(chats().calls().isEmpty());

    repository_->load(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->isLoaded(); }));
    // Clearing the cache forgets the object but does not touch it, so whoever still holds the chat
    // keeps its data.
    repository_->clearCache();
    EXPECT_EQ(chat->name(), QStringLiteral("Chat 4"));
    const QSharedPointer<Chat> fresh = repository_->getChatById(4);
    // The old chat is still held here, so the new one cannot have the same address by chance.
    EXPECT_NE(fresh, chat);
    EXPECT_TRUE(fresh->isNotLoaded());
}

TEST_F(ChatRepositoryTest, LoadAsksOnlyForANotLoadedChatOfAStartedCore)
{
    QSignalSpy loadedSignals(repository_.get(), &ChatRepository::chatDataLoaded);
    const QSharedPointer<Chat> chat = repository_->getChatById(4);
    repository_->load(chat);
    // The state changes inside load, before any answer, and that is what makes a second load of
    // the same chat do nothing.
    EXPECT_TRUE(chat->isLoading());
    ASSERT_TRUE(waitUntil([&] { return chat->isLoaded(); }));
    ASSERT_EQ(loadedSignals.count(), 1);
    EXPECT_EQ(loadedSignals.first().first().toLongLong(), 4);

    const QSharedPointer<Chat> busy = repository_->getChatById(5);
    // Set by hand with no request behind it, so nothing will finish this load. It stands for a
    // chat whose answer is still on its way.
    busy->setLoading();
    chats().clearCalls();
    // Refused because the chat is already loaded, and the next call because the other one is
    // loading; neither reaches the controller.
    repository_->load(chat);
    repository_->load(busy);
    test_.drain();
    EXPECT_TRUE(chats().calls().isEmpty());
    EXPECT_EQ(loadedSignals.count(), 1);

    test_.stop();
    const QSharedPointer<Chat> later = repository_->getChatById(6);
    repository_->load(later);
    // With the core stopped the chat must stay not loaded. If it were marked as loading, the load
    // after the restart would be refused.
    EXPECT_TRUE(later->isNotLoaded());
    ASSERT_TRUE(test_.start());
    repository_->load(later);
    EXPECT_TRUE(waitUntil([&] { return later->isLoaded(); }));
    // The chat left Loading by the stopped core is asked for again.
    EXPECT_TRUE(busy->isNotLoaded());
}

TEST_F(ChatRepositoryTest, EveryHeldChatOfALongRunEndsLoaded)
{
    QList<QSharedPointer<Chat>> held;
    for (qint64 id = 1; id <= 1200; ++id) {
        // Keeping every pointer holds all 1200 chats alive, so each one can be checked at the end
        // whatever the cache does.
        held.append(repository_->getChatById(id));
        repository_->load(held.last());
    }
    // Made after all the loads were asked for, yet it misses none, because the answers reach this
    // thread only while waitUntil handles its events.
    QSignalSpy loadedSignals(repository_.get(), &ChatRepository::chatDataLoaded);
    ASSERT_TRUE(waitUntil([&] { return loadedSignals.count() == 1200; }));
    int notLoaded = 0;
    for (const QSharedPointer<Chat>& chat : held)
        notLoaded += chat->isLoaded() ? 0 : 1;
    EXPECT_EQ(notLoaded, 0);
    EXPECT_EQ(repository_->getChatById(1200), held.last());
}

TEST_F(ChatRepositoryTest, MetaInfoOfTheWholeListInOneDelivery)
{
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
    chats().onGetChatsList = [] { return QList<qint64>{1, 2, 3}; };
    chats().onGetChatCreationDate = [created](qlonglong id) {
        CoreApi::DateTimeResult result;
        result.value = created.addDays(id);
        return result;
    };
    // Chat 2 has no last message and gives an error code. Chats 1 and 3 give the message ids 101
    // and 103.
    chats().onGetChatLastMessageId = [](qlonglong id) {
        CoreApi::Int64Result result;
        result.code = id == 2 ? APIResult::InvalidId : APIResult::Ok;
        result.value = id == 2 ? 0 : 100 + id;
        return result;
    };
    // The date follows from the message's id, so message 101 is 101 seconds after created and a
    // date given to the wrong chat would show.
    chats().onGetMessageDateTime = [created](qlonglong messageId) {
        CoreApi::DateTimeResult result;
        result.value = created.addSecs(messageId);
        return result;
    };
    // Chat 3 is a comments chat, named by its instant-view title.
    chats().onGetChatTypeV2 = [](qlonglong id) {
        CoreApi::ChatTypeResultV2 type;
        type.type = id == 3 ? CoreApi::GroupChat : CoreApi::SingleChat;
        type.properties.flags[ChatPropertyFlags::kUnencrypted] = id == 3;
        type.properties.flags[ChatPropertyFlags::kComments] = id == 3;
        return type;
    };
    chats().onGetChatName = [](qlonglong id) {
        CoreApi::StringResult name;
        name.value = QStringLiteral("Name %1").arg(id);
        return name;
    };
    chats().onGetChatIVTitle = [](qlonglong id) {
        CoreApi::StringResult title;
        title.value = QStringLiteral("Title %1").arg(id);
        return title;
    };
    FakeListMetaInfoProvider<ChatMetaInfoDTO> provider;
    repository_->load(&provider);
    EXPECT_TRUE(provider.isLoading());
    ASSERT_TRUE(waitUntil([&] { return provider.isLoaded(); }));
    // The provider is already loaded, so this must ask for nothing; the counts of 1 below confirm
    // it.
    repository_->load(&provider);
    test_.drain();
    EXPECT_EQ(provider.deliveries, 1);
    EXPECT_EQ(chats().callCount(QStringLiteral("getChatsList")), 1);

    ASSERT_EQ(provider.received.size(), 3);
    EXPECT_EQ(provider.received.at(0).chatId, 1);
    EXPECT_EQ(provider.received.at(0).creationDate.value, created.addDays(1));
    EXPECT_EQ(provider.received.at(0).lastMessageDate.value, created.addSecs(101));
    EXPECT_EQ(provider.received.at(1).chatId, 2);
    // The error from reading the message's id is passed on as the date's own code, and the date
    // stays invalid instead of holding a default that looks real.
    EXPECT_EQ(provider.received.at(1).lastMessageDate.code, APIResult::InvalidId);
    EXPECT_FALSE(provider.received.at(1).lastMessageDate.value.isValid());
    EXPECT_EQ(provider.received.at(2).lastMessageDate.value, created.addSecs(103));
    QList<qint64> askedDates;
    for (const FakeCallLog::Call& call : chats().calls(QStringLiteral("getMessageDateTime")))
        askedDates << call.arguments.first().toLongLong();
    // No date is asked for chat 2, since it has no message id to ask with.
    EXPECT_EQ(askedDates, (QList<qint64>{101, 103}));
    QStringList names;
    for (const ChatMetaInfoDTO& info : provider.received)
        names << info.name.value;
    EXPECT_EQ(names, (QStringList{"Name 1", "Name 2", "Title 3"}));

    LogCapture critical("app.chatRepository", QtCriticalMsg);
    // The cast chooses which load is meant, as a bare null pointer could fit more than one of
    // them.
    repository_->load(static_cast<FakeListMetaInfoProvider<ChatMetaInfoDTO>*>(nullptr));
    EXPECT_EQ(critical.lines().size(), 1);
}

TEST_F(ChatRepositoryTest, FilteredProviderTakesOnlyTheAnswerToItsCurrentFilter)
{
    chats().onGetChatsListFiltered2 = [](QString filter, QString) {
        return filter == QStringLiteral("pri") ? QList<qint64>{2} : QList<qint64>{1, 2};
    };
    FakeFilteredListProvider provider;
    provider.setFilterString(QStringLiteral("pr"));
    repository_->load(&provider);
    // Changed before the first answer can be handled on this thread, so the list {1, 2} for "pr"
    // comes back when the filter is already "pri".
    provider.setFilterString(QStringLiteral("pri"));
    repository_->load(&provider);
    ASSERT_TRUE(waitUntil([&] { return provider.answers == 2; }));
    // Both answers reached the provider, but only the one for "pri" was taken. Taking the older
    // one as well would show chats that do not match what the user has typed.
    EXPECT_EQ(provider.loaded, QList<QList<qint64>>{{2}});
    const QList<FakeCallLog::Call> asked = chats().calls(QStringLiteral("getChatsListFiltered2"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.first().arguments.at(1).toString(), QStringLiteral("Private messages"));
}

TEST_F(ChatRepositoryTest, ChatListIsAnnouncedOncePerRequestAfterItReturned)
{
    chats().onGetChatsList = [] { return QList<qint64>{5, 6}; };
    QSignalSpy lists(repository_.get(), &ChatRepository::chatListLoaded);
    repository_->requestChatList();
    repository_->requestChatList();
    // The signal must not come from inside requestChatList, so a caller still busy with the
    // request is not called back in the middle of it.
    EXPECT_EQ(lists.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return lists.count() == 2; }));
    test_.drain();
    // Counted again after the drain, to catch a list announced more than once for a request.
    EXPECT_EQ(lists.count(), 2);
    EXPECT_EQ(lists.first().first().value<QList<qint64>>(), (QList<qint64>{5, 6}));
}

TEST_F(ChatRepositoryTest, DeviceBotChatIdIsKeptWhenALaterReadFails)
{
    std::atomic<int> reads{0};
    chats().onGetDeviceBotChatId = [&] {
        CoreApi::Int64Result result;
        // The first read finds 0 and raises it to 1, giving Ok and 9. The second finds 1 and
        // raises it to 2, giving InvalidId and 0.
        result.code = reads++ == 0 ? APIResult::Ok : APIResult::InvalidId;
        result.value = reads == 1 ? 9 : 0;
        return result;
    };
    // The repository was made after the first start: the next one is read.
    EXPECT_EQ(Chat::deviceBotChatId.load(), 0);
    test_.stop();
    ASSERT_TRUE(test_.start());
    ASSERT_TRUE(waitUntil([&] { return reads.load() == 1; }));
    // The counter goes up inside the controller's handler, before the repository has the result,
    // so the drain is needed for the id to be stored.
    test_.drain();
    EXPECT_EQ(Chat::deviceBotChatId.load(), 9);
    EXPECT_TRUE(repository_->getChatById(9)->isDeviceBotChat());

    test_.stop();
    ASSERT_TRUE(test_.start());
    ASSERT_TRUE(waitUntil([&] { return reads.load() == 2; }));
    test_.drain();
    // The failed read carried the value 0, which must not replace the known 9, or the chat would
    // no longer be recognised.
    EXPECT_EQ(Chat::deviceBotChatId.load(), 9);
    Chat::deviceBotChatId.store(0);
}

TEST_F(ChatRepositoryTest, ARepositoryMadeBeforeTheCoreStartedFollowsItsStart)
{
    // A separate core that is not started yet, as SetUp has already started the fixture's own.
    RepositoryTestCore late;
    late.core->chats()->onGetDeviceBotChatId = [] {
        CoreApi::Int64Result result;
        result.value = 12;
        return result;
    };
    ChatRepository repository(late.service);
    const QSharedPointer<Chat> chat = repository.getChatById(3);
    // Refused and not kept for later: the chat is loaded only when it is asked for again after the
    // start.
    repository.load(chat);
    EXPECT_TRUE(chat->isNotLoaded());
    ASSERT_TRUE(late.start());
    late.drain();
    // Nobody asked for this id, so the repository must have read it by itself when the core
    // started.
    EXPECT_EQ(Chat::deviceBotChatId.load(), 12);
    repository.load(chat);
    EXPECT_TRUE(waitUntil([&] { return chat->isLoaded(); }));
    Chat::deviceBotChatId.store(0);
}

TEST_F(ChatRepositoryTest, ALoadAnsweredAfterTheRepositoryWentIsDropped)
{
    const QSharedPointer<Chat> chat = repository_->getChatById(3);
    repository_->load(chat);
    // The answer can be handled only when this thread runs its events, in the drain below, and by
    // then the repository is gone.
    repository_.reset();
    test_.drain();
    // Still loading means that the late answer was dropped. The chat outlives the repository but
    // is neither filled in nor set back.
    EXPECT_TRUE(chat->isLoading());
}

}  // namespace
