// The chat repository's requests over the fake core on its own thread: what
// reaches the chats controller, in which order and on which thread, and how
// the answers come back (signals, log lines, the link service).

#include "repositories/chatrepository.h"
#include "services/applinkservice.h"

#include "support/desktop/recordingurlopener.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Runs a ChatRepository and a real AppLinkService over the fake core. A test sets a hook for the
// core's answer, calls the repository on its own thread, and checks the logged call through
// onlyCall or the answer through signals, log lines or the opened links.
class ChatRepositoryRequestsTest : public ::testing::Test
{
protected:
    // The link service is created first because the repository is given a plain pointer to it.
    void SetUp() override
    {
        ASSERT_TRUE(test_.start());
        links_ = std::make_unique<AppLinkService>(std::make_unique<RecordingUrlOpener>(&opened_));
        repository_ = std::make_unique<ChatRepository>(test_.service);
        repository_->setAppLinkService(links_.get());
    }

    FakeChatsManager& chats() { return *test_.core->chats(); }
    // The arguments of the one call of that name, once it has come.
    QVariantList onlyCall(const char* name)
    {
        // Waits for the call, then checks that it came once and on the core's thread. A test that
        // calls this twice for one slot has to clear the log in between, or the count is 2.
        const QString slot = QString::fromLatin1(name);
        EXPECT_TRUE(chats().waitForCalls(slot)) << name;
        const QList<FakeCallLog::Call> calls = chats().calls(slot);
        EXPECT_EQ(calls.size(), 1) << name;
        // The EXPECTs above do not stop the function, and first() must not be called on an empty
        // list. The caller gets an empty list and should check its size before indexing.
        if (calls.isEmpty())
            return {};
        EXPECT_EQ(calls.first().thread, test_.core->coreThread()) << name;
        return calls.first().arguments;
    }

    RepositoryTestCore test_;
    // Filled by the URL opener through the pointer it was given, so it is declared before links_
    // and is destroyed after it.
    QList<QUrl> opened_;
    std::unique_ptr<AppLinkService> links_;
    // Declared last and so destroyed first, while the link service and the core it points to still
    // exist.
    std::unique_ptr<ChatRepository> repository_;
};

// A draft here has separate reply and edit ids, while the core's has one messageId with a type.
// The table fixes the mapping, and the rest covers an empty draft and a refused store.
TEST_F(ChatRepositoryRequestsTest, DraftsReachTheCoreWithTheEditIdWinning)
{
    // Changed on the test's thread and read by the hook on the core's thread.
    std::atomic<bool> stored{true};
    chats().onUpdateChatDraftV2Struct = [&](qlonglong, const CoreApi::ChatDraftV2&) { return stored.load(); };
    struct Case
    {
        qint64 reply;
        qint64 edit;
        qint32 kind;
        qint64 id;
    };
    // With reply 4 and edit 9 the edit wins: type 1, id 9. Reply 4 alone gives type 2, id 4, and
    // with neither id both fields are 0.
    const Case cases[] = {{4, 9, 1, 9}, {4, 0, 2, 4}, {0, 9, 1, 9}, {0, 0, 0, 0}};
    QSignalSpy drafts(repository_.get(), &ChatRepository::chatDraftChanged);
    for (const Case& c : cases) {
        chats().clearCalls();
        ChatDraft draft;
        draft.text = QStringLiteral("typed");
        // The length is given so that the bytes are taken by count and not up to a terminator.
        draft.textEntities = QByteArray("\x01\x02", 2);
        draft.replyMessageId = c.reply;
        draft.editMessageId = c.edit;
        repository_->updateChatDraft(7, draft);
        const QVariantList arguments = onlyCall("updateChatDraftV2Struct");
        ASSERT_GE(arguments.size(), 2);
        EXPECT_EQ(arguments.at(0).toLongLong(), 7);
        const auto sent = arguments.at(1).value<CoreApi::ChatDraftV2>();
        EXPECT_EQ(sent.type, c.kind) << c.reply << " " << c.edit;
        EXPECT_EQ(sent.messageId, c.id) << c.reply << " " << c.edit;
        EXPECT_EQ(sent.text, QStringLiteral("typed"));
        EXPECT_EQ(sent.textEntities, QByteArray("\x01\x02", 2));
    }

    chats().clearCalls();
    // An empty draft is sent like any other and not skipped; this is how a stored draft gets
    // cleared.
    repository_->updateChatDraft(8, ChatDraft());
    const auto empty = onlyCall("updateChatDraftV2Struct").at(1).value<CoreApi::ChatDraftV2>();
    EXPECT_EQ(empty, CoreApi::ChatDraftV2());

    LogCapture warnings("app.chatRepository", QtWarningMsg);
    // Set before the request, since the hook reads it when the call reaches the core's thread.
    stored = false;
    chats().clearCalls();
    repository_->updateChatDraft(8, ChatDraft());
    onlyCall("updateChatDraftV2Struct");
    ASSERT_TRUE(waitUntil([&] { return !warnings.lines().isEmpty(); }));
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral("Unable to update chat draft!")});
    test_.drain();
    // Six updates were sent, five stored and one refused, and none of them comes back as
    // chatDraftChanged.
    EXPECT_EQ(drafts.count(), 0);
}

