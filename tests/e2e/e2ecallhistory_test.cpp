// Call service messages between whole cores over the loopback deployment:
// one core posts them to a group chat through its own message API, the
// receiving core takes them in through the message service, its messages
// model and its chats model, and its call controller keeps the call history
// from them. (Those of one-to-one calls, under chat 0 to the callee the
// message names, are in e2ecallrecords_test.)
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/datamodels/callsrecordviewmodel.h"
#include "peers/loopbackdeployment.h"
#include "support/callservicemessagebytes.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"
#include "support/loopbacktrust.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

constexpr int kCallHistoryE2eMs = 30000;
const char kCallServiceType[] = "com.zorvek.service.missedcall";

class ListCatcher : public CoreApi::GetRecordListDataViewModelListener
{
public:
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        list_ = viewModel;
    }
    std::shared_ptr<CoreApi::RecordListDataViewModel> list()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return list_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<CoreApi::RecordListDataViewModel> list_;
};

class E2eCallHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trustLoopbackMessageService();
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
        for (E2eClient* client : {&alice_, &bob_, &carol_}) {
            deployment_.addAccount(client->login, client->password);
            ASSERT_TRUE(startedAndOnline(*client)) << client->name.toStdString();
        }
    }
    void TearDown() override
    {
        for (E2eClient* client : {&alice_, &bob_, &carol_})
            client->stopCore();
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    static bool startedAndOnline(E2eClient& client)
    {
        std::atomic<int> signedIn{-1};
        if (!client.startCore())
            return false;
        client.requestSignIn(&signedIn);
        if (!deploymentWaitUntil([&] { return signedIn.load() != -1; }, kCallHistoryE2eMs)
            || signedIn.load() != int(CoreApi::SignInResult::Ok)
            || !deploymentWaitUntil([&] { return client.online(); }, kCallHistoryE2eMs))
            return false;
        // The card makes the user findable by login.
        const auto contacts = client.core->contactsManager();
        CrossThreadSpy published(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackPublishContactResult);
        client.onCore([contacts] { contacts->requestPublishMyContactV2(); });
        return deploymentWaitUntil([&] { return published.count() > 0; });
    }

    // The contact id under which the searcher adds the user found by login.
    static qint64 addByLogin(E2eClient& searcher, const E2eClient& user)
    {
        const auto contacts = searcher.core->contactsManager();
        CrossThreadSpy found(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
        searcher.onCore([&] { contacts->requestContactSearch(user.login); });
        if (!deploymentWaitUntil([&] { return found.count() > 0; }))
            return 0;
        const qint64 contactId = found.at(0).value(0).toLongLong();
        bool added = false;
        searcher.onCore([&] { added = contacts->addFoundContact(contactId); });
        return added ? contactId : 0;
    }

    // A group the creator makes with the user; its id on the server (0 on
    // failure). The user's core learns of it from the group's first message.
    static qint64 groupWith(E2eClient& creator, E2eClient& user, const QString& name)
    {
        const qint64 contactId = addByLogin(creator, user);
        if (contactId == 0)
            return 0;
        const auto chats = creator.core->chatsManager();
        CrossThreadSpy created(chats.get(), &CoreApi::ChatsGeneratedInterface::callbackCreateGroupChatV3Result);
        qint64 local = 0;
        creator.onCore([&] { local = chats->requestCreateGroupChatV4({{contactId, QString()}}, name, {}); });
        if (local <= 0 || !deploymentWaitUntil([&] { return created.count() > 0; }, kCallHistoryE2eMs))
            return 0;
        qint64 serverId = 0;
        const auto model = creator.core->chatsModel();
        creator.onCore([&] { serverId = model->getChatIdOnServer(local); });
        return serverId;
    }

    // The sender's own message API posts the call's service message to the
    // group, as a group call's message.
    static void postCallMessage(E2eClient& from, qint64 groupOnServer, const QString& text, qint64 senderMessageId)
    {
        const auto api = from.core->messageSendReceiverHttpApi();
        const auto chats = from.core->chatsModel();
        CoreApi::ApiV2::MessageMetaInfo meta;
        meta.mimeType = kCallServiceType;
        meta.text = text.toUtf8();
        meta.senderMessageId = senderMessageId;
        meta.groupId = groupOnServer;
        meta.isGroupChat = true;
        from.onCore([&] { meta.chatId = chats->getGroupChatId(groupOnServer); });
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = from.loginHash();
        ASSERT_TRUE(invokeBlockingQueued(api.get(), [&] { api->requestSendTextMessage(meta, destination, false); }));
    }

    qint64 groupAt(E2eClient& client, qint64 groupOnServer)
    {
        qint64 chatId = 0;
        const auto chats = client.core->chatsModel();
        client.onCore([&] { chatId = chats->getGroupChatId(groupOnServer); });
        return chatId;
    }

    utility::optional<CoreApi::CallRecordEntity> recordAt(E2eClient& client, const QString& text)
    {
        utility::optional<CoreApi::CallRecordEntity> record;
        const auto calls = client.core->callsManager();
        client.onCore([&] { record = calls->getCallRecordByServiceMessageData(text); });
        return record;
    }
    QList<qint64> messagesOf(E2eClient& client, qint64 chatId)
    {
        QList<qint64> ids;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { ids = chats->getChatMessagesIds(chatId, 0, 100).ids; });
        return ids;
    }

    LoopbackDeployment deployment_;
    E2eClient alice_{QStringLiteral("calls-alice"), QStringLiteral("callsalice"), QStringLiteral("alice-pass")};
    E2eClient bob_{QStringLiteral("calls-bob"), QStringLiteral("callsbob"), QStringLiteral("bob-pass")};
    E2eClient carol_{QStringLiteral("calls-carol"), QStringLiteral("callscarol"), QStringLiteral("carol-pass")};
};

