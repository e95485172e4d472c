/*
 * Checks the message cache of UserMessagesModel, its start with and without its dependencies, and
 * the handling of pending requests, removal and de-initialization. The fixture's start() gives a
 * running model; store() puts a message into the storage, while record() makes one that is handed
 * to cacheMessage() directly. Lookups go to the cache first and then to the storage, whose answer
 * is cached in turn. The fake API records the calls it gets, and the model's signals are collected
 * by spies or lambdas, so that both effects and their order can be compared.
 */
#include "usermessagesmodelfixture.h"

#include <QSignalSpy>

#include <algorithm>
#include <string>

namespace {

using LastChanged = QPair<qint64, qint64>;

// Turns each recorded signal into a pair of chat id and message id, in the order of emission.
QList<LastChanged> userMessagesLastChanges(QSignalSpy& spy)
{
    QList<LastChanged> changes;
    for (const QList<QVariant>& args : qAsConst(spy))
        changes.append(LastChanged(args.at(0).toLongLong(), args.at(1).toLongLong()));
    return changes;
}

}  // namespace

using UserMessagesModelCacheTest = UserMessagesModelFixture;

TEST_F(UserMessagesModelCacheTest, TheThousandAndFirstMessageEvictsTheFirstCachedWhichIsThenReadFromStorage)
{
    UserMessagesModel& model = start();
    const qint64 firstId = store(1, 10, at(0), {}, QStringLiteral("stored text"));
    ASSERT_NE(firstId, 0);
    const MessagePtr first = model.findMessage(firstId);
    ASSERT_TRUE(first);
    // Only the cached record says so: a read from the storage gives the stored text.
    first->text = QStringLiteral("cached text");
    // The same record and not merely an equal one: the lookup was answered from the cache.
    EXPECT_EQ(model.findMessage(firstId), first);

    // With the first message these make exactly 1000 records, the limit, so nothing is evicted
    // yet. They are in chat 2 and only in the cache, which leaves the first message the only one
    // that can be read back from the storage.
    for (qint64 id = 1; id < UserMessagesModel::kMaxCachedMessages; ++id)
        model.cacheMessage(record(firstId + id, 2, at(id)));
    EXPECT_EQ(model.cachedMessagesCount(), 1000);
    EXPECT_TRUE(model.isCached(firstId));

    model.cacheMessage(record(firstId + 1000, 2, at(1000)));
    EXPECT_EQ(model.cachedMessagesCount(), 1000);
    EXPECT_FALSE(model.isCached(firstId));
    EXPECT_TRUE(model.isCached(firstId + 1));

    const MessagePtr bySender = model.findMessageBySender(peerHash(), 10);
    ASSERT_TRUE(bySender);
    EXPECT_NE(bySender, first);
    EXPECT_EQ(bySender->text, QStringLiteral("stored text"));
    // Reading it back cached it again and so evicted the next oldest.
    EXPECT_FALSE(model.isCached(firstId + 1));
    // The lookup after this call gives a different record from bySender, though that one had just
    // been cached. So a caller holding a message across this call may have a record the cache no
    // longer uses.
    model.stopFilesTransfer(firstId);
    const MessagePtr byId = model.findMessage(firstId);
    ASSERT_TRUE(byId);
    EXPECT_NE(byId, bySender);
    EXPECT_EQ(byId->text, QStringLiteral("stored text"));
}

TEST_F(UserMessagesModelCacheTest, CachingACachedIdChangesNothing)
{
    UserMessagesModel& model = start();
    QSignalSpy last(&model, &UserMessagesModel::callbackLastMessageChanged);
    const MessagePtr original = record(5, 1, at(0));
    model.cacheMessage(original);
    // Same id but a later date and another type. The record already cached wins, so neither its
    // content nor the chat's last message changes and no second signal is emitted.
    model.cacheMessage(record(5, 1, at(100), "com.zorvek.imagemessage"));
    EXPECT_EQ(model.findMessage(5), original);
    EXPECT_EQ(model.cachedMessagesCount(), 1);
    EXPECT_EQ(userMessagesLastChanges(last), (QList<LastChanged>{{1, 5}}));
    qint64 lastId = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, lastId));
    EXPECT_EQ(lastId, 5);
}

