// The chat repository's handling of the chats controller's callbacks over the
// fake core on its own thread: where each callback is handled, what is read
// again, and which repository signals follow, in which order.

#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "services/chatservice.h"

#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

// Plays the chats controller against a real ChatRepository. emitOnCore fires a controller callback
// on the core's thread, the hooks set in SetUp answer whatever is read again, and record notes
// each repository signal. A test then waits with waitUntil or drain and compares the recorded
// names, so it must clear the records before each step it wants to judge alone.
class ChatRepositoryNotificationsTest : public ::testing::Test
{
protected:
    // The hooks are in place before the core starts, so its first reading already meets them. The
    // signals are recorded last, since record needs a repository to connect to; a failed start
    // leaves repository_ null.
    void SetUp() override
    {
        // Every reading differs from the one before: a reread is a change.
        chats().onGetChatName = [this](qlonglong id) {
            // The name carries both id and generation: chat 5 reads "Chat 5 v0" at first and "Chat
            // 5 v1" after one step, so a test can tell from the name alone when it was read.
            CoreApi::StringResult name;
            name.value = QStringLiteral("Chat %1 v%2").arg(id).arg(generation_.load());
            return name;
        };
        // The mute flag is the parity of the generation: 0 gives false, 1 true, 2 false again. Two
        // steps between readings therefore bring back the same value.
        chats().onGetChatMuted = [this](qlonglong) {
            CoreApi::BoolResult muted;
            muted.value = generation_.load() % 2 == 1;
            return muted;
        };
        chats().onGetChatUnreadMessageCount = [this](qlonglong) {
            CoreApi::IntResult count;
            count.value = generation_.load();
            return count;
        };
        // Member 11 stays while the second one moves with the generation: {11, 100} at 0 and {11,
        // 101} at 1.
        chats().onGetChatMembersList = [this](qlonglong) {
            CoreApi::Int64ListResult members;
            members.list = {11, 100 + generation_.load()};
            return members;
        };
        // This answer does not depend on generation_. The avatar tests rest on the announced
        // signal and on the changed URL instead of a new reading.
        chats().onIsChatSmallAvatarEmpty = [](qlonglong) { return CoreApi::BoolResult(); };
        ASSERT_TRUE(test_.start());
        repository_ = new ChatRepository(test_.service);
        ServiceRegistry::instance().add<ChatRepository>(repository_);
        recordSignals();
    }
    // The repository was handed to the registry in SetUp, so it goes by way of the registry as
    // well and is not deleted here. One test removes it earlier, and this then runs a second time.
    void TearDown() override { ServiceRegistry::instance().remove<ChatRepository>(); }

    FakeChatsManager& chats() { return *test_.core->chats(); }
    // Puts a chat into the repository's cache and waits until its values are there. EXPECT is used
    // because ASSERT cannot return from a function with a result; after a timeout the chat comes
    // back not loaded.
    QSharedPointer<Chat> loadedChat(qint64 id)
    {
        const QSharedPointer<Chat> chat = repository_->getChatById(id);
        repository_->load(chat);
        EXPECT_TRUE(waitUntil([&] { return chat->isLoaded(); }));
        return chat;
    }
    // The emission is over when this returns. Tests depend on that: they look at the call log
    // right afterwards, and their emitters hold local variables by reference.
    void emitOnCore(const std::function<void(Chats&)>& emitter)
    {
        test_.core->onCoreThread([&] { emitter(chats()); });
    }