TEST_F(E2eCallHistoryTest, ACallToldThroughTheMessageServiceIsInTheHistoryAndItsChat)
{
    const qint64 aliceGroup = groupWith(alice_, bob_, QStringLiteral("Calls of A and B"));
    ASSERT_NE(aliceGroup, 0);
    const qint64 carolGroup = groupWith(carol_, bob_, QStringLiteral("Calls of C and B"));
    ASSERT_NE(carolGroup, 0);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 120000, Qt::UTC);
    // Alice's call went unanswered (3): at Bob's it is a missed call; at
    // Alice's, whose own message comes back, it is her outgoing call.
    const QString unanswered = callservicebytes::text(QStringLiteral("c0ffee"), callservicebytes::utcBlock(when, 0, 3));
    postCallMessage(alice_, aliceGroup, unanswered, 910001);

    utility::optional<CoreApi::CallRecordEntity> record;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (record = recordAt(bob_, unanswered)) && record->messageId != 0; },
                                    kCallHistoryE2eMs));
    const qint64 aliceGroupAtBob = groupAt(bob_, aliceGroup);
    ASSERT_NE(aliceGroupAtBob, 0);
    EXPECT_EQ(record->chatId, aliceGroupAtBob);
    EXPECT_TRUE(record->isIncoming);
    EXPECT_EQ(record->callResult, 5);
    EXPECT_EQ(record->duration, 0);
    EXPECT_EQ(record->dateTime.toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
    EXPECT_TRUE(messagesOf(bob_, aliceGroupAtBob).contains(record->messageId));

    // Bob's missed-calls list, made on the core's UI interchange thread.
    const auto catcher = std::make_shared<ListCatcher>();
    const auto calls = bob_.core->callsManager();
    bob_.onCore([&] { calls->requestCallsDataVM(CoreApi::MissedCalls, 20, catcher); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return bool(catcher->list()); }));
    EXPECT_EQ(catcher->list()->recordIds(), QList<qint64>{record->id});

    // Carol names Alice's call in her group: Bob's history and that group
    // stay as they were. Her own call's message, sent after it, shows the
    // first was taken in.
    postCallMessage(carol_, carolGroup, unanswered, 920001);
    const QString carols = callservicebytes::text(QStringLiteral("beef"), callservicebytes::utcBlock(when, 0, 1));
    postCallMessage(carol_, carolGroup, carols, 920002);
    utility::optional<CoreApi::CallRecordEntity> carolRecord;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (carolRecord = recordAt(bob_, carols)) && carolRecord->messageId != 0; }, kCallHistoryE2eMs));
    const qint64 carolGroupAtBob = groupAt(bob_, carolGroup);
    EXPECT_EQ(carolRecord->chatId, carolGroupAtBob);
    EXPECT_EQ(carolRecord->callResult, 0);
    // The group holds its own call's message, not the one naming Alice's.
    const QList<qint64> inCarolGroup = messagesOf(bob_, carolGroupAtBob);
    EXPECT_TRUE(inCarolGroup.contains(carolRecord->messageId));
    for (qint64 id : inCarolGroup) {
        QString text;
        const auto chats = bob_.core->chatsManager();
        bob_.onCore([&] { text = chats->getMessageText(id).value; });
        EXPECT_NE(text, unanswered);
    }
    const auto after = recordAt(bob_, unanswered);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->chatId, aliceGroupAtBob);
    EXPECT_EQ(after->messageId, record->messageId);
    EXPECT_EQ(after->callResult, 5);

    // Deleting the record takes its message out of the chat.
    bob_.onCore([&] { calls->deleteCallHistoryRecord(record->id); });
    EXPECT_FALSE(recordAt(bob_, unanswered));
    EXPECT_TRUE(deploymentWaitUntil([&] { return !messagesOf(bob_, aliceGroupAtBob).contains(record->messageId); }));
    EXPECT_TRUE(deploymentWaitUntil([&] { return catcher->list()->recordsCount() == 0; }));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

}  // namespace
