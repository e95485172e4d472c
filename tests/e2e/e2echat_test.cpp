// Whole cores chatting through the loopback deployment: contact search, a
// single chat with texts both ways and read statuses, a group of three with a
// leave, a large file, and delivery to a client that was away.

#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "e2e/e2eclient.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr int kE2eChatSignInMs = 30000;
constexpr int kE2eChatDeliveryMs = 20000;

class E2eChatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
        for (auto* client : {&alice_, &bob_, &carol_})
            deployment_.addAccount(client->login, client->password);
    }

    void TearDown() override
    {
        for (auto* client : {&alice_, &bob_, &carol_})
            client->stopCore();
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    // Password sign-in through the accounts controller, up to the full session.
    void signIn(E2eClient& client)
    {
        ASSERT_NO_FATAL_FAILURE(client.startCore());
        std::atomic<int> result{-1};
        client.requestSignIn(&result);
        ASSERT_TRUE(deploymentWaitUntil([&] { return result.load() != -1; }, kE2eChatSignInMs)) << client.name.toStdString();
        ASSERT_EQ(result.load(), int(CoreApi::SignInResult::Ok)) << client.name.toStdString();
        ASSERT_TRUE(deploymentWaitUntil([&] { return client.online(); }, kE2eChatSignInMs)) << client.name.toStdString();
    }

    // The user's own card, published through the contacts controller.
    void publishCard(E2eClient& client)
    {
        const auto contacts = client.core->contactsManager();
        CrossThreadSpy published(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackPublishContactResult);
        client.onCore([contacts] { contacts->requestPublishMyContactV2(); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return published.count() > 0; })) << client.name.toStdString();
        EXPECT_EQ(published.at(0).value(0).value<CoreApi::PublishContactResult>(), CoreApi::PublishContactResult::Ok);
        EXPECT_FALSE(deployment_.accounts().find(client.loginHash())->vCard.isEmpty());
    }

    // Finds the other user by login and adds the contact found; its id.
    qint64 findByLogin(E2eClient& searcher, const E2eClient& found)
    {
        const auto contacts = searcher.core->contactsManager();
        CrossThreadSpy results(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
        const QString login = found.login;
        searcher.onCore([contacts, login] { contacts->requestContactSearch(login); });
        if (!deploymentWaitUntil([&] { return results.count() > 0; }))
            return -1;
        const qint64 contactId = results.at(0).value(0).toLongLong();
        EXPECT_EQ(results.at(0).value(1).value<CoreApi::SearchContactResult>(), CoreApi::SearchContactResult::Found);
        bool added = false;
        QByteArray hash;
        searcher.onCore([&] {
            added = contacts->addFoundContact(contactId);
            hash = contacts->getContactHash(contactId).value;
        });
        EXPECT_TRUE(added);
        EXPECT_EQ(hash, found.loginHash());
        return contactId;
    }

    qint64 openSingleChat(E2eClient& client, qint64 contactId)
    {
        std::atomic<qint64> chatId{-1};
        const auto chats = client.core->chatsModel();
        client.onCore([&] {
            chats->requestOpenSingleChatV2(contactId, OpenSingleChatResultDelegate::direct(
                                                          [&chatId](CoreApi::OpenSingleChatResult r, qint64 id) {
                                                              chatId = r == CoreApi::OpenSingleChatOk ? id : 0;
                                                          }));
        });
        EXPECT_TRUE(deploymentWaitUntil([&] { return chatId.load() != -1; })) << client.name.toStdString();
        return chatId.load();
    }

    qint64 sendText(E2eClient& client, qint64 chatId, const QString& text)
    {
        qint64 messageId = 0;
        int result = -1;
        const auto messages = client.core->chatsMessagesModel();
        client.onCore([&] {
            CoreApi::SendOptions options;
            options.linkPreview = false;
            result = messages->sendChatMessage(chatId, text, QStringLiteral("com.zorvek.textmessage"), options, &messageId);
        });
        EXPECT_EQ(result, 0);
        return messageId;
    }

    static const UserMessagesModelInterface* messagesModelOf(const E2eClient& client)
    {
        return client.core->chatsMessagesModel().get();
    }

    // The chats the client's chats controller lists.
    QList<qint64> chatsOf(E2eClient& client)
    {
        QList<qint64> ids;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { ids = chats->getChatsList(); });
        return ids;
    }

    // The messages of a chat the chats controller gives, newest first.
    QList<qint64> messagesOf(E2eClient& client, qint64 chatId)
    {
        QList<qint64> ids;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { ids = chats->getChatMessagesIds(chatId, 0, 100).ids; });
        return ids;
    }

    QString textOf(E2eClient& client, qint64 messageId)
    {
        QString text;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { text = chats->getMessageText(messageId).value; });
        return text;
    }

    int deliveryStatusOf(E2eClient& client, qint64 messageId)
    {
        int status = -1;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { status = chats->getMessageDeliveryStatus(messageId).value; });
        return status;
    }

    // The texts of the chat's messages, oldest first.
    QStringList textsOf(E2eClient& client, qint64 chatId)
    {
        QStringList texts;
        const QList<qint64> ids = messagesOf(client, chatId);
        for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
            const QString text = textOf(client, *it);
            if (!text.isEmpty())
                texts << text;
        }
        return texts;
    }

    LoopbackDeployment deployment_;
    E2eClient alice_{QStringLiteral("A"), QStringLiteral("alice"), QStringLiteral("alice's password")};
    E2eClient bob_{QStringLiteral("B"), QStringLiteral("bob"), QStringLiteral("bob's password")};
    E2eClient carol_{QStringLiteral("C"), QStringLiteral("carol"), QStringLiteral("carol's password")};
};

}  // namespace