    // Each repository signal by name, with the thread it was emitted on.
    void recordSignals()
    {
        // A signal missing from this list would go unnoticed by the tests that compare emitted()
        // with a full list, so a new repository signal has to be added here to be covered.
        record(&ChatRepository::chatMembersChanged, "chatMembersChanged");
        record(&ChatRepository::chatNameChanged, "chatNameChanged");
        record(&ChatRepository::chatAvatarUrlChanged, "chatAvatarUrlChanged");
        record(&ChatRepository::chatMutedChanged, "chatMutedChanged");
        record(&ChatRepository::chatUnreadMessageCountChanged, "chatUnreadMessageCountChanged");
        record(&ChatRepository::chatDraftChanged, "chatDraftChanged");
        record(&ChatRepository::chatClosedAndDeletedNotify, "chatClosedAndDeletedNotify");
        record(&ChatRepository::newChatResult, "newChatResult");
        record(&ChatRepository::deleteChatResult, "deleteChatResult");
        record(&ChatRepository::closeGroupResult, "closeGroupResult");
        record(&ChatRepository::leaveGroupResult, "leaveGroupResult");
        record(&ChatRepository::setChatAdminResult, "setChatAdminResult");
        record(&ChatRepository::chatUpdateError, "chatUpdateError");
        record(&ChatRepository::totalUnreadMessageCountChanged, "totalUnreadMessageCountChanged");
    }
    template <typename... Args>
    void record(void (ChatRepository::*signal)(Args...), const char* name)
    {
        // The direct connection runs the lambda on whichever thread emits, which is what makes
        // currentThread the emitter's thread. A queued one would report the repository's thread
        // every time. With the repository as context, the connection ends with it.
        QObject::connect(
            repository_, signal, repository_,
            [this, name](Args...) {
                // The lambda may run on the core's thread while the test reads the lists, so both
                // appends happen under one lock and the two lists keep matching positions.
                QMutexLocker lock(&mutex_);
                emitted_.append(QString::fromLatin1(name));
                threads_.append(QThread::currentThread());
            },
            Qt::DirectConnection);
    }
    QStringList emitted()
    {
        // Returns a copy made under the lock, so the caller can compare or loop over it while
        // further signals arrive.
        QMutexLocker lock(&mutex_);
        return emitted_;
    }
    QList<QThread*> threads()
    {
        QMutexLocker lock(&mutex_);
        return threads_;
    }
    void clearRecords()
    {
        // Empties the fake's call log along with the signal records. Signals still on their way
        // would land in the next step's records, which is why the tests wait or drain before they
        // clear.
        chats().clearCalls();
        QMutexLocker lock(&mutex_);
        emitted_.clear();
        threads_.clear();
    }

    RepositoryTestCore test_;
    // Raised on the test's thread and read by the hooks on the core's thread, hence atomic. A test
    // steps it before an emission to make the next reading differ from the loaded one.
    std::atomic<int> generation_{0};
    // Not owned here: the registry holds it from SetUp until remove is called, and the pointer
    // must not be used after that.
    ChatRepository* repository_ = nullptr;
    // Guards emitted_ and threads_, which are filled from the emitting thread.
    QMutex mutex_;
    QStringList emitted_;
    QList<QThread*> threads_;
};