TEST_F(UserMessagesModelCacheTest, OnlyALaterDateReplacesTheLastMessageAndHiddenRemovalsNever)
{
    UserMessagesModel& model = start();
    QSignalSpy last(&model, &UserMessagesModel::callbackLastMessageChanged);
    // The first record becomes the last message of chat 1. Id 2 has the same date and id 3 an
    // earlier one, so neither replaces it; id 4 does with date 20. Id 5 is later still but a
    // hidden removal: it is cached, yet passed over as last message.
    model.cacheMessage(record(1, 1, at(10)));
    model.cacheMessage(record(2, 1, at(10)));
    model.cacheMessage(record(3, 1, at(5)));
    model.cacheMessage(record(4, 1, at(20)));
    model.cacheMessage(record(5, 1, at(30), "com.zorvek.removedmessagehidden"));
    model.cacheMessage(record(6, 2, at(1), "com.zorvek.removedmessagehidden"));
    EXPECT_EQ(userMessagesLastChanges(last), (QList<LastChanged>{{1, 1}, {1, 4}}));
    qint64 lastId = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, lastId));
    EXPECT_EQ(lastId, 4);
    EXPECT_TRUE(model.isCached(5));
    // Chat 2 has nothing but the hidden record, and the storage has nothing.
    EXPECT_FALSE(model.getChatLastMessageId(2, lastId));
}

TEST_F(UserMessagesModelCacheTest, AnEmptyTypeIsCachedAsText)
{
    UserMessagesModel& model = start();
    const MessagePtr message = record(1, 1, at(0));
    // The type is filled in on the caller's own record, not on a copy, which is why it can be read
    // from message afterwards.
    model.cacheMessage(message);
    EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.textmessage"));
}

TEST_F(UserMessagesModelCacheTest, TheLastMessageOfAChatComesFromTheStorageWhenNotCached)
{
    UserMessagesModel& model = start();
    store(1, 10, at(1));
    const qint64 newest = store(1, 11, at(2));
    qint64 lastId = 0;
    // Nothing of chat 1 has been looked up yet, so the answer is read from the storage: the
    // message with the later date, which is cached on the way. Chat 3 has no messages and gives
    // false.
    ASSERT_TRUE(model.getChatLastMessageId(1, lastId));
    EXPECT_EQ(lastId, newest);
    EXPECT_TRUE(model.isCached(newest));
    EXPECT_FALSE(model.getChatLastMessageId(3, lastId));
}

// --- initialisation -------------------------------------------------------------

struct UserMessagesModelMissingCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int dependency;  // 0 message API, 1 message storage, 2 contacts model
    // False passes a null pointer, true an object that exists but was not initialized. The model
    // must refuse both, each with its own text.
    bool created;
    const char* text;
};

class UserMessagesModelInitTest : public UserMessagesModelFixture,
                                  public ::testing::WithParamInterface<UserMessagesModelMissingCase>
{
};