// Each request is sent alone and its full argument list compared. Mind the avatar requests: the
// repository takes "S" before "B", the core gets "B" before "S", and as both are byte arrays the
// compiler would not notice a swap.
TEST_F(ChatRepositoryRequestsTest, RequestsReachTheirSlotsWithTheArgumentsInTheCoresOrder)
{
    struct Case
    {
        const char* slot;
        std::function<void(ChatRepository&)> send;
        // Listed in the order of the core's slot, which is not always that of the repository's
        // method. For requestLeaveChat the id 0 is expected to pass through unchanged.
        QVariantList arguments;
    };
    const QList<qint64> members{11, 12};
    const QList<Case> cases{
        {"requestCloseChat", [](ChatRepository& r) { r.requestCloseChat(5); }, {qlonglong(5)}},
        {"requestDeleteChat", [](ChatRepository& r) { r.requestDeleteChat(5); }, {qlonglong(5)}},
        {"requestDeleteAndCloseChat", [](ChatRepository& r) { r.requestDeleteAndCloseChat(5); }, {qlonglong(5)}},
        {"requestLeaveChat", [](ChatRepository& r) { r.requestLeaveChat(0); }, {qlonglong(0)}},
        {"requestAddMembersToChat",
         [&](ChatRepository& r) { r.requestAddMembersToChat(5, members); },
         {qlonglong(5), QVariant::fromValue(members)}},
        {"requestRemoveMembersFromChat",
         [&](ChatRepository& r) { r.requestRemoveMembersFromChat(5, members); },
         {qlonglong(5), QVariant::fromValue(members)}},
        {"requestSetChatAdmin",
         [](ChatRepository& r) { r.requestSetChatAdmin(5, 11, true); },
         {qlonglong(5), qlonglong(11), true}},
        {"requestUpdateChatName",
         [](ChatRepository& r) { r.requestUpdateChatName(5, QStringLiteral("N")); },
         {qlonglong(5), QStringLiteral("N")}},
        {"requestUpdateChatAvatarV2",
         [](ChatRepository& r) { r.requestUpdateChatAvatar(5, "S", "B"); },
         {qlonglong(5), QByteArray("B"), QByteArray("S")}},
        {"requestUpdateChatNameAndAvatarV2",
         [](ChatRepository& r) { r.requestUpdateChatNameAndAvatar(5, QStringLiteral("N"), "S", "B"); },
         {qlonglong(5), QStringLiteral("N"), QByteArray("B"), QByteArray("S")}},
        {"requestChatInfoUpdate", [](ChatRepository& r) { r.requestChatInfoUpdate(5); }, {qlonglong(5)}},
    };
    for (const Case& c : cases) {
        chats().clearCalls();
        c.send(*repository_);
        const QVariantList arguments = onlyCall(c.slot);
        // Asserted so that the loop below cannot index past the end, and so that an extra argument
        // is noticed too.
        ASSERT_EQ(arguments.size(), c.arguments.size()) << c.slot;
        for (int i = 0; i < c.arguments.size(); ++i)
            EXPECT_EQ(arguments.at(i), c.arguments.at(i)) << c.slot << " argument " << i;
    }
}

TEST_F(ChatRepositoryRequestsTest, NothingIsSentWhileTheCoreIsStopped)
{
    // The three requests after the stop differ in kind: a plain one, one that expects an answer,
    // and a draft. None may reach the controller.
    test_.stop();
    repository_->requestCloseChat(5);
    repository_->requestChatJoinUrl(5);
    repository_->updateChatDraft(5, ChatDraft());
    test_.drain();
    EXPECT_TRUE(chats().calls().isEmpty());
}