// Walks one table of callbacks over a single repository and chat 5. For each it checks what is
// read during the emission and on which thread, then the exact signals that follow and that they
// are emitted on the test's thread. The cases run in table order and each starts from what the
// earlier ones left behind.
TEST_F(ChatRepositoryNotificationsTest, EachCallbackIsHandledOnItsThreadAndAnnounced)
{
    // Needed by the role case, which empties the draft through it. It lives on this stack frame,
    // so the repository is given a null service again at the end of the test.
    ChatService chatService(test_.service);
    repository_->setChatService(&chatService);
    // The chat has to be cached before the first case, because changes to a chat that is not
    // cached are not announced.
    loadedChat(5);
    const CoreApi::NewChatResult newOk{};
    const CoreApi::CloseChatResult closeOk{};
    const CoreApi::LeaveChatResult leaveOk{};
    const CoreApi::UpdateChatResult updateOk{};
    // The cases that read the member list again announce it first, so their own results are
    // appended to this list.
    const QStringList members{QStringLiteral("chatMembersChanged")};
    struct Case
    {
        // Used in failure messages and also compared below to single out the role case, so
        // renaming that entry changes which checks it gets.
        const char* callback;
        // Some emitters capture the result constants above by reference; those are declared before
        // the table and outlive it.
        std::function<void(Chats&)> emitter;
        // What a slot on the core's thread reads first; none for the
        // callbacks handled here.
        QString read;
        // The expected signals in order and with repeats, as the whole list is compared:
        // callbackDeleteAndCloseChatResult must give chatMembersChanged, closeGroupResult and
        // deleteChatResult, nothing before, between or after.
        QStringList announced;
    };
    const QList<Case> cases{
        {"callbackSingleChatCreated", [](Chats& c) { emit c.callbackSingleChatCreated(5); }, "getChatTypeV2",
         {"newChatResult"}},
        {"callbackGroupChatCreated", [](Chats& c) { emit c.callbackGroupChatCreated(5); }, "getChatTypeV2",
         {"newChatResult"}},
        {"callbackCreateGroupChatResult", [&](Chats& c) { emit c.callbackCreateGroupChatResult(5, newOk); },
         "getChatTypeV2", {"newChatResult"}},
        {"callbackCreateGroupChatV3Result", [&](Chats& c) { emit c.callbackCreateGroupChatV3Result(5, newOk); },
         "getChatTypeV2", {"newChatResult"}},
        {"callbackAddMembersToChat", [](Chats& c) { emit c.callbackAddMembersToChat(5); }, "getChatMembersList",
         members},
        {"callbackRemoveMembersFromChat", [](Chats& c) { emit c.callbackRemoveMembersFromChat(5); },
         "getChatMembersList", members},
        {"callbackMemberLeftChat", [](Chats& c) { emit c.callbackMemberLeftChat(5, 11); }, "getChatMembersList",
         members},
        {"callbackMemberJoined", [](Chats& c) { emit c.callbackMemberJoined(5, 11); }, "getChatMembersList",
         members},
        {"callbackSetChatAdminResult",
         [](Chats& c) { emit c.callbackSetChatAdminResult(5, CoreApi::SetAdminResult{}); }, "getChatMembersList",
         members + QStringList{"setChatAdminResult"}},
        {"callbackSetChatAdmin", [](Chats& c) { emit c.callbackSetChatAdmin(5, 11, CoreApi::ChatMemberAdmin); },
         "getChatMembersList", members},
        {"callbackChatClosed", [](Chats& c) { emit c.callbackChatClosed(5); }, "getChatMembersList",
         members + QStringList{"closeGroupResult"}},
        {"callbackCloseChatResult", [&](Chats& c) { emit c.callbackCloseChatResult(5, closeOk); },
         "getChatMembersList", members + QStringList{"closeGroupResult"}},
        {"callbackKickedFromChat", [](Chats& c) { emit c.callbackKickedFromChat(5); }, "getChatMembersList",
         members},
        {"callbackLeaveChatResult", [&](Chats& c) { emit c.callbackLeaveChatResult(5, leaveOk); },
         "getChatMembersList", members + QStringList{"leaveGroupResult", "deleteChatResult"}},
        {"callbackDeleteAndLeaveChatResult", [&](Chats& c) { emit c.callbackDeleteAndLeaveChatResult(5, leaveOk); },
         "getChatMembersList", members + QStringList{"leaveGroupResult", "deleteChatResult", "deleteChatResult"}},
        {"callbackDeleteAndCloseChatResult", [&](Chats& c) { emit c.callbackDeleteAndCloseChatResult(5, closeOk); },
         "getChatMembersList", members + QStringList{"closeGroupResult", "deleteChatResult"}},
        {"callbackUpdateChatName", [](Chats& c) { emit c.callbackUpdateChatName(5); }, "getChatName",
         {"chatNameChanged"}},
        {"callbackUpdateChatNameResult", [&](Chats& c) { emit c.callbackUpdateChatNameResult(5, updateOk); },
         "getChatName", {"chatNameChanged"}},
        {"callbackUpdateChatAvatar", [](Chats& c) { emit c.callbackUpdateChatAvatar(5); }, "isChatSmallAvatarEmpty",
         {"chatAvatarUrlChanged"}},
        {"callbackUpdateChatAvatarV2Result",
         [&](Chats& c) { emit c.callbackUpdateChatAvatarV2Result(5, updateOk); }, "isChatSmallAvatarEmpty",
         {"chatAvatarUrlChanged"}},
        {"callbackUpdateChatNameAndAvatar", [](Chats& c) { emit c.callbackUpdateChatNameAndAvatar(5); },
         "getChatName", {"chatNameChanged", "chatAvatarUrlChanged"}},
        {"callbackUpdateChatNameAndAvatarV2Result",
         [&](Chats& c) { emit c.callbackUpdateChatNameAndAvatarV2Result(5, updateOk); }, "getChatName",
         {"chatNameChanged", "chatAvatarUrlChanged"}},
        {"callbackChatMuteChanged", [](Chats& c) { emit c.callbackChatMuteChanged(5); }, "getChatMuted",
         {"chatMutedChanged"}},
        {"callbackUpdateChatUnread", [](Chats& c) { emit c.callbackUpdateChatUnread(5); },
         "getChatUnreadMessageCount", {"chatUnreadMessageCountChanged"}},
        {"callbackDeleteChatResult",
         [](Chats& c) { emit c.callbackDeleteChatResult(5, CoreApi::DeleteChatResult{}); }, "",
         {"deleteChatResult"}},
        {"callbackChatDeletedOnOtherDevice", [](Chats& c) { emit c.callbackChatDeletedOnOtherDevice(5); }, "",
         {"deleteChatResult"}},
        {"callbackChatClosedAndDeleted", [](Chats& c) { emit c.callbackChatClosedAndDeleted(5); }, "",
         {"chatClosedAndDeletedNotify"}},
        {"callbackChatDraftChanged",
         [](Chats& c) {
             // Only the text is set, and the callback brings the draft with it, so nothing has to
             // be read from the core.
             CoreApi::ChatDraftV2 draft;
             draft.text = QStringLiteral("elsewhere");
             emit c.callbackChatDraftChanged(5, draft);
         },
         "", {"chatDraftChanged"}},
        // The chat service stores the empty draft: the core hears of it.
        {"callbackMyChatRoleChanged", [](Chats& c) { emit c.callbackMyChatRoleChanged(5, CoreApi::ChatMemberExcluded); },
         "", {}},
        {"callbackTotalUnreadMessagesCountChanged",
         [](Chats& c) { emit c.callbackTotalUnreadMessagesCountChanged(4); }, "",
         {"totalUnreadMessageCountChanged"}},
    };
    // Keeps the table from losing a callback unnoticed; the number has to change together with the
    // entries.
    ASSERT_EQ(cases.size(), 30);
    for (const Case& c : cases) {
        clearRecords();
        // Steps once per case, so the first runs at generation 1. The mute case is the 23rd and
        // reads true, while the chat was loaded at 0 with false. At an even position it would read
        // the loaded value again, so mind this when adding or moving cases.
        ++generation_;
        emitOnCore(c.emitter);
        if (!c.read.isEmpty()) {
            // Read inside the emission, on the core's thread.
            ASSERT_FALSE(chats().calls().isEmpty()) << c.callback;
            // Only the first call is named, since a callback can lead to several readings;
            // callbackUpdateChatNameAndAvatar, for one, starts with getChatName. The loop below
            // still checks the thread of each.
            EXPECT_EQ(chats().calls().first().name, c.read) << c.callback;
            for (const FakeCallLog::Call& call : chats().calls())
                EXPECT_EQ(call.thread, test_.core->coreThread()) << c.callback;
        } else if (QLatin1String(c.callback) != QLatin1String("callbackMyChatRoleChanged")) {
            // With nothing to read, the emission must leave the call log empty. The role case is
            // left out because its draft store may already have reached the core by now.
            EXPECT_TRUE(chats().calls().isEmpty()) << c.callback;
        }
        // Waiting for at least the expected number and draining afterwards lets surplus signals
        // arrive before the exact comparison. For the role case, which expects none, the wait ends
        // at once and the drain does the work.
        ASSERT_TRUE(waitUntil([&] { return emitted().size() >= c.announced.size(); })) << c.callback;
        test_.drain();
        EXPECT_EQ(emitted(), c.announced) << c.callback;
        // The callbacks are emitted on the core's thread, yet the signals must come from this one,
        // so receivers here are called directly.
        for (QThread* thread : threads())
            EXPECT_EQ(thread, QThread::currentThread()) << c.callback;
        if (QLatin1String(c.callback) == QLatin1String("callbackMyChatRoleChanged")) {
            // The store is a separate request to the core's thread and may still be under way
            // after the drain, so it is waited for by name. Argument 0 is the chat id and argument
            // 1 the draft.
            ASSERT_TRUE(chats().waitForCalls(QStringLiteral("updateChatDraftV2Struct")));
            const FakeCallLog::Call stored = chats().calls(QStringLiteral("updateChatDraftV2Struct")).first();
            EXPECT_EQ(stored.arguments.at(1).value<CoreApi::ChatDraftV2>(), CoreApi::ChatDraftV2());
        }
    }
    // chatService is destroyed when this function ends, while the repository lives on until
    // TearDown.
    repository_->setChatService(nullptr);
}