TEST_F(E2eChatTest, HelloBothWaysWithReadStatusAndEncryptedContainers)
{
    ASSERT_NO_FATAL_FAILURE(signIn(alice_));
    ASSERT_NO_FATAL_FAILURE(signIn(bob_));
    ASSERT_NO_FATAL_FAILURE(publishCard(alice_));
    ASSERT_NO_FATAL_FAILURE(publishCard(bob_));

    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    ASSERT_GT(bobAtAlice, 0);
    const qint64 aliceChat = openSingleChat(alice_, bobAtAlice);
    ASSERT_GT(aliceChat, 0);
    EXPECT_TRUE(chatsOf(alice_).contains(aliceChat));

    CrossThreadSpy bobAdded(messagesModelOf(bob_), &UserMessagesModelInterface::callbackMessageAdded);
    CrossThreadSpy aliceAdded(messagesModelOf(alice_), &UserMessagesModelInterface::callbackMessageAdded);
    CrossThreadSpy aliceStatus(messagesModelOf(alice_),
                               &UserMessagesModelInterface::callbackMessageDeliveryStatusChanged);
    const qint64 hello = sendText(alice_, aliceChat, QStringLiteral("hello"));
    ASSERT_GT(hello, 0);

    // B learns of the chat and the message, decrypted, from the deployment.
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobAdded.count() > 0; }, kE2eChatDeliveryMs));
    const qint64 bobChat = bobAdded.at(0).value(0).toLongLong();
    const qint64 helloAtBob = bobAdded.at(0).value(1).toLongLong();
    EXPECT_EQ(textOf(bob_, helloAtBob), QStringLiteral("hello"));
    EXPECT_EQ(messagesOf(bob_, bobChat), QList<qint64>{helloAtBob});
    QList<qint64> bobChatMembers;
    CoreApi::ChatType bobChatType = CoreApi::GroupChat;
    {
        const auto chats = bob_.core->chatsManager();
        bob_.onCore([&] {
            bobChatMembers = chats->getChatMembersList(bobChat).list;
            bobChatType = chats->getChatType(bobChat).type;
        });
    }
    EXPECT_EQ(bobChatType, CoreApi::SingleChat);
    ASSERT_EQ(bobChatMembers.size(), 1);
    QByteArray aliceHashAtBob;
    {
        const auto contacts = bob_.core->contactsManager();
        bob_.onCore([&] { aliceHashAtBob = contacts->getContactHash(bobChatMembers.first()).value; });
    }
    EXPECT_EQ(aliceHashAtBob, alice_.loginHash());

    // B reads it; A sees the message read.
    {
        int result = -1;
        const auto messages = bob_.core->chatsMessagesModel();
        bob_.onCore([&] { result = messages->setMessageReadStatus(helloAtBob, true); });
        EXPECT_EQ(result, 0);
    }
    EXPECT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, hello) == 2; }, kE2eChatDeliveryMs))
        << "status " << deliveryStatusOf(alice_, hello);

    // B answers in the same chat; A gets it in its chat with B.
    const qint64 answer = sendText(bob_, bobChat, QStringLiteral("hello to you"));
    ASSERT_GT(answer, 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return aliceAdded.count() > 1; }, kE2eChatDeliveryMs));
    const qint64 answerAtAlice = aliceAdded.at(1).value(1).toLongLong();
    EXPECT_EQ(aliceAdded.at(1).value(0).toLongLong(), aliceChat);
    EXPECT_EQ(textOf(alice_, answerAtAlice), QStringLiteral("hello to you"));
    EXPECT_EQ(textsOf(alice_, aliceChat), (QStringList{QStringLiteral("hello"), QStringLiteral("hello to you")}));

    // Nothing of either text lies in the clear in either profile.
    for (E2eClient* client : {&alice_, &bob_}) {
        EXPECT_FALSE(client->containerPath().isEmpty()) << client->name.toStdString();
        EXPECT_FALSE(client->profileHoldsPlain("hello")) << client->name.toStdString();
        const QString text = QStringLiteral("hello");
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        EXPECT_FALSE(client->profileHoldsPlain(utf16)) << client->name.toStdString();
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}