TEST_F(ChatRepositoryRequestsTest, InstantViewsOfCommentsChatsAreConvertedOrLoggedByName)
{
    // Both values are set by the test and read in the hook on the core's thread, so one hook
    // serves all the answers below.
    std::atomic<int> answer{0};
    std::atomic<int> kind{0};
    chats().onRequestIVForCommentsChat = [&](qlonglong, CoreApi::IVForCommentsChatResultDelegate delegate) {
        CoreApi::IVUrlInfo info;
        info.url = QStringLiteral("https://page.example/a");
        info.ivUrl = QStringLiteral("https://view.example/a");
        info.type = kind.load();
        delegate(CoreApi::IVForCommentsChatResult(answer.load()), info);
    };
    QSignalSpy loaded(repository_.get(), &ChatRepository::chatIVInfoLoaded);

    repository_->requestIVForCommentsChat(5);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(loaded.at(0).at(0).toLongLong(), 5);
    // With type 0 the signal carries only the view's address as url, and originalUrl stays empty
    // although the core did send a page address.
    auto info = loaded.at(0).at(1).value<ResolvedUrlInfo>();
    EXPECT_EQ(info.kind, int(ResolvedUrlInfo::ViewOnly));
    EXPECT_EQ(info.url, QStringLiteral("https://view.example/a"));
    EXPECT_TRUE(info.originalUrl.isEmpty());

    // With type 1 the same answer becomes ViewOfPage: url is still the view, and the page address
    // now arrives as originalUrl.
    kind = 1;
    repository_->requestIVForCommentsChat(5);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 2; }));
    info = loaded.at(1).at(1).value<ResolvedUrlInfo>();
    EXPECT_EQ(info.kind, int(ResolvedUrlInfo::ViewOfPage));
    EXPECT_EQ(info.url, QStringLiteral("https://view.example/a"));
    EXPECT_EQ(info.originalUrl, QStringLiteral("https://page.example/a"));

    LogCapture warnings("app.chatRepository", QtWarningMsg);
    // Codes 1 to 3 are logged by their names. 7 has no name in the enum, so the line must show the
    // invalid form instead of a bare number.
    const QList<QPair<int, QString>> failures{
        {1, QStringLiteral("Unable to get IV info for 5:InvalidId")},
        {2, QStringLiteral("Unable to get IV info for 5:InvalidReferrer")},
        {3, QStringLiteral("Unable to get IV info for 5:NetworkError")},
        {7, QStringLiteral("Unable to get IV info for 5:::CoreApi::IVForCommentsChatResult(<Invalid>)")},
    };
    for (const auto& failure : failures) {
        // Emptied before each request, so that the wait below ends on this answer's line and not
        // on the previous one.
        warnings.clear();
        answer = failure.first;
        repository_->requestIVForCommentsChat(5);
        ASSERT_TRUE(waitUntil([&] { return !warnings.lines().isEmpty(); })) << failure.first;
        EXPECT_EQ(warnings.lines(), QStringList{failure.second});
    }
    test_.drain();
    // Still the two from the successful answers: a failure is only logged, and a caller waiting
    // for chatIVInfoLoaded hears nothing.
    EXPECT_EQ(loaded.count(), 2);
}

// The result signal comes for success and failure alike, with the flag as its second argument.
TEST_F(ChatRepositoryRequestsTest, ClearingAnswersWithTheChatAfterAWarningOnFailure)
{
    std::atomic<bool> cleared{false};
    chats().onClearChatMessages = [&](qlonglong) { return cleared.load(); };
    QSignalSpy results(repository_.get(), &ChatRepository::clearChatMessagesResult);
    LogCapture warnings("default", QtWarningMsg);

    repository_->requestClearChatMessages(5);
    ASSERT_TRUE(waitUntil([&] { return results.count() == 1; }));
    // Only the signal was waited for, so the warning has to be logged before the signal is
    // emitted.
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral("handleClearChatMessages Failed to clear messages for chat#5")});
    EXPECT_EQ(results.at(0).at(0).value<QSharedPointer<Chat>>(), repository_->getChatById(5));
    EXPECT_FALSE(results.at(0).at(1).toBool());

    warnings.clear();
    cleared = true;
    repository_->requestClearChatMessages(5);
    ASSERT_TRUE(waitUntil([&] { return results.count() == 2; }));
    EXPECT_TRUE(warnings.lines().isEmpty());
    EXPECT_TRUE(results.at(1).at(1).toBool());

    // Id 0 goes to the core; the answer names no chat.
    repository_->requestClearChatMessages(0);
    // The flag still says cleared from the step before; only the chat is null.
    ASSERT_TRUE(waitUntil([&] { return results.count() == 3; }));
    EXPECT_TRUE(results.at(2).at(0).value<QSharedPointer<Chat>>().isNull());
}