TEST_P(UserMessagesModelInitTest, AMissingDependencyWritesItsTextAndConnectsNothing)
{
    const UserMessagesModelMissingCase& param = GetParam();
    // The fixture's running dependencies are the starting point, and only the one named by the
    // parameter is replaced, so a refusal can have no other cause.
    std::shared_ptr<FakeMessageSendReceiverApi> api = api_;
    std::shared_ptr<LocalMessagesStorageInterface> storage = storage_;
    std::shared_ptr<FakeContactIdHashConverter> contacts = contacts_;
    if (param.dependency == 0)
        api = param.created ? std::make_shared<FakeMessageSendReceiverApi>() : nullptr;
    if (param.dependency == 1) {
        storage = param.created ? std::make_shared<LocalMessagesStorage>(nullptr, container_->database(), container_,
                                                                          reports_)
                                : nullptr;
    }
    if (param.dependency == 2)
        contacts = param.created ? std::make_shared<FakeContactIdHashConverter>(kMyId, myHash()) : nullptr;
    std::shared_ptr<FakeChatInfo> chatInfo = chatInfo_;
    model_ = std::make_shared<UserMessagesModel>(nullptr, api, storage, nullptr, contacts, container_, nullptr,
                                                 nullptr, ChatInfoProvider({}, [chatInfo] { return chatInfo; }),
                                                 nullptr);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(model_->initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    // The log prefix carries a number that rises with the dependency: 90 for the API, 91 for the
    // storage, 92 for the contacts. Adding or reordering checks in the model can shift these
    // numbers and then needs a change here.
    const std::string expected = "usermessagesmodel:" + std::to_string(90 + param.dependency) + "]: " + param.text;
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    EXPECT_FALSE(model_->isInitialized());

    // Emitted after the failed start to show that no connection was made. The calls are counted on
    // the local api, which in the "ApiDown" case is not the fixture's; in "ApiMissing" it is null
    // and there is nothing to count.
    emit model_->callbackMessageEditedRawData(900, QByteArrayLiteral("raw"));
    if (api) {
        EXPECT_EQ(api->calls.count(QStringLiteral("processMessageEditedRawData")), 0);
        EXPECT_EQ(api->calls.count(QStringLiteral("setModifiedChatsInfoTimestamp")), 0);
    }
}

// Three dependencies, each once null and once not initialized, give six cases.
INSTANTIATE_TEST_SUITE_P(
    Dependencies, UserMessagesModelInitTest,
    ::testing::Values(
        UserMessagesModelMissingCase{"ApiMissing", 0, false,
                                     "an instance of a dependent core component has not been created"},
        UserMessagesModelMissingCase{"ApiDown", 0, true,
                                     "an instance of a dependent core component has not been initialized"},
        UserMessagesModelMissingCase{"StorageMissing", 1, false,
                                     "an instance of a dependent core component has not been created"},
        UserMessagesModelMissingCase{"StorageDown", 1, true,
                                     "an instance of a dependent core component has not been initialized"},
        UserMessagesModelMissingCase{"ContactsMissing", 2, false,
                                     "an instance of a dependent core component has not been created"},
        UserMessagesModelMissingCase{"ContactsDown", 2, true,
                                     "an instance of a dependent core component has not been initialized"}),
    [](const ::testing::TestParamInfo<UserMessagesModelMissingCase>& info) { return std::string(info.param.name); });

TEST_F(UserMessagesModelCacheTest, InitializeHandsTheChatsTimestampToTheApiAndForwardsEditedRawData)
{
    // Set before start(), because the timestamp is handed to the API during initialization.
    chatInfo_->maxModified = at(42);
    UserMessagesModel& model = start();
    EXPECT_EQ(api_->calls.named(QStringLiteral("setModifiedChatsInfoTimestamp")),
              (QList<QVariantList>{{at(42)}}));
    emit model.callbackMessageEditedRawData(900, QByteArrayLiteral("raw"));
    EXPECT_EQ(api_->calls.named(QStringLiteral("processMessageEditedRawData")),
              (QList<QVariantList>{{900, QByteArrayLiteral("raw")}}));
}

// --- cancellation, removal and de-initialisation ------------------------------------------

using UserMessagesModelRequestsTest = UserMessagesModelFixture;

TEST_F(UserMessagesModelRequestsTest, ACancelledRequestIsAnsweredOnceWithResultFourAndItsLateAnswerIgnored)
{
    UserMessagesModel& model = start();
    QList<CoreApi::MessagesIdsResultV2> answers;
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->requestId = 7;
    // The delegate captures answers by reference. A request still pending is answered when the
    // model is de-initialized, so a test must see it answered before its locals go out of scope.
    model.addPendingChatMessagesRequest(
        7, ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& r) { answers.append(r); }),
        params);

    // No request 8 is pending, so nobody is answered, but the API is still told to ignore it. The
    // same holds for the second cancellation of 7, hence the three ignoredRequest entries at the
    // end.
    model.cancelChatMessagesRequest(8);
    EXPECT_TRUE(answers.isEmpty());
    model.cancelChatMessagesRequest(7);
    model.cancelChatMessagesRequest(7);
    emit api_->callbackGetChatMessagesResult(7, FakeMessageSendReceiverApi::ChatMessagesApiResult::Success, {});

    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, CoreApi::GetChatMessagesCancelRequest);
    // A cancelled answer does not carry the id of its request, here 7, so a receiver cannot match
    // it by this field.
    EXPECT_EQ(answers[0].requestId, 0);
    EXPECT_EQ(answers[0].anchorIndex, 0);
    EXPECT_TRUE(answers[0].messagesIds.isEmpty());
    EXPECT_FALSE(answers[0].hasMoreBefore);
    EXPECT_FALSE(answers[0].hasMoreAfter);
    EXPECT_EQ(api_->calls.named(QStringLiteral("ignoredRequest")), (QList<QVariantList>{{8}, {7}, {7}}));
}