// On success these two callbacks also announce chatMembersChanged and deleteChatResult. With the
// results 3 and 4 only closeGroupResult and leaveGroupResult may remain, each carrying the code it
// was given.
TEST_F(ChatRepositoryNotificationsTest, FailedRemovalsGiveOnlyTheirOwnResult)
{
    loadedChat(5);
    clearRecords();
    QSignalSpy closed(repository_, &ChatRepository::closeGroupResult);
    QSignalSpy left(repository_, &ChatRepository::leaveGroupResult);
    emitOnCore([](Chats& c) { emit c.callbackDeleteAndCloseChatResult(5, CoreApi::CloseChatResult(3)); });
    emitOnCore([](Chats& c) { emit c.callbackDeleteAndLeaveChatResult(5, CoreApi::LeaveChatResult(4)); });
    // Two signals are due; the drain gives any further one the time to show up before the lists
    // are compared.
    ASSERT_TRUE(waitUntil([&] { return emitted().size() >= 2; }));
    test_.drain();
    EXPECT_EQ(emitted(), (QStringList{"closeGroupResult", "leaveGroupResult"}));
    EXPECT_EQ(closed.at(0).at(1).value<CoreApi::CloseChatResult>(), CoreApi::CloseChatResult(3));
    EXPECT_EQ(left.at(0).at(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult(4));
    // The signal carries the cached chat object itself, not a second object for the same id.
    EXPECT_EQ(closed.at(0).at(0).value<QSharedPointer<Chat>>(), repository_->getChatById(5));
    // No member list was read for a failure.
    EXPECT_EQ(chats().callCount(QStringLiteral("getChatMembersList")), 0);
}

// Takes one chat through a successful avatar update, two failed updates and then callbacks for an
// id that was never asked for.
TEST_F(ChatRepositoryNotificationsTest, AvatarsAndNamesChangeOnlyInCachedChatsAndOnlyOnSuccess)
{
    const QSharedPointer<Chat> chat = loadedChat(5);
    const QUrl firstUrl = chat->avatarUrl();
    const QString firstName = chat->name();
    clearRecords();

    // The generation is not stepped here, so the new URL comes from the update itself and not from
    // a different reading.
    emitOnCore([](Chats& c) { emit c.callbackUpdateChatAvatarV2Result(5, CoreApi::UpdateChatResult(0)); });
    ASSERT_TRUE(waitUntil([&] { return emitted().size() == 1; }));
    EXPECT_EQ(emitted(), QStringList{"chatAvatarUrlChanged"});
    const QUrl secondUrl = chat->avatarUrl();
    EXPECT_NE(secondUrl, firstUrl);

    clearRecords();
    // The core would now answer "Chat 5 v1". The name staying at "Chat 5 v0" shows that the failed
    // updates did not apply what was read.
    ++generation_;
    emitOnCore([](Chats& c) { emit c.callbackUpdateChatNameAndAvatarV2Result(5, CoreApi::UpdateChatResult(3)); });
    emitOnCore([](Chats& c) { emit c.callbackUpdateChatNameResult(5, CoreApi::UpdateChatResult(2)); });
    // One error per callback, even for the one that covers both name and avatar.
    ASSERT_TRUE(waitUntil([&] { return emitted().size() == 2; }));
    test_.drain();
    EXPECT_EQ(emitted(), (QStringList{"chatUpdateError", "chatUpdateError"}));
    // The values were read all the same, and not used.
    EXPECT_EQ(chats().callCount(QStringLiteral("getChatName")), 2);
    EXPECT_EQ(chat->avatarUrl(), secondUrl);
    EXPECT_EQ(chat->name(), firstName);

    // A chat that is not cached: nothing to change, nothing to announce.
    clearRecords();
    emitOnCore([](Chats& c) {
        emit c.callbackUpdateChatAvatar(6);
        emit c.callbackChatMuteChanged(6);
        emit c.callbackAddMembersToChat(6);
    });
    // No signal can be waited for when none is expected, so the drain alone decides when it is
    // late enough to look.
    test_.drain();
    EXPECT_TRUE(emitted().isEmpty());
}

// Chat 5 is already cached and keeps its object and its name when it is announced as created; chat
// 9 is mapped for the first time from the readings of the callback.
TEST_F(ChatRepositoryNotificationsTest, ANewChatIsMappedOnceInTheStepThatAnnouncesIt)
{
    const QSharedPointer<Chat> known = loadedChat(5);
    const QString knownName = known->name();
    // Makes the two paths distinguishable: a second mapping of chat 5 would show "Chat 5 v1", and
    // a fresh chat 9 has to read "Chat 9 v1".
    ++generation_;
    QList<bool> loadedWhenAnnounced;
    QObject::connect(repository_, &ChatRepository::newChatResult,
                     [&](QSharedPointer<Chat> chat, CoreApi::NewChatResult) {
                         // Looks at the chat during the signal. Checking after the wait would also
                         // pass if the chat were loaded only later.
                         loadedWhenAnnounced.append(chat && chat->isLoaded());
                     });
    QSignalSpy created(repository_, &ChatRepository::newChatResult);
    emitOnCore([](Chats& c) {
        emit c.callbackSingleChatCreated(5);
        // The result code 2 is passed on as it came, and the chat is still mapped and loaded.
        emit c.callbackCreateGroupChatV3Result(9, CoreApi::NewChatResult(2));
    });
    ASSERT_TRUE(waitUntil([&] { return created.count() == 2; }));
    EXPECT_EQ(created.at(0).at(0).value<QSharedPointer<Chat>>(), known);
    EXPECT_EQ(known->name(), knownName);
    const auto fresh = created.at(1).at(0).value<QSharedPointer<Chat>>();
    ASSERT_FALSE(fresh.isNull());
    EXPECT_EQ(fresh, repository_->getChatById(9));
    EXPECT_EQ(fresh->name(), QStringLiteral("Chat 9 v1"));
    EXPECT_EQ(created.at(1).at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatResult(2));
    EXPECT_EQ(loadedWhenAnnounced, (QList<bool>{true, true}));
}

TEST_F(ChatRepositoryNotificationsTest, DraftsApplyToLoadedChatsOnly)
{
    const QSharedPointer<Chat> loaded = loadedChat(5);
    // Asking by id gives a chat object without loading it, which is the state this test needs next
    // to the loaded chat 5.
    const QSharedPointer<Chat> unloaded = repository_->getChatById(6);
    clearRecords();
    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("reply text");
    draft.type = 2;
    draft.messageId = 40;
    emitOnCore([&](Chats& c) {
        // The chat that is not loaded goes first, so a signal for it would be recorded ahead of
        // the one for chat 5.
        emit c.callbackChatDraftChanged(6, draft);
        emit c.callbackChatDraftChanged(5, draft);
    });
    ASSERT_TRUE(waitUntil([&] { return emitted().size() == 1; }));
    test_.drain();
    EXPECT_EQ(emitted(), QStringList{"chatDraftChanged"});
    EXPECT_EQ(loaded->draft().text, QStringLiteral("reply text"));
    // A draft of type 2 names the message replied to, so messageId 40 arrives as replyMessageId.
    EXPECT_EQ(loaded->draft().replyMessageId, 40);
    EXPECT_EQ(unloaded->draft(), ChatDraft());
    // The draft callback must not start a load of its own either.
    EXPECT_TRUE(unloaded->isNotLoaded());
}

// Chat 5 is not loaded here, so the emptying of the draft does not depend on a cached chat.
TEST_F(ChatRepositoryNotificationsTest, OnlyAnExclusionEmptiesTheDraftThroughTheChatService)
{
    ChatService chatService(test_.service);
    repository_->setChatService(&chatService);
    for (const CoreApi::ChatMemberRole role :
         {CoreApi::ChatMemberAdmin, CoreApi::ChatMemberUser, CoreApi::ChatMemberPending}) {
        emitOnCore([&](Chats& c) { emit c.callbackMyChatRoleChanged(5, role); });
    }
    // A store would need two hops: the role is handled on this thread, and the service's request
    // then runs on the core's. One drain is therefore not relied on to show that nothing came.
    test_.drain();
    test_.drain();
    EXPECT_EQ(chats().callCount(QStringLiteral("updateChatDraftV2Struct")), 0);

    emitOnCore([](Chats& c) { emit c.callbackMyChatRoleChanged(5, CoreApi::ChatMemberExcluded); });
    ASSERT_TRUE(chats().waitForCalls(QStringLiteral("updateChatDraftV2Struct")));
    const FakeCallLog::Call call = chats().calls(QStringLiteral("updateChatDraftV2Struct")).first();
    EXPECT_EQ(call.arguments.at(0).toLongLong(), 5);
    EXPECT_EQ(call.arguments.at(1).value<CoreApi::ChatDraftV2>(), CoreApi::ChatDraftV2());

    repository_->setChatService(nullptr);
    // Set up before the emission so that the line cannot be missed. Without a chat service the
    // exclusion ends in this log line and no draft is stored.
    LogCapture critical("app.chatRepository", QtCriticalMsg);
    emitOnCore([](Chats& c) { emit c.callbackMyChatRoleChanged(5, CoreApi::ChatMemberExcluded); });
    ASSERT_TRUE(waitUntil([&] { return !critical.lines().isEmpty(); }));
    EXPECT_TRUE(critical.lines().first().endsWith(QStringLiteral("onMyChatRoleChanged Chat service is not available")))
        << critical.lines().first().toStdString();
}

// Id 0 does not silence a result: closing, creation and deletion are all announced with a null
// chat, and each leaves one critical line. Receivers of these signals must therefore accept a null
// chat.
TEST_F(ChatRepositoryNotificationsTest, IdZeroAnnouncesANullChat)
{
    LogCapture critical("app.chatRepository", QtCriticalMsg);
    QSignalSpy closed(repository_, &ChatRepository::closeGroupResult);
    QSignalSpy created(repository_, &ChatRepository::newChatResult);
    QSignalSpy deleted(repository_, &ChatRepository::deleteChatResult);
    emitOnCore([](Chats& c) {
        emit c.callbackCloseChatResult(0, CoreApi::CloseChatResult(1));
        emit c.callbackSingleChatCreated(0);
        emit c.callbackChatDeletedOnOtherDevice(0);
    });
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1 && created.count() == 1 && deleted.count() == 1; }));
    EXPECT_TRUE(closed.at(0).at(0).value<QSharedPointer<Chat>>().isNull());
    EXPECT_TRUE(created.at(0).at(0).value<QSharedPointer<Chat>>().isNull());
    EXPECT_TRUE(deleted.at(0).at(0).value<QSharedPointer<Chat>>().isNull());
    // One line for each of the three callbacks; the size is asserted before the texts are
    // compared.
    ASSERT_EQ(critical.lines().size(), 3);
    for (const QString& line : critical.lines())
        EXPECT_TRUE(line.endsWith(QStringLiteral("Invalid request"))) << line.toStdString();
}

TEST_F(ChatRepositoryNotificationsTest, NoCallbackReachesADestroyedRepository)
{
    loadedChat(5);
    // Removing the repository from the registry ends its life, so the pointer is cleared to keep
    // the rest of the test from using it.
    ServiceRegistry::instance().remove<ChatRepository>();
    repository_ = nullptr;
    // One callback that is read on the core's thread and one that is handled here, so both ways
    // into the repository are tried after its end.
    emitOnCore([](Chats& c) {
        emit c.callbackUpdateChatName(5);
        emit c.callbackDeleteChatResult(5, CoreApi::DeleteChatResult(0));
    });
    test_.drain();
    chats().clearCalls();
    // A connected repository would call getChatMuted inside the emission, so the empty log can be
    // checked at once, without waiting.
    emitOnCore([](Chats& c) { emit c.callbackChatMuteChanged(5); });
    EXPECT_TRUE(chats().calls().isEmpty());
}

}  // namespace