TEST_F(ChatRepositoryRequestsTest, JoinLinksAreAnsweredWhateverTheResult)
{
    // Answers within the request, on the core's thread: chat 5 gets a link, any other id an
    // unknown chat and an empty string.
    chats().onRequestChatJoinUrl = [](qlonglong chatId, CoreApi::ChatJoinUrlResultDelegate delegate) {
        delegate(chatId == 5 ? CoreApi::ChatJoinUrlOk : CoreApi::ChatJoinUrlUnknownChat,
                 chatId == 5 ? QStringLiteral("zorvek://join/abc") : QString());
    };
    QSignalSpy urls(repository_.get(), &ChatRepository::chatJoinUrl);
    repository_->requestChatJoinUrl(5);
    repository_->requestChatJoinUrl(6);
    // Both requests are answered, in the order they were sent, so a caller has to look at the
    // result and not take the signal for success.
    ASSERT_TRUE(waitUntil([&] { return urls.count() == 2; }));
    EXPECT_EQ(urls.at(0).at(0).toLongLong(), 5);
    EXPECT_EQ(urls.at(0).at(1).value<CoreApi::ChatJoinUrlResult>(), CoreApi::ChatJoinUrlOk);
    EXPECT_EQ(urls.at(0).at(2).toString(), QStringLiteral("zorvek://join/abc"));
    EXPECT_EQ(urls.at(1).at(1).value<CoreApi::ChatJoinUrlResult>(), CoreApi::ChatJoinUrlUnknownChat);
}

TEST_F(ChatRepositoryRequestsTest, AnAnswerForADestroyedRepositoryIsDropped)
{
    CoreApi::ChatJoinUrlResultDelegate kept;
    std::atomic<bool> held{false};
    // Keeps the answer back instead of giving it, so that the repository can be destroyed while a
    // request is open.
    chats().onRequestChatJoinUrl = [&](qlonglong, CoreApi::ChatJoinUrlResultDelegate delegate) {
        kept = delegate;
        // Set after the delegate is stored: once the test sees held, kept is complete and can be
        // used from here.
        held = true;
    };
    repository_->requestChatJoinUrl(5);
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    // From here on the delegate outlives the repository it would answer to.
    repository_.reset();
    test_.core->onCoreThread([&] { kept(CoreApi::ChatJoinUrlOk, QStringLiteral("u")); });
    test_.drain();
    // There is nothing to compare; the test passes when the late answer and the drain run through
    // without touching the destroyed repository.
    SUCCEED();
}

TEST_F(ChatRepositoryRequestsTest, LinksGoToTheCoreAndItsAnswerToTheLinkService)
{
    LogCapture warnings("default", QtWarningMsg);
    repository_->requestProcessUrl(QString());
    // Checked without waiting: an empty link is refused inside the call itself. The drain and the
    // count below show that it did not go to the core either.
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().endsWith(QStringLiteral("Internal error")));
    test_.drain();
    EXPECT_EQ(chats().callCount(QStringLiteral("requestProcessUrl")), 0);

    // Returns the link unchanged as resultUrl, so the address that is opened at the end can be
    // compared with the one sent.
    chats().onRequestProcessUrl = [](QString url, CoreApi::ProcessUrlResultDelegate delegate) {
        CoreApi::ProcessUrlInfo info;
        info.url = url;
        info.resultUrl = url;
        delegate(CoreApi::ProcessUrlOk, info);
    };
    repository_->requestProcessUrl(QStringLiteral("https://example.org/a"));
    EXPECT_EQ(onlyCall("requestProcessUrl").at(0).toString(), QStringLiteral("https://example.org/a"));
    // The way back is the part under test: the core's answer passes through the repository to the
    // link service, whose recording opener adds to opened_.
    ASSERT_TRUE(waitUntil([&] { return !opened_.isEmpty(); }));
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
}