TEST_F(UserMessagesModelRequestsTest, CancellingAllAnswersEveryPendingRequestAndCancelsTheApis)
{
    UserMessagesModel& model = start();
    // With nothing pending the API's requests are cancelled all the same. The timestamp call in
    // front of it comes from the initialization.
    model.cancelAllChatMessagesRequests();
    EXPECT_EQ(api_->calls.names(), (QStringList{QStringLiteral("setModifiedChatsInfoTimestamp"),
                                                QStringLiteral("cancelRequests")}));
    int answered = 0;
    for (qint64 id : {1, 2, 3}) {
        model.addPendingChatMessagesRequest(
            id, ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& r) {
                EXPECT_EQ(r.result, CoreApi::GetChatMessagesCancelRequest);
                ++answered;
            }),
            std::make_shared<GetChatMessagesRequestParams>());
    }
    model.cancelAllChatMessagesRequests();
    EXPECT_EQ(answered, 3);
    // Cancelling all also removed the requests, so cancelling one of them again answers nobody.
    model.cancelChatMessagesRequest(2);
    EXPECT_EQ(answered, 3);
}

TEST_F(UserMessagesModelRequestsTest, RemovingAChatsMessagesAnnouncesTheEmptyLastMessageBeforeTheDeletion)
{
    UserMessagesModel& model = start();
    const qint64 a = store(1, 10, at(1));
    const qint64 b = store(1, 11, at(2));
    const qint64 other = store(2, 12, at(3));
    // Looks up each message so that it is in the cache as well: the removal has to clear both
    // cache and storage.
    model.findMessage(a);
    model.findMessage(b);
    model.findMessage(other);

    QStringList order;
    QList<qint64> deleted;
    QObject::connect(&model, &UserMessagesModel::callbackLastMessageChanged, &model, [&](qlonglong chatId, qlonglong id) {
        order << QStringLiteral("last %1 %2").arg(chatId).arg(id);
    });
    QObject::connect(&model, &UserMessagesModel::callbackMessagesDeleted, &model,
            [&](qlonglong chatId, QList<qint64> ids, int unread) {
                order << QStringLiteral("deleted %1 %2").arg(chatId).arg(unread);
                deleted = ids;
            });

    model.removeChatMessagesOfChat(1, true);
    // Message id 0 stands for no last message. It is announced first, so that a listener to the
    // deletion does not still hold a deleted message as the chat's last one.
    EXPECT_EQ(order, (QStringList{QStringLiteral("last 1 0"), QStringLiteral("deleted 1 0")}));
    // Sorted because the order of the deleted ids is not part of what is checked.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (QList<qint64>{a, b}));
    EXPECT_FALSE(model.isCached(a));
    EXPECT_TRUE(model.isCached(other));
    EXPECT_FALSE(model.findMessage(a));
    qint64 lastId = 0;
    EXPECT_FALSE(model.getChatLastMessageId(1, lastId));
    EXPECT_EQ(api_->calls.named(QStringLiteral("removeChatFromQueues")), (QList<QVariantList>{{1}}));

    order.clear();
    // With false the removal emits neither signal, but the message is gone from cache and storage
    // just the same.
    model.removeChatMessagesOfChat(2, false);
    EXPECT_TRUE(order.isEmpty());
    EXPECT_FALSE(model.findMessage(other));
}

TEST_F(UserMessagesModelRequestsTest, DeinitializingAnswersWaitingRequestsAndEmptiesTheCaches)
{
    UserMessagesModel& model = start();
    const qint64 id = store(1, 10, at(1));
    ASSERT_TRUE(model.findMessage(id));
    QList<CoreApi::GetChatMessagesResult> answers;
    model.addPendingChatMessagesRequest(
        3, ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& r) { answers << r.result; }),
        std::make_shared<GetChatMessagesRequestParams>());

    model.deInitialize();
    EXPECT_EQ(answers, (QList<CoreApi::GetChatMessagesResult>{CoreApi::GetChatMessagesCancelRequest}));
    EXPECT_EQ(model.cachedMessagesCount(), 0);
    ASSERT_TRUE(model.initialize());
    // Request 3 was answered and dropped by deInitialize(), so after the restart it is unknown and
    // the count stays at 1.
    model.cancelChatMessagesRequest(3);
    EXPECT_EQ(answers.size(), 1);
    // The storage still has it; the next account's container would not.
    EXPECT_TRUE(model.findMessage(id));
}