TEST_F(ChatRepositoryRequestsTest, AJoinLinkOpensTheChatForTheKnownResultsOnly)
{
    // The core knows message 40 only.
    chats().onGetReferrerToMessage = [](qlonglong messageId) {
        return messageId == 40 ? CoreApi::StringResult{CoreApi::APIResult::Ok, QStringLiteral("app://message/3/40")}
                               : CoreApi::StringResult{CoreApi::APIResult::InvalidId, QString()};
    };

    std::atomic<int> answer{0};
    // Gives chat 77 with every result code, so whether the chat opens depends on the code alone.
    chats().onRequestGetChatByJoinUrl = [&](QString, QString, bool, CoreApi::GetChatByJoinUrlResultDelegate delegate) {
        delegate(CoreApi::GetChatResult(answer.load()), 77);
    };
    QSignalSpy openChat(links_.get(), &AppLinkService::openChat);

    // Message 41 has no referrer. The request is sent all the same, with an empty string in its
    // place, and result 0 opens chat 77.
    repository_->requestOpenChatByJoinUrl(QStringLiteral("zorvek://join/a"), 41);
    QVariantList arguments = onlyCall("requestGetChatByJoinUrl");
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments.at(0).toString(), QStringLiteral("zorvek://join/a"));
    EXPECT_EQ(arguments.at(1).toString(), QString());
    EXPECT_FALSE(arguments.at(2).toBool());
    ASSERT_TRUE(waitUntil([&] { return openChat.count() == 1; }));
    EXPECT_EQ(openChat.at(0).at(0).value<Int64>().value, 77);

    chats().clearCalls();
    answer = 1;
    // Message 40 is known, so its referrer goes along as the second argument. Result 1 must not
    // open anything, though the answer again holds id 77.
    repository_->requestOpenChatByJoinUrl(QStringLiteral("zorvek://join/a"), 40);
    arguments = onlyCall("requestGetChatByJoinUrl");
    EXPECT_EQ(arguments.at(1).toString(), QStringLiteral("app://message/3/40"));
    test_.drain();
    // A missing signal cannot be waited for, so the count is taken after the drain and must still
    // be 1.
    EXPECT_EQ(openChat.count(), 1);

    // Result 3 opens the chat just as 0 does, which brings the count to 2.
    answer = 3;
    repository_->requestOpenChatByJoinUrl(QStringLiteral("zorvek://join/a"), 40);
    ASSERT_TRUE(waitUntil([&] { return openChat.count() == 2; }));
}

// Answered on the core's thread, so a receiver here gets it queued.
class ChatRequestsCountReceiver : public QObject
{
public:
    // The receiver lives on the test's thread, so the default connection queues the call and it
    // runs once events are processed. Both lists are touched on that thread only and need no lock.
    void take(int count)
    {
        counts.append(count);
        threads.append(QThread::currentThread());
    }
    QList<int> counts;
    QList<QThread*> threads;
};

// Here the signal is emitted on the core's thread, unlike the one that follows the controller's
// callback. Receivers need a queued connection, and a direct one has to be ready to run on that
// thread.
TEST_F(ChatRepositoryRequestsTest, TheUnreadTotalIsReadAtEachRequestAndEmittedOnTheCoreThread)
{
    std::atomic<int> total{3};
    chats().onGetTotalUnreadMessagesCount = [&] { return total.load(); };
    QList<QThread*> emitters;
    QMutex emittersMutex;
    // The direct connection notes the thread of the emission itself, while the receiver below
    // notes the thread of the delivery.
    QObject::connect(repository_.get(), &ChatRepository::totalUnreadMessageCountChanged, repository_.get(),
            [&](int) {
                QMutexLocker lock(&emittersMutex);
                emitters.append(QThread::currentThread());
            },
            Qt::DirectConnection);
    ChatRequestsCountReceiver receiver;
    QObject::connect(repository_.get(), &ChatRepository::totalUnreadMessageCountChanged, &receiver,
                     &ChatRequestsCountReceiver::take);

    repository_->requestTotalUnreadMessageCount();
    ASSERT_TRUE(chats().waitForCalls(QStringLiteral("getTotalUnreadMessagesCount")));
    // Changed on the core's thread, behind the first reading. The logged call only shows that the
    // reading has begun; set from here, 8 could still slip into the first answer.
    test_.core->onCoreThread([&] { total = 8; });
    repository_->requestTotalUnreadMessageCount();
    ASSERT_TRUE(waitUntil([&] { return receiver.counts.size() == 2; }));
    // 3 and then 8: the total is read anew for each request and not kept from the first.
    EXPECT_EQ(receiver.counts, (QList<int>{3, 8}));
    EXPECT_EQ(receiver.threads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
    // The list was filled on the core's thread, so it is read under the same lock.
    QMutexLocker lock(&emittersMutex);
    EXPECT_EQ(emitters, (QList<QThread*>{test_.core->coreThread(), test_.core->coreThread()}));
}

}  // namespace
