// Whole cores chatting through the loopback deployment: contact search, a
// single chat with texts both ways and read statuses, a group of three its
// members online list as it is made, with a leave, members added, leaving
// and removed as the other members hear of it, a group renamed, given an avatar, its members made and unmade
// administrators, closed and deleted as the members see it, the notice a
// device missed fetched at its next sign-in, an unencrypted group's texts in
// the clear and its files encrypted, kept by the sender's other device, a
// large file, delivery to a client that was away, and what one device of an
// account sends shown live on its other, and a sender who forges a file's
// name and bytes.

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/controllers/uifacing/importaccountdatamanagergeneratedinterface.h"
#include "support/e2eclient.h"
#include "peers/loopbackdeployment.h"
#include "peers/loopbackdeploymentstate.h"
#include "support/crossthreadspy.h"
#include "support/loopbacktrust.h"
#include "support/peakresident.h"
#include "support/pngbytes.h"

#include "imageutils.h"

#include <QSemaphore>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <vector>

namespace {

constexpr int kE2eChatSignInMs = 30000;
constexpr int kE2eChatDeliveryMs = 20000;
// Delivery statuses of a sent message as the chats controller gives them.
constexpr int kE2eUploaded = int(CoreApi::MessageDeliveryStatus::Uploaded);
constexpr int kE2eRead = int(CoreApi::MessageDeliveryStatus::Read);
constexpr int kE2eFailed = int(CoreApi::MessageDeliveryStatus::Error);

class E2eChatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // File blocks live at addresses outside the product's domains, which
        // the client checks against the system's authorities: the test adds
        // the deployment's, as a developer would on a machine of their own.
        trustLoopbackMessageService();
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
        for (auto* client : {&alice_, &bob_, &carol_})
            deployment_.addAccount(client->login, client->password);
    }

    void TearDown() override
    {
        // A post the service takes as a repeat, with no answer cut, is a
        // double post by the client: on its own it posts again only what got
        // no answer within its request time-out, and the service answers on
        // this thread, which no test keeps busy for that long.
        if (const LoopbackMessageService* service = deployment_.messageService(); service && service->cutAnswerCount() == 0) {
            EXPECT_EQ(service->absorbedRepeatCount(), 0);
        }
        for (auto* client : {&alice_, &bob_, &carol_})
            client->stopCore();
        for (E2eClient& client : elsewhere_)
            client.stopCore();
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    // Password sign-in through the accounts controller, up to the full session.
    void signIn(E2eClient& client)
    {
        ASSERT_TRUE(client.signIn(kE2eChatSignInMs)) << client.name.toStdString();
    }

    // The user's own card, published through the contacts controller.
    void publishCard(E2eClient& client)
    {
        ASSERT_TRUE(client.publishCard()) << client.name.toStdString();
        EXPECT_FALSE(deployment_.accounts().find(client.loginHash())->vCard.isEmpty());
    }

    // Finds the other user by login and adds the contact found; its id.
    qint64 findByLogin(E2eClient& searcher, const E2eClient& found)
    {
        const qint64 contactId = searcher.addFoundContact(found);
        EXPECT_GT(contactId, 0) << searcher.name.toStdString() << " finds " << found.name.toStdString();
        return contactId;
    }

    qint64 openSingleChat(E2eClient& client, qint64 contactId)
    {
        const qint64 chatId = client.openSingleChat(contactId);
        EXPECT_NE(chatId, -1) << client.name.toStdString();
        return chatId;
    }

    // Sends a text through the chats controller, as the desktop's send does;
    // the controller's result and the new message's id.
    QPair<int, qint64> trySendText(E2eClient& client, qint64 chatId, const QString& text)
    {
        std::atomic<int> result{-1};
        std::atomic<qint64> messageId{0};
        const auto chats = client.core->chatsManager();
        client.onCore([&] {
            CoreApi::SendOptions options;
            options.linkPreview = false;
            chats->sendChatMessageV3(chatId, text, options,
                                     CoreApi::ChatSendMessageResultDelegate::direct([&](CoreApi::SendMessageResult r, qint64 id) {
                                         result = int(r);
                                         messageId = id;
                                     }));
        });
        return {result.load(), messageId.load()};
    }

    // Sends a text that must be taken; the new message's id.
    qint64 sendText(E2eClient& client, qint64 chatId, const QString& text)
    {
        const QPair<int, qint64> sent = trySendText(client, chatId, text);
        EXPECT_EQ(sent.first, int(CoreApi::SendMessageOk)) << client.name.toStdString();
        return sent.second;
    }

    // Sends the texts in order through the chats controller, each handed to
    // the core without waiting for it: the deployment answers on this
    // thread, and waiting on the core for each of many texts in turn keeps
    // the posts already made unanswered until the last one is taken, which
    // under load outlasts the client's request time-out and has it post one
    // again. The new messages' ids in order, 0 for a text not taken; empty
    // when not all were answered in time.
    QList<qint64> sendTexts(E2eClient& client, qint64 chatId, const QStringList& texts)
    {
        struct Sent
        {
            explicit Sent(int count)
                : ids(size_t(count))
            {
            }
            std::vector<std::atomic<qint64>> ids;
            std::atomic<int> answered{0};
        };
        const auto sent = std::make_shared<Sent>(texts.size());
        const auto chats = client.core->chatsManager();
        for (int i = 0; i < texts.size(); ++i) {
            const auto send = [chats, chatId, text = texts.at(i), sent, i] {
                CoreApi::SendOptions options;
                options.linkPreview = false;
                chats->sendChatMessageV3(chatId, text, options,
                                         CoreApi::ChatSendMessageResultDelegate::direct(
                                             [sent, i](CoreApi::SendMessageResult r, qint64 id) {
                                                 sent->ids[size_t(i)] = r == CoreApi::SendMessageOk ? id : 0;
                                                 ++sent->answered;
                                             }));
            };
            QMetaObject::invokeMethod(client.core->chatsModel().get(), send, Qt::QueuedConnection);
        }
        if (!deploymentWaitUntil([&] { return sent->answered.load() == texts.size(); }, 60000))
            return {};
        QList<qint64> ids;
        for (const std::atomic<qint64>& id : sent->ids)
            ids << id.load();
        return ids;
    }

    static const CoreApi::ChatsGeneratedInterface* chatsControllerOf(const E2eClient& client)
    {
        return client.core->chatsManager().get();
    }

    // Signs everyone in, publishes their cards, and A finds the others.
    void signInAll(std::initializer_list<E2eClient*> clients)
    {
        for (E2eClient* client : clients)
            ASSERT_NO_FATAL_FAILURE(signIn(*client));
        for (E2eClient* client : clients)
            ASSERT_NO_FATAL_FAILURE(publishCard(*client));
    }

    // A and B signed in with their cards published, and A's single chat with
    // B, found by login, opened.
    void openChatOfAliceAndBob(qint64* chat)
    {
        ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
        const qint64 bobAtAlice = findByLogin(alice_, bob_);
        ASSERT_GT(bobAtAlice, 0);
        *chat = openSingleChat(alice_, bobAtAlice);
        ASSERT_GT(*chat, 0);
    }

    // A sends the file of its container with the text; where B's chats
    // controller announced it (chat, message).
    void sendFileFromAliceToBob(qint64 chat, const QString& path, const QString& text, int waitMs,
                                QPair<qint64, qint64>* atBob)
    {
        CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] { chats->sendChatMessageWithFile(chat, path, text); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return (*atBob = arrived(bob_, bobAdded, text)).second; }, waitMs));
    }

    // A sends a picture message under the name given, its one resize (the
    // inline thumbnail) holding the bytes as they are; where B's chats
    // controller announced it (chat, message).
    void sendPictureFromAliceToBob(qint64 chat, const QString& name, const QByteArray& thumbnail, const QString& text,
                                   QPair<qint64, qint64>* atBob)
    {
        const auto chats = alice_.core->chatsManager();
        QList<CoreApi::ResizeInfoForSend> resizes;
        alice_.onCore([&] {
            resizes = chats->getNeededImageResizes(chat, name, CoreApi::SendImageFormat(2), true, 16, 16,
                                                   thumbnail.size(), 16);
        });
        ASSERT_EQ(resizes.size(), 1);
        ASSERT_TRUE(alice_.writeContainerFile(resizes.first().path, thumbnail));
        CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        int sent = -1;
        alice_.onCore([&] { sent = int(chats->sendChatImageMessageV3(chat, name, text, 0, resizes)); });
        ASSERT_EQ(sent, int(CoreApi::ChatImageMessageOk));
        ASSERT_TRUE(deploymentWaitUntil([&] { return (*atBob = arrived(bob_, bobAdded, text)).second != 0; },
                                        kE2eChatDeliveryMs));
    }

    // B downloads the message's content until the chats controller has it (state 3).
    void downloadAtBob(qint64 messageId, int waitMs)
    {
        const auto chats = bob_.core->chatsManager();
        bob_.onCore([&] { chats->startContentDownloading(messageId); });
        int state = -1;
        ASSERT_TRUE(deploymentWaitUntil(
            [&] {
                bob_.onCore([&] { state = chats->getMessageContentState(messageId).value; });
                return state == 3;
            },
            waitMs))
            << "content state " << state;
    }

    // The first message the spy saw (chat, message) whose text is the given one.
    QPair<qint64, qint64> arrived(E2eClient& client, const CrossThreadSpy& added, const QString& text)
    {
        for (int i = 0; i < added.count(); ++i) {
            const qint64 messageId = added.at(i).value(1).toLongLong();
            if (textOf(client, messageId) == text)
                return {added.at(i).value(0).toLongLong(), messageId};
        }
        return {0, 0};
    }

    // The number of the message's announcements the deployment made to the user.
    int deliveriesTo(const E2eClient& client) const
    {
        int count = 0;
        for (const LoopbackDeployment::Delivery& delivery : deployment_.deliveries())
            if (delivery.receiver == client.loginHash())
                ++count;
        return count;
    }

    // A's text in the chat opened with B, as it arrived at B: (chat, message).
    void textFromAliceAtBob(qint64 aliceChat, const QString& text, QPair<qint64, qint64>* arrival)
    {
        CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        ASSERT_GT(sendText(alice_, aliceChat, text), 0);
        ASSERT_TRUE(deploymentWaitUntil([&] { return (*arrival = arrived(bob_, bobAdded, text)).second != 0; },
                                        kE2eChatDeliveryMs));
    }

    // A's "hello" in the chat opened with B, arrived at B and read there: B's chat.
    void helloReadAtBob(qint64 aliceChat, qint64* bobChat)
    {
        QPair<qint64, qint64> hello;
        ASSERT_NO_FATAL_FAILURE(textFromAliceAtBob(aliceChat, QStringLiteral("hello"), &hello));
        const auto chats = bob_.core->chatsManager();
        bob_.onCore([&] { chats->setMessageReadStatus(hello.second, true); });
        *bobChat = hello.first;
    }

    // The chat's unread count and the text of its last message.
    QPair<int, QString> unreadAndLastText(E2eClient& client, qint64 chatId)
    {
        int unread = -1;
        qint64 last = 0;
        const auto chats = client.core->chatsManager();
        client.onCore([&] {
            unread = chats->getChatUnreadMessageCount(chatId).value;
            last = chats->getChatLastMessageId(chatId).value;
        });
        return qMakePair(unread, textOf(client, last));
    }

    // The chats the client's chats controller lists.
    QList<qint64> chatsOf(E2eClient& client)
    {
        QList<qint64> ids;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { ids = chats->getChatsList(); });
        return ids;
    }

    // A text of A's whose post the service has and holds unanswered: its id,
    // 0 when it was not posted.
    qint64 sentWhileItsAnswerIsHeld(qint64 aliceChat, const QString& text)
    {
        LoopbackMessageService* service = deployment_.messageService();
        service->setHoldAnswers(true);
        const int postsBefore = service->requestCount("/encrypted_chat_message_v2");
        const qint64 sent = sendText(alice_, aliceChat, text);
        const bool posted = sent > 0 && deploymentWaitUntil([&] {
            return service->requestCount("/encrypted_chat_message_v2") == postsBefore + 1;
        }, kE2eChatDeliveryMs);
        return posted ? sent : 0;
    }

    void releaseHeldAnswers()
    {
        LoopbackMessageService* service = deployment_.messageService();
        service->setHoldAnswers(false);
        while (service->releaseHeldAnswer(QByteArray())) {
        }
    }

    // The messages of a chat the chats controller gives.
    QList<qint64> messagesOf(E2eClient& client, qint64 chatId)
    {
        QList<qint64> ids;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { ids = chats->getChatMessagesIds(chatId, 0, 100).ids; });
        return ids;
    }

    // Asks the service for the chat's newest page, as opening the chat does;
    // false when no answer came.
    bool fetchNewestPage(E2eClient& client, qint64 chatId)
    {
        const auto chats = client.core->chatsManager();
        std::atomic<bool> answered{false};
        QObject context;
        client.onCore([&] {
            chats->requestChatMessagesFromMessageV5(1, chatId, CoreApi::RelativeMessageType::LastMessage, 0, 0, 50,
                                                    ChatMessagesResultDelegateV4(&context, [&answered](const auto&) {
                                                        answered = true;
                                                    }));
        });
        return deploymentWaitUntil([&] { return answered.load(); }, kE2eChatDeliveryMs);
    }

    QString textOf(E2eClient& client, qint64 messageId)
    {
        QString text;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { text = chats->getMessageText(messageId).value; });
        return text;
    }

    QByteArray typeOf(E2eClient& client, qint64 messageId)
    {
        QByteArray type;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { type = chats->getMessageMimeType(messageId).value; });
        return type;
    }

    int deliveryStatusOf(E2eClient& client, qint64 messageId)
    {
        int status = -1;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { status = chats->getMessageDeliveryStatus(messageId).value; });
        return status;
    }

    // The texts of the chat's messages in the order the chats controller pages them (oldest first).
    QStringList textsOf(E2eClient& client, qint64 chatId)
    {
        QStringList texts;
        const auto chats = client.core->chatsManager();
        for (qint64 id : messagesOf(client, chatId)) {
            QByteArray type;
            client.onCore([&] { type = chats->getMessageMimeType(id).value; });
            if (type == "com.zorvek.textmessage")
                texts << textOf(client, id);
        }
        return texts;
    }

    // All three signed in with their cards published, and A's contacts B and
    // C, found by login.
    void signInThree(qint64* bobAtAlice, qint64* carolAtAlice)
    {
        ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_, &carol_}));
        *bobAtAlice = findByLogin(alice_, bob_);
        *carolAtAlice = findByLogin(alice_, carol_);
        ASSERT_GT(*bobAtAlice, 0);
        ASSERT_GT(*carolAtAlice, 0);
    }

    // A makes a group with the contacts through its chats controller; its
    // local id once the server has made it.
    void createGroupAtAlice(const QList<qint64>& contactIds, const QString& name, qint64* groupAtAlice,
                            const CoreApi::ChatProperties& properties = {})
    {
        CrossThreadSpy created(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackCreateGroupChatV3Result);
        const auto chats = alice_.core->chatsManager();
        QList<CoreApi::ContactIdWithDescription> members;
        for (qint64 id : contactIds)
            members.append({id, QString()});
        alice_.onCore([&] { *groupAtAlice = chats->requestCreateGroupChatV4(members, name, properties); });
        ASSERT_GT(*groupAtAlice, 0);
        ASSERT_TRUE(deploymentWaitUntil([&] { return created.count() > 0; }));
        EXPECT_EQ(created.at(0).value(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatOk);
    }

    // A and the member in a group A makes, which the member learns of from
    // its first message: its local id at both.
    void groupOfTwo(E2eClient& member, qint64 memberAtAlice, const QString& name, qint64* atAlice, qint64* atMember)
    {
        ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({memberAtAlice}, name, atAlice));
        CrossThreadSpy added(chatsControllerOf(member), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        const QString text = QStringLiteral("hello ") + name;
        ASSERT_GT(sendText(alice_, *atAlice, text), 0);
        ASSERT_TRUE(deploymentWaitUntil([&] { return (*atMember = arrived(member, added, text).first) != 0; },
                                        kE2eChatDeliveryMs));
    }

    // The client leaves the chat through its chats controller.
    void leave(E2eClient& client, qint64 chatId)
    {
        CrossThreadSpy left(chatsControllerOf(client), &CoreApi::ChatsGeneratedInterface::callbackLeaveChatResult);
        const auto chats = client.core->chatsManager();
        client.onCore([&] { chats->requestLeaveChat(chatId); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return left.count() > 0; })) << client.name.toStdString();
        EXPECT_EQ(left.at(0).value(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult::Ok);
    }

    // Asks the client's chats controller and waits for the signal that
    // answers; its second argument, the result, into `result`.
    template <typename Result, typename... Args, typename Call>
    void ask(E2eClient& client, void (CoreApi::ChatsGeneratedInterface::*signal)(Args...), Call call, Result* result)
    {
        CrossThreadSpy answered(chatsControllerOf(client), signal);
        const auto chats = client.core->chatsManager();
        client.onCore([&] { call(*chats); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return answered.count() > 0; })) << client.name.toStdString();
        *result = answered.at(0).value(1).template value<Result>();
    }

    // The login hashes of the chat's members as the client lists them.
    QList<QByteArray> memberHashesOf(E2eClient& client, qint64 chatId)
    {
        QList<QByteArray> hashes;
        const auto chats = client.core->chatsManager();
        const auto contacts = client.core->contactsManager();
        client.onCore([&] {
            for (qint64 contactId : chats->getChatMembersList(chatId).list)
                hashes.append(contacts->getContactHash(contactId).value);
        });
        return hashes;
    }

    // The contact id under which the client knows the user (0: none).
    qint64 contactIdOf(E2eClient& client, qint64 chatId, const E2eClient& user)
    {
        qint64 found = 0;
        const auto chats = client.core->chatsManager();
        const auto contacts = client.core->contactsManager();
        client.onCore([&] {
            for (qint64 contactId : chats->getChatMembersList(chatId).list) {
                if (contacts->getContactHash(contactId).value == user.loginHash())
                    found = contactId;
            }
            if (&client == &user)
                found = contacts->getMyContactId();
        });
        return found;
    }

    // The role of the user in the chat, as the client has it (-1: unknown).
    int roleOf(E2eClient& client, qint64 chatId, const E2eClient& user)
    {
        const qint64 contactId = contactIdOf(client, chatId, user);
        CoreApi::ChatMemberRoleResult role;
        role.code = CoreApi::APIResult::InvalidId;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { role = chats->getChatMemberRoleInChat(chatId, contactId); });
        return role.code == CoreApi::APIResult::Ok ? int(role.role) : -1;
    }

    // The local id of the client's chat shown with the name (0: none).
    qint64 chatNamed(E2eClient& client, const QString& name)
    {
        qint64 found = 0;
        const auto chats = client.core->chatsManager();
        for (qint64 id : chatsOf(client)) {
            QString shown;
            client.onCore([&] { shown = chats->getChatName(id).value; });
            if (shown == name)
                found = id;
        }
        return found;
    }

    // A further device of the user's account signs in and learns of the chat
    // named so: the device and the chat's local id there.
    void signInElsewhere(const E2eClient& user, const QString& name, E2eClient** elsewhere, qint64* chatId)
    {
        elsewhere_.push_back({user.name + QStringLiteral("2"), user.login, user.password});
        E2eClient& device = elsewhere_.back();
        *elsewhere = &device;
        ASSERT_NO_FATAL_FAILURE(signIn(device));
        ASSERT_TRUE(deploymentWaitUntil([&] { return (*chatId = chatNamed(device, name)) != 0; }, kE2eChatDeliveryMs))
            << device.name.toStdString();
    }

    // True once the spy saw the signal for the chat (its first argument).
    static bool sawFor(const CrossThreadSpy& spy, qint64 chatId)
    {
        for (int i = 0; i < spy.count(); ++i) {
            if (spy.at(i).value(0).toLongLong() == chatId)
                return true;
        }
        return false;
    }

    // The version-less types of the chat's service entries, oldest first.
    QList<QByteArray> serviceEntriesOf(E2eClient& client, qint64 chatId)
    {
        QList<QByteArray> types;
        const auto chats = client.core->chatsManager();
        for (qint64 id : messagesOf(client, chatId)) {
            QByteArray type;
            client.onCore([&] { type = chats->getMessageMimeType(id).value; });
            if (type.startsWith("com.zorvek.service."))
                types << type;
        }
        return types;
    }

    // The texts of the chat's service entries of the type, oldest first.
    QStringList serviceEntryTexts(E2eClient& client, qint64 chatId, const QByteArray& type)
    {
        QStringList texts;
        const auto chats = client.core->chatsManager();
        for (qint64 id : messagesOf(client, chatId)) {
            QByteArray entryType;
            client.onCore([&] { entryType = chats->getMessageMimeType(id).value; });
            if (entryType == type)
                texts << textOf(client, id);
        }
        return texts;
    }

    // A's group with B and C, which both learn of from its first message:
    // the group's local id at each, and its id on the server.
    struct GroupOfThree
    {
        qint64 atAlice = 0;
        qint64 atBob = 0;
        qint64 atCarol = 0;
        qint64 onServer = 0;
    };
    // The group's local id at the member.
    qint64 groupAt(const GroupOfThree& group, const E2eClient& at) const
    {
        return &at == &alice_ ? group.atAlice : &at == &bob_ ? group.atBob : group.atCarol;
    }

    // The member keeps the closed group, excluded from it.
    void expectKeptClosed(const GroupOfThree& group, E2eClient& at)
    {
        EXPECT_TRUE(chatsOf(at).contains(groupAt(group, at))) << at.name.toStdString();
        EXPECT_EQ(roleOf(at, groupAt(group, at), at), int(CoreApi::ChatMemberExcluded)) << at.name.toStdString();
    }

    void groupOfThree(const QString& name, GroupOfThree* group, const CoreApi::ChatProperties& properties = {})
    {
        qint64 bobAtAlice = 0;
        qint64 carolAtAlice = 0;
        ASSERT_NO_FATAL_FAILURE(signInThree(&bobAtAlice, &carolAtAlice));
        ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({bobAtAlice, carolAtAlice}, name, &group->atAlice, properties));
        ASSERT_EQ(deployment_.chatIds().size(), 1);
        group->onServer = deployment_.chatIds().first();
        CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        CrossThreadSpy carolAdded(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        ASSERT_GT(sendText(alice_, group->atAlice, QStringLiteral("hello group")), 0);
        ASSERT_TRUE(deploymentWaitUntil(
            [&] {
                group->atBob = arrived(bob_, bobAdded, QStringLiteral("hello group")).first;
                group->atCarol = arrived(carol_, carolAdded, QStringLiteral("hello group")).first;
                return group->atBob != 0 && group->atCarol != 0;
            },
            kE2eChatDeliveryMs));
        for (E2eClient* at : {&bob_, &carol_})
            // With flag 2 a member who is no administrator is not listed to itself.
            ASSERT_EQ(memberHashesOf(*at, groupAt(*group, *at)).size(),
                      properties.flags[2] ? 2 : 3);
        // B and C take up their invitations as their clients learn of the
        // group, and every member hears that the others did.
        ASSERT_TRUE(deploymentWaitUntil(
            [&] {
                for (E2eClient* at : {&alice_, &bob_, &carol_}) {
                    const qint64 chatId = groupAt(*group, *at);
                    for (E2eClient* member : {&bob_, &carol_}) {
                        if (roleOf(*at, chatId, *member) != int(CoreApi::ChatMemberUser))
                            return false;
                    }
                }
                return true;
            },
            kE2eChatDeliveryMs));
    }

    // A asks for a change of the group, as `ask`; B and C hear of it: both
    // report their chat with `heard`.
    template <typename Result, typename... Heard, typename... Args, typename Call>
    void askTheOthersHear(const GroupOfThree& group, void (CoreApi::ChatsGeneratedInterface::*heard)(Heard...),
                          void (CoreApi::ChatsGeneratedInterface::*signal)(Args...), Call call, Result* result)
    {
        CrossThreadSpy atBob(chatsControllerOf(bob_), heard);
        CrossThreadSpy atCarol(chatsControllerOf(carol_), heard);
        ASSERT_NO_FATAL_FAILURE(ask(alice_, signal, call, result));
        ASSERT_TRUE(deploymentWaitUntil([&] { return sawFor(atBob, group.atBob) && sawFor(atCarol, group.atCarol); },
                                        kE2eChatDeliveryMs));
    }

    // A's chats on her two devices for the own-message checks: the single
    // chat with B, an encrypted group and one whose texts go in the clear,
    // each by its local id at A and at her other device (the single chat
    // there is made by the first own message).
    struct OwnChats
    {
        E2eClient* elsewhere = nullptr;
        qint64 singleAtAlice = 0;
        qint64 closedAtAlice = 0;
        qint64 closedElsewhere = 0;
        qint64 openAtAlice = 0;
        qint64 openElsewhere = 0;
    };
    void ownChatsOnTwoDevices(OwnChats* own)
    {
        ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
        const qint64 bobAtAlice = findByLogin(alice_, bob_);
        ASSERT_GT(bobAtAlice, 0);
        own->singleAtAlice = openSingleChat(alice_, bobAtAlice);
        ASSERT_GT(own->singleAtAlice, 0);
        ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({bobAtAlice}, QStringLiteral("Closed"), &own->closedAtAlice));
        CoreApi::ChatProperties unencrypted;
        for (const size_t flag : {0, 2, 5, 6})
            unencrypted.flags[flag] = true;
        ASSERT_NO_FATAL_FAILURE(
            createGroupAtAlice({bobAtAlice}, QStringLiteral("Open"), &own->openAtAlice, unencrypted));
        // Her first device hears of the new one and asks for the account's
        // certificates again: it wraps her messages' keys for it from then
        // on, without a sign-in of its own.
        CrossThreadSpy ownCertificates(static_cast<const FrontendConnectionInterface*>(alice_.core->frontendConnection().get()),
                                       &FrontendConnectionInterface::callbackOwnEncryptionCertsV4Result);
        ASSERT_NO_FATAL_FAILURE(
            signInElsewhere(alice_, QStringLiteral("Open"), &own->elsewhere, &own->openElsewhere));
        ASSERT_TRUE(deploymentWaitUntil(
            [&] { return (own->closedElsewhere = chatNamed(*own->elsewhere, QStringLiteral("Closed"))) != 0; },
            kE2eChatDeliveryMs));
        ASSERT_TRUE(deploymentWaitUntil(
            [&] {
                for (int i = 0; i < ownCertificates.count(); ++i) {
                    if (ownCertificates.at(i).value(1).toULongLong() == 0)
                        return true;
                }
                return false;
            },
            kE2eChatDeliveryMs));
    }

    // A sends the text (with the container file, when a path is given) from
    // her first device; her other device hears of it live, announced once in
    // the chat expected (0: the single chat with B) as the account's own
    // (kind 2). Where it arrived (chat, message).
    void sendOwnAndSeeItElsewhere(const OwnChats& own, qint64 chatAtAlice, qint64 chatElsewhere,
                                  const QString& text, const QString& filePath, QPair<qint64, qint64>* elsewhere)
    {
        E2eClient& device = *own.elsewhere;
        CrossThreadSpy added(chatsControllerOf(device), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        if (filePath.isEmpty()) {
            ASSERT_GT(sendText(alice_, chatAtAlice, text), 0);
        } else {
            ASSERT_TRUE(alice_.writeContainerFile(filePath, text.toUtf8() + " as a file"));
            const auto chats = alice_.core->chatsManager();
            alice_.onCore([&] { chats->sendChatMessageWithFile(chatAtAlice, filePath, text); });
        }
        ASSERT_TRUE(deploymentWaitUntil([&] { return (*elsewhere = arrived(device, added, text)).second != 0; },
                                        kE2eChatDeliveryMs))
            << text.toStdString();
        if (chatElsewhere != 0)
            EXPECT_EQ(elsewhere->first, chatElsewhere) << text.toStdString();
        else
            EXPECT_EQ(memberHashesOf(device, elsewhere->first), QList<QByteArray>{bob_.loginHash()})
                << text.toStdString();
        const auto chats = device.core->chatsManager();
        int kind = -1;
        qint64 author = 0;
        qint64 self = -1;
        const auto contacts = device.core->contactsManager();
        device.onCore([&] {
            kind = chats->getMessageType(elsewhere->second).value;
            author = chats->getMessageContactId(elsewhere->second).value;
            self = contacts->getMyContactId();
        });
        EXPECT_EQ(kind, int(CoreApi::MessageSentFromOtherDevice)) << text.toStdString();
        EXPECT_EQ(author, self) << text.toStdString();
    }

    // A's two devices and B's each hold the single chat of A and B, with a
    // text of hers in it: its local ids on her other device and at B.
    void singleChatOnAllThreeDevices(OwnChats* own, qint64* singleElsewhere, qint64* singleAtBob)
    {
        ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(own));
        QPair<qint64, qint64> text;
        ASSERT_NO_FATAL_FAILURE(
            sendOwnAndSeeItElsewhere(*own, own->singleAtAlice, 0, QStringLiteral("soon gone"), QString(), &text));
        *singleElsewhere = text.first;
        const qint64 aliceAtBob = findByLogin(bob_, alice_);
        ASSERT_GT(aliceAtBob, 0);
        *singleAtBob = openSingleChat(bob_, aliceAtBob);
        ASSERT_GT(*singleAtBob, 0);
    }

    // A deleted her single chat with B; B writes in his: each of her devices
    // shows the chat again, holding the texts B wrote since the deletion
    // (those given, then this one) and nothing older.
    void bobWritesAfterTheDeletion(const OwnChats& own, qint64 singleAtBob, const QString& text,
                                   const QStringList& before)
    {
        QList<QPair<E2eClient*, qint64>> chatsAt;
        ASSERT_NO_FATAL_FAILURE(bobWritesToBothOfAlices(own, singleAtBob, text, &chatsAt));
        for (const auto& [device, chat] : qAsConst(chatsAt)) {
            EXPECT_TRUE(chatsOf(*device).contains(chat)) << device->name.toStdString();
            EXPECT_EQ(textsOf(*device, chat), before + QStringList{text}) << device->name.toStdString();
        }
    }

    // B writes in his single chat with A and waits until it has come to both
    // of her devices: each device with the chat it came in.
    void bobWritesToBothOfAlices(const OwnChats& own, qint64 singleAtBob, const QString& text,
                                 QList<QPair<E2eClient*, qint64>>* chatsAt)
    {
        CrossThreadSpy atAlice(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        CrossThreadSpy elsewhere(chatsControllerOf(*own.elsewhere),
                                 &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        ASSERT_GT(sendText(bob_, singleAtBob, text), 0);
        const QPair<E2eClient*, const CrossThreadSpy*> devices[] = {{&alice_, &atAlice}, {own.elsewhere, &elsewhere}};
        for (const auto& [device, added] : devices) {
            QPair<qint64, qint64> at;
            ASSERT_TRUE(deploymentWaitUntil([&] { return (at = arrived(*device, *added, text)).second != 0; },
                                            kE2eChatDeliveryMs))
                << device->name.toStdString();
            chatsAt->append({device, at.first});
        }
    }

    // Waits until the text has come to both clients: where at each (chat, message).
    bool arrivedAtBoth(E2eClient& one, const CrossThreadSpy& atOne, E2eClient& two, const CrossThreadSpy& atTwo,
                       const QString& text, QPair<qint64, qint64>* first, QPair<qint64, qint64>* second)
    {
        return deploymentWaitUntil(
            [&] {
                if (first->second == 0)
                    *first = arrived(one, atOne, text);
                if (second->second == 0)
                    *second = arrived(two, atTwo, text);
                return first->second != 0 && second->second != 0;
            },
            kE2eChatDeliveryMs);
    }

    // How many of the chat's messages carry the text.
    int copiesOf(E2eClient& client, qint64 chatId, const QString& text)
    {
        int copies = 0;
        for (qint64 id : messagesOf(client, chatId))
            copies += textOf(client, id) == text ? 1 : 0;
        return copies;
    }

    // The chat's history paged from the service, as its conversation does
    // when it opens, until the text of the last message is among the results.
    void pageHistory(E2eClient& client, qint64 chatId)
    {
        QObject context;
        std::atomic<bool> answered{false};
        const auto chats = client.core->chatsManager();
        client.onCore([&] {
            chats->requestChatMessagesFromMessageV5(
                1, chatId, CoreApi::RelativeMessageType::LastMessage, 0, 0, 50,
                ChatMessagesResultDelegateV4(&context, [&answered](const auto&) { answered = true; }));
        });
        ASSERT_TRUE(deploymentWaitUntil([&] { return answered.load(); }, kE2eChatDeliveryMs));
    }

    LoopbackDeployment deployment_;
    E2eClient alice_{QStringLiteral("A"), QStringLiteral("alice"), QStringLiteral("alice's password")};
    E2eClient bob_{QStringLiteral("B"), QStringLiteral("bob"), QStringLiteral("bob's password")};
    E2eClient carol_{QStringLiteral("C"), QStringLiteral("carol"), QStringLiteral("carol's password")};
    std::list<E2eClient> elsewhere_;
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

    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    CrossThreadSpy bobNewChat(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackOpenSingleChatResult);
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    CrossThreadSpy aliceStatus(chatsControllerOf(alice_),
                               &CoreApi::ChatsGeneratedInterface::callbackMessageDeliveryStatusChanged2);
    const qint64 hello = sendText(alice_, aliceChat, QStringLiteral("hello"));
    ASSERT_GT(hello, 0);

    // B's chats controller reports the new chat and the message, decrypted.
    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("hello"))).second; },
                                    kE2eChatDeliveryMs));
    const qint64 bobChat = atBob.first;
    const qint64 helloAtBob = atBob.second;
    ASSERT_EQ(bobNewChat.count(), 1);
    EXPECT_EQ(bobNewChat.at(0).value(0).toLongLong(), bobChat);
    EXPECT_EQ(textsOf(bob_, bobChat), QStringList{QStringLiteral("hello")});
    EXPECT_TRUE(messagesOf(bob_, bobChat).contains(helloAtBob));
    EXPECT_EQ(chatsOf(bob_), QList<qint64>{bobChat});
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

    // B reads it; A's chats controller reports the message read.
    EXPECT_EQ(deliveryStatusOf(bob_, helloAtBob), 1);
    {
        const auto chats = bob_.core->chatsManager();
        bob_.onCore([&] { chats->setMessageReadStatus(helloAtBob, true); });
    }
    EXPECT_EQ(deliveryStatusOf(bob_, helloAtBob), 2);
    EXPECT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, hello) == 2; }, kE2eChatDeliveryMs))
        << "status " << deliveryStatusOf(alice_, hello);
    bool reported = false;
    for (int i = 0; i < aliceStatus.count(); ++i)
        reported = reported || aliceStatus.at(i).value(1).toLongLong() == hello;
    EXPECT_TRUE(reported);

    // B answers in the same chat; A gets it in its chat with B.
    const qint64 answer = sendText(bob_, bobChat, QStringLiteral("hello to you"));
    ASSERT_GT(answer, 0);
    QPair<qint64, qint64> atAlice;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (atAlice = arrived(alice_, aliceAdded, QStringLiteral("hello to you"))).second; },
        kE2eChatDeliveryMs));
    EXPECT_EQ(atAlice.first, aliceChat);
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

TEST_F(E2eChatTest, ReadMarksGoBothWaysWhoeverWroteFirst)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 first = sendText(alice_, aliceChat, QStringLiteral("first"));
    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("first"))).second; },
                                    kE2eChatDeliveryMs));
    // B answers before he has read anything; A reads the answer, then B reads.
    const qint64 answer = sendText(bob_, atBob.first, QStringLiteral("answer"));
    QPair<qint64, qint64> atAlice;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (atAlice = arrived(alice_, aliceAdded, QStringLiteral("answer"))).second; }, kE2eChatDeliveryMs));
    const auto aliceChats = alice_.core->chatsManager();
    alice_.onCore([&] { aliceChats->setMessageReadStatus(atAlice.second, true); });
    EXPECT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(bob_, answer) == 2; }, kE2eChatDeliveryMs))
        << "status at B " << deliveryStatusOf(bob_, answer);
    const auto bobChats = bob_.core->chatsManager();
    bob_.onCore([&] { bobChats->setMessageReadStatus(atBob.second, true); });
    EXPECT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, first) == 2; }, kE2eChatDeliveryMs))
        << "status at A " << deliveryStatusOf(alice_, first);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AGroupOfThreeIsListedByItsMembersOnlineHearsItsMessagesAndOneWhoLeftHearsNoMore)
{
    qint64 bobAtAlice = 0;
    qint64 carolAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(signInThree(&bobAtAlice, &carolAtAlice));

    // A creates the group through its chats controller; B and C, signed in,
    // list it before anything is written in it.
    CrossThreadSpy bobCreated(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackGroupChatCreated);
    CrossThreadSpy carolCreated(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackGroupChatCreated);
    qint64 groupAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({bobAtAlice, carolAtAlice}, QStringLiteral("Trio"), &groupAtAlice));
    const QList<qint64> serverChats = deployment_.chatIds();
    ASSERT_EQ(serverChats.size(), 1);
    const LoopbackDeployment::Chat* group = deployment_.chat(serverChats.first());
    ASSERT_TRUE(group && group->group);
    EXPECT_EQ(group->members.size(), 3);
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobCreated.count() > 0 && carolCreated.count() > 0; },
                                    kE2eChatDeliveryMs));
    const qint64 listedAtBob = bobCreated.at(0).value(0).toLongLong();
    const qint64 listedAtCarol = carolCreated.at(0).value(0).toLongLong();
    EXPECT_TRUE(chatsOf(bob_).contains(listedAtBob));
    EXPECT_TRUE(chatsOf(carol_).contains(listedAtCarol));

    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    CrossThreadSpy carolAdded(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, groupAtAlice, QStringLiteral("to all three")), 0);
    QPair<qint64, qint64> atBob;
    QPair<qint64, qint64> atCarol;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            atBob = arrived(bob_, bobAdded, QStringLiteral("to all three"));
            atCarol = arrived(carol_, carolAdded, QStringLiteral("to all three"));
            return atBob.second != 0 && atCarol.second != 0;
        },
        kE2eChatDeliveryMs));
    // The text lands in the chat each listed, and that is the group itself.
    EXPECT_EQ(atBob.first, listedAtBob);
    EXPECT_EQ(atCarol.first, listedAtCarol);
    for (auto* at : {&bob_, &carol_}) {
        const qint64 chatId = at == &bob_ ? atBob.first : atCarol.first;
        CoreApi::ChatType type = CoreApi::SingleChat;
        QString name;
        QList<qint64> members;
        const auto chats = at->core->chatsManager();
        at->onCore([&] {
            type = chats->getChatType(chatId).type;
            name = chats->getChatName(chatId).value;
            members = chats->getChatMembersList(chatId).list;
        });
        EXPECT_EQ(type, CoreApi::GroupChat) << at->name.toStdString();
        EXPECT_EQ(name, QStringLiteral("Trio")) << at->name.toStdString();
        EXPECT_EQ(members.size(), 3) << at->name.toStdString();
    }

    // B leaves through its chats controller.
    ASSERT_NO_FATAL_FAILURE(leave(bob_, atBob.first));
    EXPECT_EQ(deployment_.chat(serverChats.first())->member(bob_.loginHash()), nullptr);
    // B's client drops the chat it left.
    EXPECT_FALSE(chatsOf(bob_).contains(atBob.first));
    {
        CoreApi::APIResult code = CoreApi::APIResult::Ok;
        const auto chats = bob_.core->chatsManager();
        bob_.onCore([&] { code = chats->getChatName(atBob.first).code; });
        EXPECT_EQ(code, CoreApi::APIResult::InvalidId);
    }

    const int bobDeliveries = deliveriesTo(bob_);
    const int bobMessages = bobAdded.count();
    ASSERT_GT(sendText(alice_, groupAtAlice, QStringLiteral("without B")), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(carol_, carolAdded, QStringLiteral("without B")).second != 0; },
                                    kE2eChatDeliveryMs));
    EXPECT_EQ(arrived(carol_, carolAdded, QStringLiteral("without B")).first, atCarol.first);
    EXPECT_EQ(deliveriesTo(bob_), bobDeliveries);
    EXPECT_EQ(bobAdded.count(), bobMessages);
    EXPECT_EQ(arrived(bob_, bobAdded, QStringLiteral("without B")).second, 0);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, MembersHearOfAMemberAddedOneWhoLeftAndOneRemoved)
{
    qint64 bobAtAlice = 0;
    qint64 carolAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(signInThree(&bobAtAlice, &carolAtAlice));

    // A and C in a group; C learns of it from its first message.
    qint64 groupAtAlice = 0;
    qint64 groupAtCarol = 0;
    ASSERT_NO_FATAL_FAILURE(groupOfTwo(carol_, carolAtAlice, QStringLiteral("Growing"), &groupAtAlice, &groupAtCarol));
    ASSERT_EQ(deployment_.chatIds().size(), 1);
    const qint64 serverGroup = deployment_.chatIds().first();
    ASSERT_EQ(memberHashesOf(carol_, groupAtCarol).size(), 2);

    // A adds B: C's controller reports the new member, and B's client gets
    // the whole chat.
    CrossThreadSpy carolMembersAdded(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackAddMembersToChat);
    std::atomic<int> addResult{-1};
    {
        const auto chats = alice_.core->chatsManager();
        const QList<CoreApi::ContactIdWithDescription> members{{bobAtAlice, QString()}};
        alice_.onCore([&] {
            chats->requestAddMembersToChatV3(groupAtAlice, members,
                                             ChatMembersResultDelegate::direct(
                                                 [&addResult](CoreApi::UpdateChatMembersResult r) { addResult = int(r); }));
        });
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return addResult.load() != -1; }));
    EXPECT_EQ(addResult.load(), int(CoreApi::UpdateChatMembersOk));
    ASSERT_NE(deployment_.chat(serverGroup)->member(bob_.loginHash()), nullptr);
    ASSERT_TRUE(deploymentWaitUntil([&] { return carolMembersAdded.count() > 0; }, kE2eChatDeliveryMs));
    EXPECT_EQ(carolMembersAdded.at(0).value(0).toLongLong(), groupAtCarol);
    EXPECT_TRUE(memberHashesOf(carol_, groupAtCarol).contains(bob_.loginHash()));
    EXPECT_EQ(memberHashesOf(carol_, groupAtCarol).size(), 3);

    qint64 groupAtBob = 0;
    const auto bobChats = bob_.core->chatsManager();
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            for (qint64 id : chatsOf(bob_)) {
                QString name;
                bob_.onCore([&] { name = bobChats->getChatName(id).value; });
                if (name == QStringLiteral("Growing"))
                    groupAtBob = id;
            }
            return groupAtBob != 0;
        },
        kE2eChatDeliveryMs));
    {
        CoreApi::ChatType type = CoreApi::SingleChat;
        bob_.onCore([&] { type = bobChats->getChatType(groupAtBob).type; });
        EXPECT_EQ(type, CoreApi::GroupChat);
        const QList<QByteArray> members = memberHashesOf(bob_, groupAtBob);
        EXPECT_EQ(members.size(), 3);
        for (const E2eClient* member : {&alice_, &bob_, &carol_})
            EXPECT_TRUE(members.contains(member->loginHash())) << member->name.toStdString();
    }

    // B leaves: C's controller names B as the member who left.
    CrossThreadSpy carolLeft(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackMemberLeftChat);
    ASSERT_NO_FATAL_FAILURE(leave(bob_, groupAtBob));
    ASSERT_TRUE(deploymentWaitUntil([&] { return carolLeft.count() > 0; }, kE2eChatDeliveryMs));
    EXPECT_EQ(carolLeft.at(0).value(0).toLongLong(), groupAtCarol);
    {
        QByteArray hash;
        const auto contacts = carol_.core->contactsManager();
        const qint64 leaver = carolLeft.at(0).value(1).toLongLong();
        carol_.onCore([&] { hash = contacts->getContactHash(leaver).value; });
        EXPECT_EQ(hash, bob_.loginHash());
    }
    EXPECT_FALSE(memberHashesOf(carol_, groupAtCarol).contains(bob_.loginHash()));
    EXPECT_EQ(memberHashesOf(carol_, groupAtCarol).size(), 2);

    // A removes C: C's controller reports that it was removed.
    CrossThreadSpy carolKicked(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackKickedFromChat);
    std::atomic<int> removeResult{-1};
    {
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] {
            chats->requestRemoveMembersFromChatV2(groupAtAlice, {carolAtAlice},
                                                  ChatMembersResultDelegate::direct(
                                                      [&removeResult](CoreApi::UpdateChatMembersResult r) { removeResult = int(r); }));
        });
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return removeResult.load() != -1; }));
    EXPECT_EQ(removeResult.load(), int(CoreApi::UpdateChatMembersOk));
    EXPECT_EQ(deployment_.chat(serverGroup)->member(carol_.loginHash()), nullptr);
    ASSERT_TRUE(deploymentWaitUntil([&] { return carolKicked.count() > 0; }, kE2eChatDeliveryMs));
    EXPECT_EQ(carolKicked.at(0).value(0).toLongLong(), groupAtCarol);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A member removed from a group of three while a text's post is unanswered
// and a second text waits behind it, then added again: the member who stays
// gets every text once, in order; the removed one the texts posted while a
// member and those after being added again, nothing between; the sender
// shows each sent.
TEST_F(E2eChatTest, AMemberRemovedWhileTextsAreInFlightAndAddedAgainGetsWhatWasPostedWhileAMember)
{
    qint64 bobAtAlice = 0;
    qint64 carolAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(signInThree(&bobAtAlice, &carolAtAlice));
    qint64 groupAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({bobAtAlice, carolAtAlice}, QStringLiteral("Trio"), &groupAtAlice));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    CrossThreadSpy carolAdded(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    QList<qint64> sent{sendText(alice_, groupAtAlice, QStringLiteral("hello"))};
    qint64 groupAtBob = 0;
    qint64 groupAtCarol = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            groupAtBob = arrived(bob_, bobAdded, QStringLiteral("hello")).first;
            groupAtCarol = arrived(carol_, carolAdded, QStringLiteral("hello")).first;
            return groupAtBob && groupAtCarol;
        },
        kE2eChatDeliveryMs));

    sent << sentWhileItsAnswerIsHeld(groupAtAlice, QStringLiteral("in flight"));
    const auto chats = alice_.core->chatsManager();
    const auto changeCarol = [&](bool add) {
        std::atomic<int> result{-1};
        const auto answered = ChatMembersResultDelegate::direct(
            [&result](CoreApi::UpdateChatMembersResult r) { result = int(r); });
        alice_.onCore([&] {
            if (add)
                chats->requestAddMembersToChatV3(groupAtAlice, {{carolAtAlice, QString()}}, answered);
            else
                chats->requestRemoveMembersFromChatV2(groupAtAlice, {carolAtAlice}, answered);
        });
        EXPECT_TRUE(deploymentWaitUntil([&] { return result.load() != -1; }));
        EXPECT_EQ(result.load(), int(CoreApi::UpdateChatMembersOk)) << (add ? "added" : "removed");
    };
    changeCarol(false);
    sent << sendText(alice_, groupAtAlice, QStringLiteral("queued behind"));
    releaseHeldAnswers();
    sent << sendText(alice_, groupAtAlice, QStringLiteral("after removal"));
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return arrived(bob_, bobAdded, QStringLiteral("after removal")).second != 0; }, kE2eChatDeliveryMs));
    changeCarol(true);
    sent << sendText(alice_, groupAtAlice, QStringLiteral("after being added again"));
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return arrived(carol_, carolAdded, QStringLiteral("after being added again")).second != 0; },
        kE2eChatDeliveryMs));
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return arrived(bob_, bobAdded, QStringLiteral("after being added again")).second != 0; },
        kE2eChatDeliveryMs));

    const QStringList all{QStringLiteral("hello"), QStringLiteral("in flight"), QStringLiteral("queued behind"),
                          QStringLiteral("after removal"), QStringLiteral("after being added again")};
    EXPECT_EQ(textsOf(alice_, groupAtAlice), all);
    EXPECT_EQ(textsOf(bob_, groupAtBob), all);
    EXPECT_EQ(textsOf(carol_, groupAtCarol), (QStringList{QStringLiteral("hello"), QStringLiteral("in flight"),
                                                          QStringLiteral("after being added again")}));
    EXPECT_EQ(chatsOf(carol_), QList<qint64>{groupAtCarol});
    for (const qint64 id : sent)
        EXPECT_TRUE(deploymentWaitUntil(
            [&] { return deliveryStatusOf(alice_, id) == kE2eUploaded; },
            kE2eChatDeliveryMs))
            << textOf(alice_, id).toStdString() << " status " << deliveryStatusOf(alice_, id);
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), all.size());
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, TheActorsHistoryShowsTheGroupNoticesItsMembersSee)
{
    qint64 bobAtAlice = 0;
    qint64 carolAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(signInThree(&bobAtAlice, &carolAtAlice));
    qint64 groupAtAlice = 0;
    qint64 groupAtBob = 0;
    ASSERT_NO_FATAL_FAILURE(groupOfTwo(bob_, bobAtAlice, QStringLiteral("Pair"), &groupAtAlice, &groupAtBob));
    ASSERT_TRUE(deploymentWaitUntil([&] { return roleOf(alice_, groupAtAlice, bob_) == int(CoreApi::ChatMemberUser); },
                                    kE2eChatDeliveryMs));

    // A renames the group, adds C and removes her.
    CoreApi::UpdateChatResult renamed = CoreApi::UpdateChatResult(-1);
    ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatNameResult,
                                [&](auto& chats) { chats.requestUpdateChatName(groupAtAlice, QStringLiteral("Trio")); },
                                &renamed));
    EXPECT_EQ(renamed, CoreApi::UpdateChatResult(0));
    for (const bool add : {true, false}) {
        std::atomic<int> result{-1};
        const auto chats = alice_.core->chatsManager();
        const auto done = ChatMembersResultDelegate::direct([&result](CoreApi::UpdateChatMembersResult r) { result = int(r); });
        alice_.onCore([&] {
            if (add)
                chats->requestAddMembersToChatV3(groupAtAlice, {{carolAtAlice, QString()}}, done);
            else
                chats->requestRemoveMembersFromChatV2(groupAtAlice, {carolAtAlice}, done);
        });
        ASSERT_TRUE(deploymentWaitUntil([&] { return result.load() != -1; }));
        ASSERT_EQ(result.load(), int(CoreApi::UpdateChatMembersOk)) << (add ? "add" : "remove");
        // C takes up the invitation before she is removed.
        if (add) {
            ASSERT_TRUE(deploymentWaitUntil(
                [&] { return roleOf(alice_, groupAtAlice, carol_) == int(CoreApi::ChatMemberUser); }, kE2eChatDeliveryMs));
        }
    }

    // B sees the three notices; A, who made the changes, sees them too, in
    // the same order. Every member's history shows each joining, the
    // member's own too: B's and C's at A and at B, C's own at C.
    const QList<QByteArray> changes{"com.zorvek.service.groupchat.namechanged",
                                    "com.zorvek.service.groupchat.useradded",
                                    "com.zorvek.service.groupchat.userexcluded"};
    const auto changesOf = [&](E2eClient& client, qint64 chatId) {
        QList<QByteArray> seen;
        for (const QByteArray& type : serviceEntriesOf(client, chatId)) {
            if (changes.contains(type))
                seen << type;
        }
        return seen;
    };
    ASSERT_TRUE(deploymentWaitUntil([&] { return changesOf(bob_, groupAtBob) == changes; }, kE2eChatDeliveryMs))
        << serviceEntriesOf(bob_, groupAtBob).join(' ').toStdString();
    EXPECT_TRUE(deploymentWaitUntil([&] { return changesOf(alice_, groupAtAlice) == changes; }, kE2eChatDeliveryMs))
        << serviceEntriesOf(alice_, groupAtAlice).join(' ').toStdString();
    // Who joined, oldest first: the login of the contact each entry names.
    const auto joiners = [&](E2eClient& client, qint64 chatId) {
        QList<QByteArray> logins;
        const auto contacts = client.core->contactsManager();
        for (const QString& number : serviceEntryTexts(client, chatId, "com.zorvek.service.groupchat.accepted")) {
            QByteArray hash;
            client.onCore([&] {
                const qint64 contactId = number.toLongLong();
                hash = contactId == contacts->getMyContactId() ? client.loginHash()
                                                               : contacts->getContactHash(contactId).value;
            });
            logins << hash;
        }
        return logins;
    };
    const QList<QByteArray> bothJoined{bob_.loginHash(), carol_.loginHash()};
    const qint64 groupAtCarol = chatNamed(carol_, QStringLiteral("Trio"));
    ASSERT_NE(groupAtCarol, 0);
    EXPECT_TRUE(deploymentWaitUntil(
        [&] {
            return joiners(alice_, groupAtAlice) == bothJoined && joiners(bob_, groupAtBob) == bothJoined
                && joiners(carol_, groupAtCarol) == QList<QByteArray>{carol_.loginHash()};
        },
        kE2eChatDeliveryMs))
        << "A: " << serviceEntriesOf(alice_, groupAtAlice).join(' ').toStdString()
        << "\nB: " << serviceEntriesOf(bob_, groupAtBob).join(' ').toStdString()
        << "\nC: " << serviceEntriesOf(carol_, groupAtCarol).join(' ').toStdString();
    EXPECT_EQ(serviceEntryTexts(alice_, groupAtAlice, "com.zorvek.service.groupchat.namechanged"),
              QStringList{QStringLiteral("Trio")});

    // The group's making, under its first name and by A, is in both
    // histories once: A's too, who made it, in the one chat she has of it.
    const QByteArray made = "com.zorvek.service.groupchat.created";
    for (const auto& group : {std::pair<E2eClient*, qint64>{&alice_, groupAtAlice}, {&bob_, groupAtBob}}) {
        E2eClient& client = *group.first;
        EXPECT_EQ(serviceEntryTexts(client, group.second, made), QStringList{QStringLiteral("Pair")})
            << client.name.toStdString() << ": " << serviceEntriesOf(client, group.second).join(' ').toStdString();
        const auto chats = client.core->chatsManager();
        const auto contacts = client.core->contactsManager();
        for (qint64 id : messagesOf(client, group.second)) {
            QByteArray author;
            client.onCore([&] {
                if (chats->getMessageMimeType(id).value == made) {
                    const qint64 contactId = chats->getMessageContactId(id).value;
                    author = contactId == contacts->getMyContactId() ? client.loginHash()
                                                                     : contacts->getContactHash(contactId).value;
                }
            });
            if (!author.isEmpty()) {
                EXPECT_EQ(author.toHex(), alice_.loginHash().toHex()) << client.name.toStdString();
            }
        }
    }
    QStringList names;
    for (qint64 id : chatsOf(alice_)) {
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] { names << chats->getChatName(id).value; });
    }
    EXPECT_EQ(names.count(QStringLiteral("Trio")), 1) << names.join(',').toStdString();
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, MessagesSentWhileTheReceiverWasAwayArriveOnceInOrderAcrossTheSendersRestart)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));

    // B's network goes: the deployment drops B's connection, and B's
    // reconnect attempts, which go on whatever the network, do not reach it
    // until B is back.
    bob_.platform->setOnline(false);
    deployment_.setAway(bob_.loginHash(), true);
    ASSERT_TRUE(deploymentWaitUntil([&] { return !bob_.online(); }));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);

    ASSERT_GT(sendText(alice_, chat, QStringLiteral("first")), 0);
    ASSERT_GT(sendText(alice_, chat, QStringLiteral("second")), 0);
    // A's core stops right after its third send, with whatever is still
    // queued; the next core on the profile sends what the first left.
    ASSERT_GT(sendText(alice_, chat, QStringLiteral("third")), 0);
    alice_.stopCore();
    ASSERT_TRUE(alice_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.online(); }, kE2eChatSignInMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.waitingFor(bob_.loginHash()) >= 3; }, kE2eChatDeliveryMs))
        << "waiting for B: " << deployment_.waitingFor(bob_.loginHash());

    deployment_.setAway(bob_.loginHash(), false);
    bob_.platform->setOnline(true);
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob_.online(); }, kE2eChatSignInMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobAdded.count() >= 3; }, kE2eChatDeliveryMs));
    QStringList texts;
    for (int i = 0; i < bobAdded.count(); ++i)
        texts << textOf(bob_, bobAdded.at(i).value(1).toLongLong());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    const qint64 bobChat = bobAdded.at(0).value(0).toLongLong();
    EXPECT_EQ(textsOf(bob_, bobChat), texts);
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 3);
    EXPECT_EQ(deliveriesTo(bob_), 3);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Hundreds of texts sent while the receiver's client is stopped: at its
// start each is listed once, in the order sent, all counted unread, the last
// one its chat's last message.
TEST_F(E2eChatTest, HundredsOfTextsSentWhileTheReceiverWasStoppedAreListedOnceInOrderAndCountedUnread)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    qint64 bobChat = 0;
    ASSERT_NO_FATAL_FAILURE(helloReadAtBob(aliceChat, &bobChat));
    bob_.stopCore();

    constexpr int kTexts = 200;
    QStringList whileStopped;
    for (int i = 1; i <= kTexts; ++i)
        whileStopped << QStringLiteral("while stopped %1").arg(i);
    const QList<qint64> sent = sendTexts(alice_, aliceChat, whileStopped);
    ASSERT_EQ(sent.size(), kTexts);
    ASSERT_FALSE(sent.contains(0));
    const QStringList expected = QStringList{QStringLiteral("hello")} + whileStopped;
    const qint64 last = sent.last();
    ASSERT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, last) == kE2eUploaded; }, 60000))
        << deliveryStatusOf(alice_, last);
    ASSERT_EQ(deployment_.messageService()->storedMessages().size(), kTexts + 1);

    ASSERT_TRUE(bob_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob_.online(); }, kE2eChatSignInMs));
    const auto chats = bob_.core->chatsManager();
    const auto listed = [&] {
        QStringList texts;
        QList<qint64> ids;
        bob_.onCore([&] { ids = chats->getChatMessagesIds(bobChat, 0, 2 * kTexts).ids; });
        for (const qint64 id : ids)
            texts << textOf(bob_, id);
        return texts;
    };
    QStringList shown;
    EXPECT_TRUE(deploymentWaitUntil([&] { return (shown = listed()).size() >= kTexts + 1; }, 60000)) << shown.size();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(unreadAndLastText(bob_, bobChat), qMakePair(kTexts, expected.last()));
    EXPECT_EQ(chatsOf(bob_), QList<qint64>{bobChat});
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// At the receiver's start the list of changed chats names its one-to-one
// chat by the server's id, which its device does not know yet (the first
// text came live and names no chat), so it asks for that chat's information;
// the answer naming its chat comes only after that information. The chat it
// had stays its only one with the sender: the texts sent meanwhile are listed
// there after the first, in order, all counted unread.
TEST_F(E2eChatTest, TextsSentWhileTheReceiverWasStoppedStayInItsOneChatWhenItsNamingAnswerComesLast)
{
    deployment_.setSingleChatAnswerDelayMs(2000);
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    qint64 onServer = 0;
    alice_.onCore([&] { onServer = alice_.core->chatsModel()->getChatIdOnServer(aliceChat); });
    ASSERT_NE(onServer, 0);
    qint64 bobChat = 0;
    ASSERT_NO_FATAL_FAILURE(helloReadAtBob(aliceChat, &bobChat));
    const auto bobsServerId = [&] {
        qint64 id = 0;
        bob_.onCore([&] { id = bob_.core->chatsModel()->getChatIdOnServer(bobChat); });
        return id;
    };
    ASSERT_EQ(bobsServerId(), 0) << "named before the stop: nothing left to overtake";
    bob_.stopCore();

    const QStringList whileStopped{QStringLiteral("first while stopped"), QStringLiteral("second while stopped"),
                                   QStringLiteral("third while stopped")};
    const QList<qint64> sent = sendTexts(alice_, aliceChat, whileStopped);
    ASSERT_EQ(sent.size(), whileStopped.size());
    ASSERT_FALSE(sent.contains(0));
    ASSERT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, sent.last()) == kE2eUploaded; },
                                    kE2eChatDeliveryMs));

    ASSERT_TRUE(bob_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob_.online(); }, kE2eChatSignInMs));
    const QStringList expected = QStringList{QStringLiteral("hello")} + whileStopped;
    QStringList shown;
    EXPECT_TRUE(deploymentWaitUntil([&] { return (shown = textsOf(bob_, bobChat)) == expected; }, kE2eChatDeliveryMs))
        << shown.join(" | ").toStdString() << " chats " << chatsOf(bob_).size();
    // Settled once the naming answer has come as well.
    EXPECT_TRUE(deploymentWaitUntil([&] { return deployment_.heldSingleChatAnswers() == 0; }, kE2eChatDeliveryMs));
    EXPECT_EQ(bobsServerId(), onServer);
    EXPECT_EQ(chatsOf(bob_), QList<qint64>{bobChat});
    EXPECT_EQ(textsOf(bob_, bobChat), expected);
    EXPECT_EQ(unreadAndLastText(bob_, bobChat), qMakePair(int(whileStopped.size()), expected.last()));

    // And what comes later goes there too.
    QPair<qint64, qint64> later;
    ASSERT_NO_FATAL_FAILURE(textFromAliceAtBob(aliceChat, QStringLiteral("after the start"), &later));
    EXPECT_EQ(later.first, bobChat);
    EXPECT_EQ(chatsOf(bob_), QList<qint64>{bobChat});
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// The deployment's state kept in a directory: after a restart on the same
// ports, with nothing but the directory to go on, both sign in again with
// their certificates, the chat goes on where it was, and a new device of
// alice signs in with her password to the account she had.
TEST_F(E2eChatTest, AccountsChatsAndMessagesSurviveARestartOfTheDeploymentFromItsStateDirectory)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, chat, QStringLiteral("before the restart")), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, QStringLiteral("before the restart")).second; },
                                    kE2eChatDeliveryMs));
    const qint64 bobChat = arrived(bob_, bobAdded, QStringLiteral("before the restart")).first;
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    ASSERT_TRUE(LoopbackDeploymentState::save(deployment_, state.path()));
    EXPECT_EQ(QFile::permissions(LoopbackDeploymentState::filePath(state.path())) & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    alice_.stopCore();
    bob_.stopCore();
    // The first one stops listening: the second takes its ports, as the
    // deployment tool does.
    const quint16 frontPort = deployment_.frontPort();
    const quint16 servicePort = deployment_.servicePort();
    deployment_.frontPeer()->closeAllSessions();
    deployment_.frontPeer()->close();
    deployment_.messageService()->close();

    LoopbackDeployment restarted;
    ASSERT_TRUE(restarted.start(frontPort, servicePort));
    QString error;
    ASSERT_TRUE(LoopbackDeploymentState::load(restarted, state.path(), &error)) << error.toStdString();
    EXPECT_EQ(restarted.accounts().loginHashes(), deployment_.accounts().loginHashes());
    ASSERT_EQ(restarted.messageService()->storedMessages().size(), deployment_.messageService()->storedMessages().size());
    deploymentPointClientAt(restarted);
    for (E2eClient* client : {&alice_, &bob_}) {
        ASSERT_TRUE(client->startCore());
        ASSERT_TRUE(deploymentWaitUntil([&] { return client->online(); }, kE2eChatSignInMs)) << client->name.toStdString();
    }
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(bob_, bobChat, QStringLiteral("after the restart")), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(alice_, aliceAdded, QStringLiteral("after the restart")).second; },
                                    kE2eChatDeliveryMs))
        << restarted.refusals().join("\n").toStdString() << " stored " << restarted.messageService()->storedMessages().size()
        << " deliveries " << restarted.deliveries().size() << " added " << aliceAdded.count();
    EXPECT_EQ(arrived(alice_, aliceAdded, QStringLiteral("after the restart")).first, chat);
    EXPECT_EQ(textsOf(alice_, chat), (QStringList{QStringLiteral("before the restart"), QStringLiteral("after the restart")}));
    EXPECT_EQ(restarted.chatIds(), deployment_.chatIds());

    // A device new to the deployment: the password it had before.
    elsewhere_.push_back({QStringLiteral("A2"), alice_.login, alice_.password});
    E2eClient& other = elsewhere_.back();
    ASSERT_TRUE(other.signIn(kE2eChatSignInMs));
    EXPECT_EQ(restarted.accounts().find(alice_.loginHash())->devices.size(), 2);
    EXPECT_TRUE(restarted.refusals().isEmpty()) << restarted.refusals().join("\n").toStdString();
    other.stopCore();
    alice_.stopCore();
    bob_.stopCore();
}

// A state file cut short, or of something else, is refused and leaves the
// deployment as it was.
TEST_F(E2eChatTest, ADeploymentStateCutShortIsRefusedAndChangesNothing)
{
    deployment_.addAccount(QStringLiteral("dora"), QStringLiteral("dora's password"));
    ASSERT_TRUE(deployment_.start());
    const QByteArray whole = LoopbackDeploymentState::serialized(deployment_);
    LoopbackDeployment other;
    ASSERT_TRUE(other.start());
    other.addAccount(QStringLiteral("erin"), QStringLiteral("erin's password"));
    for (const QByteArray& bytes : {whole.left(whole.size() - 1), whole + "x", QByteArray("not a state"), QByteArray()}) {
        EXPECT_FALSE(LoopbackDeploymentState::restore(other, bytes)) << bytes.size();
        EXPECT_EQ(other.accounts().loginHashes(), QList<QByteArray>{LoopbackAccountDirectory::loginHashOf(QStringLiteral("erin"))});
    }
    EXPECT_TRUE(LoopbackDeploymentState::restore(other, whole));
    EXPECT_EQ(other.accounts().loginHashes(), deployment_.accounts().loginHashes());
    EXPECT_TRUE(other.accounts().loginHashes().contains(LoopbackAccountDirectory::loginHashOf(QStringLiteral("dora"))));
}

TEST_F(E2eChatTest, AContactWhoSignedInAgainOnNewKeysGetsEveryTextSentAfterOnce)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, chat, QStringLiteral("before")), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, QStringLiteral("before")).second != 0; },
                                    kE2eChatDeliveryMs));

    // B signs out, which deletes the data on his computer with the device's
    // keys; A still holds the keys of their chat for his old device.
    std::atomic<int> deleted{-1};
    bob_.core->deleteContainer(CoreApi::OpResultDelegate::direct([&](CoreApi::OpResult r) { deleted = int(r); }));
    ASSERT_TRUE(deploymentWaitUntil([&] { return deleted.load() != -1; }));
    ASSERT_EQ(deleted.load(), int(CoreApi::OpResult::Ok));
    bob_.stopCore();
    const qint64 whileAway = sendText(alice_, chat, QStringLiteral("while signed out"));
    ASSERT_GT(whileAway, 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.messageService()->storedMessages().size() == 2; },
                                    kE2eChatDeliveryMs));

    // He signs in again: the device has new keys, and so new certificates.
    ASSERT_NO_FATAL_FAILURE(signIn(bob_));
    CrossThreadSpy added(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QStringList after{QStringLiteral("after one"), QStringLiteral("after two")};
    QList<qint64> sent;
    for (const QString& text : after)
        sent << sendText(alice_, chat, text);
    QPair<qint64, qint64> last;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (last = arrived(bob_, added, after.last())).second != 0; },
                                    kE2eChatDeliveryMs))
        << deployment_.refusals().join("\n").toStdString();
    for (const QString& text : after)
        EXPECT_EQ(copiesOf(bob_, last.first, text), 1) << text.toStdString();

    // The text his new device never had the keys of is never shown
    // delivered; reading a later one marks every earlier one read.
    EXPECT_EQ(copiesOf(bob_, last.first, QStringLiteral("while signed out")), 0);
    EXPECT_EQ(deliveryStatusOf(alice_, whileAway), 0);
    for (qint64 id : sent)
        EXPECT_EQ(deliveryStatusOf(alice_, id), 0);
    // B reads them; A sees both read.
    const auto chats = bob_.core->chatsManager();
    for (qint64 id : messagesOf(bob_, last.first))
        bob_.onCore([&] { chats->setMessageReadStatus(id, true); });
    for (qint64 id : sent)
        EXPECT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, id) == 2; }, kE2eChatDeliveryMs))
            << "status " << deliveryStatusOf(alice_, id);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AFileOfFiveMebibytesReachesTheReceiverWholeUnderItsChatsDirectory)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));

    QByteArray content(5 * 1024 * 1024, Qt::Uninitialized);
    quint32 seed = 0x5eed;
    for (char& byte : content) {
        seed = seed * 1664525u + 1013904223u;
        byte = char(seed >> 24);
    }
    ASSERT_TRUE(alice_.writeContainerFile(QStringLiteral("/Documents/report 5MiB.bin"), content));

    QPair<qint64, qint64> atBob;
    ASSERT_NO_FATAL_FAILURE(sendFileFromAliceToBob(chat, QStringLiteral("/Documents/report 5MiB.bin"),
                                                   QStringLiteral("the report"), 60000, &atBob));
    const auto chats = bob_.core->chatsManager();
    qint64 size = 0;
    bob_.onCore([&] { size = chats->getMessageContentFileSize(atBob.second).value; });
    EXPECT_EQ(size, content.size());

    ASSERT_NO_FATAL_FAILURE(downloadAtBob(atBob.second, 60000));
    QString path;
    bob_.onCore([&] { path = chats->getMessageContentFileName(atBob.second).value; });
    EXPECT_EQ(path, QStringLiteral("/.chats/%1/report 5MiB.bin").arg(atBob.first));
    EXPECT_TRUE(bob_.readContainerFile(path) == content);
    EXPECT_FALSE(bob_.profileHoldsPlain(content.mid(1000, 64)));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// The desktop keeps the controllers it was handed past the core's stop. The
// core goes with the last of them: each object on its own thread while that
// thread still runs, no core thread referenced when the threads stop, and no
// database connection left open or removed while in use.
TEST_F(E2eChatTest, ACoreThatSentReceivedAndDownloadedStopsCleanlyWithTheLastHandle)
{
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    const QByteArray content(300000, 'c');
    ASSERT_TRUE(alice_.writeContainerFile(QStringLiteral("/Documents/stop.bin"), content));
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    QPair<qint64, qint64> atBob;
    ASSERT_NO_FATAL_FAILURE(sendFileFromAliceToBob(chat, QStringLiteral("/Documents/stop.bin"), QStringLiteral("file"),
                                                   kE2eChatDeliveryMs, &atBob));
    ASSERT_NO_FATAL_FAILURE(downloadAtBob(atBob.second, kE2eChatDeliveryMs));
    ASSERT_GT(sendText(bob_, atBob.first, QStringLiteral("got it")), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(alice_, aliceAdded, QStringLiteral("got it")).second != 0; },
                                    kE2eChatDeliveryMs));

    struct Held
    {
        std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats;
        QThread* thread = nullptr;
        std::shared_ptr<std::atomic<int>> destroyedOnRunningOwnThread = std::make_shared<std::atomic<int>>(-1);
    };
    std::list<Held> held;
    for (E2eClient* client : {&alice_, &bob_}) {
        Held handle;
        handle.chats = client->core->chatsManager();
        handle.thread = handle.chats->thread();
        QThread* const own = handle.thread;
        const auto flag = handle.destroyedOnRunningOwnThread;
        QObject::connect(handle.chats.get(), &QObject::destroyed,
                         [own, flag] { *flag = QThread::currentThread() == own && own->isRunning() ? 1 : 0; });
        held.push_back(std::move(handle));
    }

    testing::internal::CaptureStderr();
    alice_.stopCore();
    bob_.stopCore();
    for (Held& handle : held)
        handle.chats.reset();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("is used by someone"), std::string::npos) << log;
    EXPECT_EQ(log.find("still in use"), std::string::npos) << log;
    for (const Held& handle : held)
        EXPECT_EQ(handle.destroyedOnRunningOwnThread->load(), 1);
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (!connectionsBefore.contains(name)) {
            EXPECT_FALSE(QSqlDatabase::database(name, false).isOpen()) << name.toStdString();
        }
    }
}

TEST_F(E2eChatTest, AGroupRenamedAndGivenAnAvatarByItsAdministratorShowsBothToItsMembers)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Trio"), &group));

    // A renames it; the name goes as UTF-8, so one beyond Latin-1 shows a misreading.
    const QString name = QStringLiteral("Trío \u263A");
    CoreApi::UpdateChatResult updated = CoreApi::UpdateChatResult(-1);
    ASSERT_NO_FATAL_FAILURE(askTheOthersHear(
        group, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatName,
        &CoreApi::ChatsGeneratedInterface::callbackUpdateChatNameResult,
        [&](auto& chats) { chats.requestUpdateChatName(group.atAlice, name); }, &updated));
    EXPECT_EQ(updated, CoreApi::UpdateChatResult(0));
    EXPECT_EQ(deployment_.chat(group.onServer)->name, name.toUtf8());
    for (E2eClient* at : {&alice_, &bob_, &carol_}) {
        const qint64 chatId = groupAt(group, *at);
        QString shown;
        const auto chats = at->core->chatsManager();
        at->onCore([&] { shown = chats->getChatName(chatId).value; });
        EXPECT_EQ(shown, name) << at->name.toStdString();
    }
    // The members keep the notice in the chat, without its version, with the new name.
    EXPECT_EQ(serviceEntryTexts(bob_, group.atBob, "com.zorvek.service.groupchat.namechanged"), QStringList{name})
        << serviceEntriesOf(bob_, group.atBob).join(' ').toStdString();

    // A gives it an avatar: the members show the small one.
    const QByteArray big(4000, 'B');
    const QByteArray small("small avatar \x01\x02", 15);
    updated = CoreApi::UpdateChatResult(-1);
    ASSERT_NO_FATAL_FAILURE(askTheOthersHear(
        group, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatAvatar,
        &CoreApi::ChatsGeneratedInterface::callbackUpdateChatAvatarV2Result,
        [&](auto& chats) { chats.requestUpdateChatAvatarV2(group.atAlice, big, small); }, &updated));
    EXPECT_EQ(updated, CoreApi::UpdateChatResult(0));
    EXPECT_EQ(deployment_.chat(group.onServer)->smallImage, small);
    QByteArray shown;
    {
        const auto chats = carol_.core->chatsManager();
        carol_.onCore([&] { shown = chats->getChatSmallAvatarV2(group.atCarol).value; });
    }
    EXPECT_EQ(shown, small);
    // The big one it asks the server for, since the notice cleared the one it had.
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            const auto chats = carol_.core->chatsManager();
            carol_.onCore([&] { shown = chats->getChatBigAvatarV2(group.atCarol).value; });
            return shown == big;
        },
        kE2eChatDeliveryMs))
        << shown.size();
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A member's counter of the group's unread messages rises with each text
// another member sends and falls back to nothing once they are read.
TEST_F(E2eChatTest, AGroupsUnreadCounterAtAMemberCountsTheOthersTextsUntilTheyAreRead)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Trio"), &group));
    const auto chats = bob_.core->chatsManager();
    const auto unreadAt = [&](E2eClient& member) {
        int unread = -1;
        const auto memberChats = member.core->chatsManager();
        const qint64 chatId = groupAt(group, member);
        member.onCore([&] { unread = memberChats->getChatUnreadMessageCount(chatId).value; });
        return unread;
    };
    const auto unreadAtBob = [&] { return unreadAt(bob_); };
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    // B reads what came with the group first, the members' notices with the
    // text, as its conversation does when it shows them.
    for (qint64 id : messagesOf(bob_, group.atBob))
        bob_.onCore([&] { chats->setMessageReadStatus(id, true); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAtBob() == 0; }, kE2eChatDeliveryMs)) << unreadAtBob();
    const int carolBefore = unreadAt(carol_);

    QList<qint64> texts;
    for (const QString& text : {QStringLiteral("one from C"), QStringLiteral("two from C")}) {
        ASSERT_GT(sendText(carol_, group.atCarol, text), 0);
        QPair<qint64, qint64> atBob;
        ASSERT_TRUE(deploymentWaitUntil([&] { return (atBob = arrived(bob_, bobAdded, text)).second != 0; },
                                        kE2eChatDeliveryMs))
            << text.toStdString();
        EXPECT_EQ(atBob.first, group.atBob);
        texts.append(atBob.second);
        const int expected = texts.size();
        EXPECT_TRUE(deploymentWaitUntil([&] { return unreadAtBob() == expected; }, kE2eChatDeliveryMs))
            << text.toStdString() << ": " << unreadAtBob();
    }

    for (qint64 id : texts)
        bob_.onCore([&] { chats->setMessageReadStatus(id, true); });
    EXPECT_TRUE(deploymentWaitUntil([&] { return unreadAtBob() == 0; }, kE2eChatDeliveryMs)) << unreadAtBob();
    // The sender counts nothing of its own.
    EXPECT_EQ(unreadAt(carol_), carolBefore);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Texts that reach the receiver while its core is busy wait there behind each
// other and are stored together; once they are in, the chat's unread counter
// and its last message are those of the last text, each text was announced
// once and in order, and only the last of them without more to follow.
TEST_F(E2eChatTest, TextsThatQueueAtTheReceiverAreStoredTogetherAndEachCountedOnce)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    const auto chats = bob_.core->chatsManager();
    QPair<qint64, qint64> hello;
    {
        CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        ASSERT_GT(sendText(alice_, aliceChat, QStringLiteral("hello")), 0);
        ASSERT_TRUE(deploymentWaitUntil(
            [&] { return (hello = arrived(bob_, bobAdded, QStringLiteral("hello"))).second != 0; },
            kE2eChatDeliveryMs));
    }
    const qint64 bobChat = hello.first;
    bob_.onCore([&] { chats->setMessageReadStatus(hello.second, true); });
    const auto unreadAtBob = [&] {
        int unread = -1;
        bob_.onCore([&] { unread = chats->getChatUnreadMessageCount(bobChat).value; });
        return unread;
    };
    ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAtBob() == 0; }, kE2eChatDeliveryMs)) << unreadAtBob();

    constexpr int kTexts = 20;
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded3);
    {
        // B's core is held until every text has been handed to its connection.
        // Shared: B's thread may still be inside acquire() when this block
        // is left, and a failed assertion leaves it before B's thread gets there.
        const auto gate = std::make_shared<QSemaphore>();
        struct Opener
        {
            std::shared_ptr<QSemaphore> gate;
            ~Opener() { gate->release(); }
        } opener{gate};
        QMetaObject::invokeMethod(bob_.core->chatsModel().get(), [gate] { gate->acquire(); }, Qt::QueuedConnection);
        const int delivered = deliveriesTo(bob_);
        for (int i = 1; i <= kTexts; ++i)
            ASSERT_GT(sendText(alice_, aliceChat, QStringLiteral("burst %1").arg(i)), 0);
        ASSERT_TRUE(deploymentWaitUntil([&] { return deliveriesTo(bob_) == delivered + kTexts; }, kE2eChatDeliveryMs))
            << deliveriesTo(bob_) - delivered;
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobAdded.count() >= kTexts; }, kE2eChatDeliveryMs))
        << bobAdded.count();
    QTest::qWait(100);

    QStringList announced;
    QList<bool> more;
    for (int i = 0; i < bobAdded.count(); ++i) {
        EXPECT_EQ(bobAdded.at(i).value(0).toLongLong(), bobChat);
        announced << textOf(bob_, bobAdded.at(i).value(1).toLongLong());
        more << bobAdded.at(i).value(2).toBool();
    }
    QStringList expected;
    for (int i = 1; i <= kTexts; ++i)
        expected << QStringLiteral("burst %1").arg(i);
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(textsOf(bob_, bobChat), QStringList{QStringLiteral("hello")} + expected);
    ASSERT_EQ(more.size(), kTexts);
    // They waited behind each other: stored in packs, the last one ending it.
    EXPECT_TRUE(more.contains(true)) << "no text was announced inside a pack";
    EXPECT_FALSE(more.last());
    EXPECT_EQ(unreadAtBob(), kTexts);
    qint64 last = 0;
    bob_.onCore([&] { last = chats->getChatLastMessageId(bobChat).value; });
    EXPECT_EQ(textOf(bob_, last), QStringLiteral("burst %1").arg(kTexts));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Two operations on one group in flight at once each get their own answer.
TEST_F(E2eChatTest, AMemberWhoRenamesAGroupAndLeavesItBeforeTheRenameIsAnsweredHasBothDone)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Trio"), &group));
    CrossThreadSpy renamed(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackUpdateChatNameResult);
    CrossThreadSpy left(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackLeaveChatResult);
    {
        // Asked in one go on the core's thread: the leave goes out before the
        // rename's answer can be read.
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] {
            chats->requestUpdateChatName(group.atAlice, QStringLiteral("Renamed"));
            chats->requestLeaveChat(group.atAlice);
        });
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return renamed.count() > 0 && left.count() > 0; }));
    EXPECT_EQ(renamed.at(0).value(0).toLongLong(), group.atAlice);
    EXPECT_EQ(renamed.at(0).value(1).value<CoreApi::UpdateChatResult>(), CoreApi::UpdateChatOk);
    EXPECT_EQ(left.at(0).value(0).toLongLong(), group.atAlice);
    EXPECT_EQ(left.at(0).value(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult::Ok);
    EXPECT_EQ(deployment_.chat(group.onServer)->name, QByteArray("Renamed"));
    EXPECT_FALSE(deployment_.chat(group.onServer)->member(alice_.loginHash()));
    EXPECT_FALSE(chatsOf(alice_).contains(group.atAlice));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AMemberMadeAdministratorAndUnmadeIsSeenSoByTheOthers)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Ranks"), &group));
    EXPECT_EQ(roleOf(carol_, group.atCarol, bob_), int(CoreApi::ChatMemberUser));
    EXPECT_EQ(roleOf(carol_, group.atCarol, alice_), int(CoreApi::ChatMemberAdmin));
    const qint64 bobAtAlice = contactIdOf(alice_, group.atAlice, bob_);
    ASSERT_GT(bobAtAlice, 0);

    // Made (true) and unmade (false): C's controller names B with the new
    // role, and B's own client sees its role change.
    for (const bool set : {true, false}) {
        SCOPED_TRACE(set ? "made administrator" : "unmade");
        const CoreApi::ChatMemberRole role = set ? CoreApi::ChatMemberAdmin : CoreApi::ChatMemberUser;
        CrossThreadSpy carolSaw(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackSetChatAdmin);
        CrossThreadSpy bobSaw(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMyChatRoleChanged);
        CoreApi::SetAdminResult result = CoreApi::SetAdminResult::UnknownError;
        ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackSetChatAdminResult,
                                    [&](auto& chats) { chats.requestSetChatAdmin(group.atAlice, bobAtAlice, set); },
                                    &result));
        EXPECT_EQ(result, CoreApi::SetAdminResult::Ok);
        EXPECT_EQ(deployment_.chat(group.onServer)->member(bob_.loginHash())->administrator, set);
        EXPECT_EQ(roleOf(alice_, group.atAlice, bob_), int(role));

        ASSERT_TRUE(deploymentWaitUntil([&] { return sawFor(carolSaw, group.atCarol) && sawFor(bobSaw, group.atBob); },
                                        kE2eChatDeliveryMs));
        EXPECT_EQ(carolSaw.at(0).value(1).toLongLong(), contactIdOf(carol_, group.atCarol, bob_));
        EXPECT_EQ(carolSaw.at(0).value(2).value<CoreApi::ChatMemberRole>(), role);
        EXPECT_EQ(bobSaw.at(0).value(1).value<CoreApi::ChatMemberRole>(), role);
        EXPECT_EQ(roleOf(carol_, group.atCarol, bob_), int(role));
        EXPECT_EQ(roleOf(bob_, group.atBob, bob_), int(role));
        // Nobody else's role moved.
        EXPECT_EQ(roleOf(carol_, group.atCarol, alice_), int(CoreApi::ChatMemberAdmin));
        EXPECT_EQ(roleOf(carol_, group.atCarol, carol_), int(CoreApi::ChatMemberUser));
        const QByteArray entry = set ? "com.zorvek.service.groupchat.admin.assigned"
                                     : "com.zorvek.service.groupchat.admin.unassigned";
        ASSERT_TRUE(deploymentWaitUntil([&] { return serviceEntriesOf(carol_, group.atCarol).contains(entry); }))
            << serviceEntriesOf(carol_, group.atCarol).join(' ').toStdString();
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AClosedGroupIsSeenClosedByItsMembersWhoSendToItNoMore)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Closing"), &group));

    // B is no administrator: the server refuses, and nothing changes.
    CoreApi::CloseChatResult closed = CoreApi::CloseChatResult::UnknownError;
    ASSERT_NO_FATAL_FAILURE(ask(bob_, &CoreApi::ChatsGeneratedInterface::callbackCloseChatResult,
                                [&](auto& chats) { chats.requestCloseChat(group.atBob); }, &closed));
    EXPECT_EQ(closed, CoreApi::CloseChatResult::InsufficientPrivileges);
    EXPECT_FALSE(deployment_.chat(group.onServer)->closed);
    ASSERT_NO_FATAL_FAILURE(askTheOthersHear(group, &CoreApi::ChatsGeneratedInterface::callbackChatClosed,
                                             &CoreApi::ChatsGeneratedInterface::callbackCloseChatResult,
                                             [&](auto& chats) { chats.requestCloseChat(group.atAlice); }, &closed));
    EXPECT_EQ(closed, CoreApi::CloseChatResult::Ok);
    EXPECT_TRUE(deployment_.chat(group.onServer)->closed);

    // Every member, the one who closed it too, is excluded from it now and
    // keeps the chat; a text to it is refused before it is sent.
    const int stored = deployment_.messageService()->storedMessages().size();
    for (E2eClient* at : {&alice_, &bob_, &carol_}) {
        expectKeptClosed(group, *at);
        const QPair<int, qint64> sent = trySendText(*at, groupAt(group, *at), QStringLiteral("after closing"));
        EXPECT_EQ(sent.first, int(CoreApi::SendMessageUserExcluded)) << at->name.toStdString();
        EXPECT_EQ(sent.second, 0) << at->name.toStdString();
    }
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), stored);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AGroupDeletedForAllByItsAdministratorLeavesEveryMembersChats)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Gone"), &group));
    CoreApi::CloseChatResult deleted = CoreApi::CloseChatResult::UnknownError;
    ASSERT_NO_FATAL_FAILURE(askTheOthersHear(group, &CoreApi::ChatsGeneratedInterface::callbackChatClosedAndDeleted,
                                             &CoreApi::ChatsGeneratedInterface::callbackDeleteAndCloseChatResult,
                                             [&](auto& chats) { chats.requestDeleteChat(group.atAlice); }, &deleted));
    EXPECT_EQ(deleted, CoreApi::CloseChatResult::Ok);
    EXPECT_EQ(deployment_.chat(group.onServer), nullptr);
    EXPECT_FALSE(chatsOf(alice_).contains(group.atAlice));
    EXPECT_FALSE(chatsOf(bob_).contains(group.atBob));
    EXPECT_FALSE(chatsOf(carol_).contains(group.atCarol));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// An edit made while the text's post still waits for its answer names no
// message on the service yet: it goes out once the answer has given the text
// its server id, and B shows the text as last edited, once.
TEST_F(E2eChatTest, AnEditMadeBeforeTheTextsPostIsAnsweredReachesTheReceiver)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    LoopbackMessageService* service = deployment_.messageService();
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 sent = sentWhileItsAnswerIsHeld(aliceChat, QStringLiteral("frist"));
    ASSERT_GT(sent, 0);
    const auto chatsAtAlice = alice_.core->chatsManager();
    for (const QString& text : {QStringLiteral("firts"), QStringLiteral("first")})
        alice_.onCore([&] { chatsAtAlice->editMessage(sent, text); });
    EXPECT_EQ(textOf(alice_, sent), QStringLiteral("first"));
    releaseHeldAnswers();

    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("frist"))).second != 0
                     || (atBob = arrived(bob_, bobAdded, QStringLiteral("first"))).second != 0; },
        kE2eChatDeliveryMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return textOf(bob_, atBob.second) == QStringLiteral("first"); },
                                    kE2eChatDeliveryMs))
        << textOf(bob_, atBob.second).toStdString();
    EXPECT_EQ(textsOf(bob_, atBob.first), QStringList{QStringLiteral("first")});
    // One message on the service, edited in place, never a second post of it.
    ASSERT_EQ(service->storedMessages().size(), 1);
    EXPECT_NE(service->storedMessages().first().changed, 0);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Texts the service stored whose answers were lost to a cut connection: one
// cut once, which the sender posts again by itself, and one cut until the
// sender gives up and shows it failed, posted again by its Retry. Each is
// shown once at the receiver, and its read mark and a later edit meet the one
// copy both sides hold.
TEST_F(E2eChatTest, TextsWhoseAnswersACutLostAreHeldOnceAndTheirReadMarksAndEditsStillMeet)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    LoopbackMessageService* service = deployment_.messageService();
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const auto chatsAtAlice = alice_.core->chatsManager();
    const auto chatsAtBob = bob_.core->chatsManager();
    qint64 bobChat = 0;
    struct Case
    {
        QString text;
        bool untilFailed;
    };
    for (const Case& c : {Case{QStringLiteral("cut once"), false}, Case{QStringLiteral("cut until failed"), true}}) {
        SCOPED_TRACE(c.text.toStdString());
        const int postsBefore = service->requestCount("/encrypted_chat_message_v2");
        const qint64 sent = sentWhileItsAnswerIsHeld(aliceChat, c.text);
        ASSERT_GT(sent, 0);
        int cuts = 0;
        ASSERT_TRUE(deploymentWaitUntil(
            [&] {
                if (service->cutHeldAnswer("/encrypted_chat_message_v2"))
                    ++cuts;
                return c.untilFailed ? deliveryStatusOf(alice_, sent) == kE2eFailed : cuts == 1;
            },
            60000))
            << cuts << " cuts, status " << deliveryStatusOf(alice_, sent);
        service->setHoldAnswers(false);
        if (c.untilFailed)
            alice_.onCore([&] { chatsAtAlice->startContentUploading(sent); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, sent) == kE2eUploaded; },
                                        kE2eChatDeliveryMs))
            << "status " << deliveryStatusOf(alice_, sent);
        EXPECT_EQ(service->requestCount("/encrypted_chat_message_v2") - postsBefore, cuts + 1);

        QPair<qint64, qint64> atBob;
        ASSERT_TRUE(deploymentWaitUntil([&] { return (atBob = arrived(bob_, bobAdded, c.text)).second != 0; },
                                        kE2eChatDeliveryMs));
        bobChat = atBob.first;
        bob_.onCore([&] { chatsAtBob->setMessageReadStatus(atBob.second, true); });
        EXPECT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, sent) == kE2eRead; }, kE2eChatDeliveryMs))
            << "status " << deliveryStatusOf(alice_, sent);

        const QString edited = c.text + QStringLiteral(", edited");
        alice_.onCore([&] { chatsAtAlice->editMessage(sent, edited); });
        EXPECT_TRUE(deploymentWaitUntil([&] { return textOf(bob_, atBob.second) == edited; }, kE2eChatDeliveryMs))
            << textOf(bob_, atBob.second).toStdString();
        EXPECT_EQ(textsOf(bob_, atBob.first).count(edited), 1);
        EXPECT_EQ(textsOf(alice_, aliceChat).count(edited), 1);
    }
    EXPECT_EQ(textsOf(bob_, bobChat),
              (QStringList{QStringLiteral("cut once, edited"), QStringLiteral("cut until failed, edited")}));
    // Each repeat names the message the service stored first.
    EXPECT_EQ(service->storedMessages().size(), 2);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A text, an edit and a file whose posts the service stored while their
// answers were lost to a cut connection, each once: each is shown once at
// both ends, the edit in place and the file whole.
TEST_F(E2eChatTest, ATextAnEditAndAFileWhosePostsLostTheirAnswersAreEachShownOnce)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    LoopbackMessageService* service = deployment_.messageService();
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 before = sendText(alice_, aliceChat, QStringLiteral("before"));
    QPair<qint64, qint64> beforeAtBob;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (beforeAtBob = arrived(bob_, bobAdded, QStringLiteral("before"))).second != 0; },
        kE2eChatDeliveryMs));
    ASSERT_TRUE(
        deploymentWaitUntil([&] { return deliveryStatusOf(alice_, before) == kE2eUploaded; }, kE2eChatDeliveryMs));
    const QByteArray content = QByteArray("a file sent over a cut connection ").repeated(4096);
    ASSERT_TRUE(alice_.writeContainerFile(QStringLiteral("/Documents/cut.bin"), content));

    service->setHoldAnswers(true);
    ASSERT_GT(sendText(alice_, aliceChat, QStringLiteral("during")), 0);
    const auto chatsAtAlice = alice_.core->chatsManager();
    alice_.onCore([&] {
        chatsAtAlice->editMessage(before, QStringLiteral("before, edited"));
        chatsAtAlice->sendChatMessageWithFile(aliceChat, QStringLiteral("/Documents/cut.bin"),
                                              QStringLiteral("the file"));
    });
    // The file's body goes up. The sender posts one message at a time, so
    // cutting every second post's answer cuts each message's first.
    int cut = 0;
    int answered = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            while (service->releaseHeldAnswer("/prepare_file_upload") || service->releaseHeldAnswer("/blocks/")) {
            }
            if (cut == answered) {
                if (service->cutHeldAnswer("/encrypted_chat_message_v2"))
                    ++cut;
            } else if (service->releaseHeldAnswer("/encrypted_chat_message_v2")) {
                ++answered;
            }
            return answered == 3;
        },
        60000))
        << cut << " cut, " << answered << " answered";
    service->setHoldAnswers(false);

    QPair<qint64, qint64> duringAtBob;
    QPair<qint64, qint64> fileAtBob;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            duringAtBob = arrived(bob_, bobAdded, QStringLiteral("during"));
            fileAtBob = arrived(bob_, bobAdded, QStringLiteral("the file"));
            return duringAtBob.second && fileAtBob.second
                   && textOf(bob_, beforeAtBob.second) == QStringLiteral("before, edited");
        },
        kE2eChatDeliveryMs))
        << textsOf(bob_, beforeAtBob.first).join(QStringLiteral(", ")).toStdString();
    ASSERT_NO_FATAL_FAILURE(downloadAtBob(fileAtBob.second, kE2eChatDeliveryMs));
    QString path;
    const auto chatsAtBob = bob_.core->chatsManager();
    bob_.onCore([&] { path = chatsAtBob->getMessageContentFileName(fileAtBob.second).value; });
    EXPECT_TRUE(bob_.readContainerFile(path) == content) << path.toStdString();

    const QStringList shown{QStringLiteral("before, edited"), QStringLiteral("during")};
    EXPECT_EQ(textsOf(bob_, beforeAtBob.first), shown);
    EXPECT_EQ(messagesOf(bob_, beforeAtBob.first).size(), 3);
    EXPECT_EQ(textsOf(alice_, aliceChat), shown);
    const QList<qint64> atAlice = messagesOf(alice_, aliceChat);
    EXPECT_EQ(atAlice.size(), 3);
    for (const qint64 id : atAlice)
        EXPECT_TRUE(
            deploymentWaitUntil([&] { return deliveryStatusOf(alice_, id) == kE2eUploaded; }, kE2eChatDeliveryMs))
            << id << " status " << deliveryStatusOf(alice_, id);
    EXPECT_EQ(service->storedMessages().size(), 3);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A text removed for everyone while its post is still unanswered: the
// receiver ends with the removed message, not the text, and the sender's row
// goes once the removal has left.
TEST_F(E2eChatTest, ARemovalMadeBeforeTheTextsPostIsAnsweredReachesTheReceiver)
{
    qint64 aliceChat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&aliceChat));
    LoopbackMessageService* service = deployment_.messageService();
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 sent = sentWhileItsAnswerIsHeld(aliceChat, QStringLiteral("to the wrong chat"));
    ASSERT_GT(sent, 0);
    const auto chatsAtAlice = alice_.core->chatsManager();
    alice_.onCore([&] { chatsAtAlice->removeChatMessages(aliceChat, {sent}, CoreApi::RemoveChatMessagesResultDelegate()); });
    EXPECT_FALSE(messagesOf(alice_, aliceChat).contains(sent));
    releaseHeldAnswers();

    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("to the wrong chat"))).second != 0
                     || (atBob = arrived(bob_, bobAdded, QStringLiteral("*removed*"))).second != 0; },
        kE2eChatDeliveryMs));
    const auto chatsAtBob = bob_.core->chatsManager();
    const auto typeAtBob = [&] {
        QByteArray type;
        bob_.onCore([&] { type = chatsAtBob->getMessageMimeType(atBob.second).value; });
        return type;
    };
    ASSERT_TRUE(deploymentWaitUntil([&] { return typeAtBob() == "com.zorvek.removedmessage"; }, kE2eChatDeliveryMs))
        << typeAtBob().constData() << " " << textOf(bob_, atBob.second).toStdString();
    EXPECT_EQ(textOf(bob_, atBob.second), QStringLiteral("*removed*"));
    EXPECT_TRUE(textsOf(bob_, atBob.first).isEmpty());
    // One message on the service, its removal an edit in place.
    ASSERT_EQ(service->storedMessages().size(), 1);
    EXPECT_NE(service->storedMessages().first().changed, 0);
    // The sender keeps nothing of it.
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            CoreApi::APIResult code = CoreApi::APIResult::Ok;
            alice_.onCore([&] { code = chatsAtAlice->getMessageMimeType(sent).code; });
            return code != CoreApi::APIResult::Ok;
        },
        kE2eChatDeliveryMs));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A group made unencrypted, as the desktop makes one (flags 0, 2, 5 and 6):
// its texts go in the clear both ways, an edit too, its files encrypted, and
// the sender's other device keeps the sender's own text and file when it pages
// the chat from the service.
TEST_F(E2eChatTest, AnUnencryptedGroupCarriesItsTextsInTheClearAndTheSendersOtherDeviceKeepsThem)
{
    // A's other device has its certificate when A signs in here, so that A's
    // file is encrypted for it too; it is off until it pages the group.
    elsewhere_.push_back({alice_.name + QStringLiteral("2"), alice_.login, alice_.password});
    E2eClient* aliceElsewhere = &elsewhere_.back();
    ASSERT_NO_FATAL_FAILURE(signIn(*aliceElsewhere));
    aliceElsewhere->stopCore();
    ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    ASSERT_GT(bobAtAlice, 0);
    CoreApi::ChatProperties unencrypted;
    for (const size_t flag : {0, 2, 5, 6})
        unencrypted.flags[flag] = true;
    qint64 groupAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({bobAtAlice}, QStringLiteral("Open"), &groupAtAlice, unencrypted));
    const qint64 onServer = deployment_.chatIds().first();
    const LoopbackMessageService* service = deployment_.messageService();

    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 sent = sendText(alice_, groupAtAlice, QStringLiteral("in the clera"));
    ASSERT_GT(sent, 0);
    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("in the clera"))).first != 0; },
        kE2eChatDeliveryMs));
    const qint64 groupAtBob = atBob.first;
    // Its edit goes in the clear as well.
    const auto chatsAtAlice = alice_.core->chatsManager();
    alice_.onCore([&] { chatsAtAlice->editMessage(sent, QStringLiteral("in the clear")); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return textOf(bob_, atBob.second) == QStringLiteral("in the clear"); },
                                    kE2eChatDeliveryMs))
        << textOf(bob_, atBob.second).toStdString();
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(bob_, groupAtBob, QStringLiteral("back in the clear")), 0);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return arrived(alice_, aliceAdded, QStringLiteral("back in the clear")).second != 0; },
        kE2eChatDeliveryMs));
    // A file stays encrypted: only that upload carries a file's body.
    const QByteArray notes("notes of the open group");
    ASSERT_TRUE(alice_.writeContainerFile(QStringLiteral("/Documents/open notes.txt"), notes));
    alice_.onCore([&] {
        chatsAtAlice->sendChatMessageWithFile(groupAtAlice, QStringLiteral("/Documents/open notes.txt"),
                                              QStringLiteral("the notes"));
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, QStringLiteral("the notes")).second != 0; },
                                    kE2eChatDeliveryMs));

    // The service holds both texts as posted in the clear, readable, and
    // the file encrypted with its blocks.
    ASSERT_EQ(service->storedMessages().size(), 3);
    for (const LoopbackMessageService::StoredMessage& stored : service->storedMessages()) {
        EXPECT_EQ(stored.chatId, onServer);
        if (stored.encrypted) {
            EXPECT_EQ(stored.files.size(), 1);
            EXPECT_FALSE(stored.encryptedData.contains("the notes"));
        } else {
            EXPECT_TRUE(stored.encryptedData.contains("in the clear")) << stored.encryptedData.toHex().toStdString();
        }
    }
    EXPECT_EQ(service->storedMessages().last().encrypted, true);
    EXPECT_EQ(service->requestCount("/chat_message_v2"), 3);
    EXPECT_EQ(service->requestCount("/encrypted_chat_message_v2"), 1);

    // Back, A's second device pages the group as its conversation does when
    // it opens: A's own text is kept beside B's, and A's own file too.
    ASSERT_TRUE(aliceElsewhere->startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return aliceElsewhere->online(); }, kE2eChatSignInMs));
    qint64 groupElsewhere = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (groupElsewhere = chatNamed(*aliceElsewhere, QStringLiteral("Open"))) != 0; },
        kE2eChatDeliveryMs));
    QObject context;
    const auto chats = aliceElsewhere->core->chatsManager();
    aliceElsewhere->onCore([&] {
        chats->requestChatMessagesFromMessageV5(1, groupElsewhere, CoreApi::RelativeMessageType::LastMessage, 0, 0, 50,
                                                ChatMessagesResultDelegateV4(&context, [](const auto&) {}));
    });
    const QStringList both{QStringLiteral("in the clear"), QStringLiteral("back in the clear")};
    EXPECT_TRUE(deploymentWaitUntil([&] { return textsOf(*aliceElsewhere, groupElsewhere) == both; },
                                    kE2eChatDeliveryMs))
        << textsOf(*aliceElsewhere, groupElsewhere).join(QStringLiteral(", ")).toStdString();
    qint64 fileElsewhere = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            for (qint64 id : messagesOf(*aliceElsewhere, groupElsewhere)) {
                if (textOf(*aliceElsewhere, id) == QStringLiteral("the notes"))
                    fileElsewhere = id;
            }
            return fileElsewhere != 0;
        },
        kE2eChatDeliveryMs));
    QByteArray type;
    qint64 sender = 0;
    aliceElsewhere->onCore([&] {
        type = chats->getMessageMimeType(fileElsewhere).value;
        sender = chats->getMessageContactId(fileElsewhere).value;
    });
    EXPECT_TRUE(CoreApi::ApiV2::isFileMessageType(type)) << type.toStdString();
    EXPECT_EQ(sender, contactIdOf(*aliceElsewhere, groupElsewhere, *aliceElsewhere));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AMembersDeviceThatWasOffWhileTheGroupWasRenamedFetchesTheNoticeAtItsNextSignIn)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Trio"), &group));
    // B's second device learns of the group when it first signs in.
    E2eClient* bobElsewhere = nullptr;
    qint64 groupElsewhere = 0;
    ASSERT_NO_FATAL_FAILURE(signInElsewhere(bob_, QStringLiteral("Trio"), &bobElsewhere, &groupElsewhere));

    // It is off while A renames the group: the notice reaches B's first device only.
    bobElsewhere->stopCore();
    CoreApi::UpdateChatResult renamed = CoreApi::UpdateChatResult(-1);
    ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatNameResult,
                                [&](auto& chats) { chats.requestUpdateChatName(group.atAlice, QStringLiteral("Quartet")); },
                                &renamed));
    EXPECT_EQ(renamed, CoreApi::UpdateChatResult(0));
    ASSERT_TRUE(deploymentWaitUntil([&] { return chatNamed(bob_, QStringLiteral("Quartet")) == group.atBob; },
                                    kE2eChatDeliveryMs));
    EXPECT_EQ(deployment_.waitingFor(bob_.loginHash()), 0);

    // Back, it hears at sign-in that the group has a notice it has not read,
    // fetches it from the message service and shows the new name.
    ASSERT_TRUE(bobElsewhere->startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobElsewhere->online(); }, kE2eChatSignInMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return chatNamed(*bobElsewhere, QStringLiteral("Quartet")) == groupElsewhere; },
                                    kE2eChatDeliveryMs));
    EXPECT_EQ(serviceEntryTexts(*bobElsewhere, groupElsewhere, "com.zorvek.service.groupchat.namechanged"),
              QStringList{QStringLiteral("Quartet")});
    EXPECT_GT(deployment_.messageService()->requestCount("/chat_service_messages/"), 0);
    // And tells the server how far it read.
    ASSERT_TRUE(deploymentWaitUntil([&] {
        for (FrontPeerSession* session : deployment_.onlineSessions(bob_.loginHash())) {
            if (!session->receivedWithCommand(0x086B).isEmpty())
                return true;
        }
        return false;
    }));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AGroupDeletedAndClosedOnOneDeviceIsGoneFromTheAccountsOtherAndClosedForTheMembers)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Ending"), &group));
    E2eClient* aliceElsewhere = nullptr;
    qint64 groupElsewhere = 0;
    ASSERT_NO_FATAL_FAILURE(signInElsewhere(alice_, QStringLiteral("Ending"), &aliceElsewhere, &groupElsewhere));

    // A closes the group and deletes it for herself: B and C see it closed,
    // her other device has it no more.
    CrossThreadSpy deletedElsewhere(chatsControllerOf(*aliceElsewhere),
                                    &CoreApi::ChatsGeneratedInterface::callbackChatDeletedOnOtherDevice);
    CoreApi::CloseChatResult done = CoreApi::CloseChatResult::UnknownError;
    ASSERT_NO_FATAL_FAILURE(askTheOthersHear(group, &CoreApi::ChatsGeneratedInterface::callbackChatClosed,
                                             &CoreApi::ChatsGeneratedInterface::callbackDeleteAndCloseChatResult,
                                             [&](auto& chats) { chats.requestDeleteAndCloseChat(group.atAlice); },
                                             &done));
    EXPECT_EQ(done, CoreApi::CloseChatResult::Ok);
    ASSERT_TRUE(deploymentWaitUntil([&] { return sawFor(deletedElsewhere, groupElsewhere); }, kE2eChatDeliveryMs));
    EXPECT_FALSE(chatsOf(*aliceElsewhere).contains(groupElsewhere));
    EXPECT_FALSE(chatsOf(alice_).contains(group.atAlice));
    ASSERT_NE(deployment_.chat(group.onServer), nullptr);
    EXPECT_TRUE(deployment_.chat(group.onServer)->closed);
    EXPECT_EQ(deployment_.chat(group.onServer)->member(alice_.loginHash()), nullptr);
    for (E2eClient* at : {&bob_, &carol_})
        expectKeptClosed(group, *at);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, WhatAMemberHeardOfTheGroupItKeepsAcrossARestart)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Lasting"), &group));
    const qint64 bobAtAlice = contactIdOf(alice_, group.atAlice, bob_);
    CoreApi::UpdateChatResult renamed = CoreApi::UpdateChatResult(-1);
    ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatNameResult,
                                [&](auto& chats) { chats.requestUpdateChatName(group.atAlice, QStringLiteral("Renamed")); },
                                &renamed));
    CoreApi::SetAdminResult made = CoreApi::SetAdminResult::UnknownError;
    ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackSetChatAdminResult,
                                [&](auto& chats) { chats.requestSetChatAdmin(group.atAlice, bobAtAlice, true); }, &made));
    CoreApi::CloseChatResult closed = CoreApi::CloseChatResult::UnknownError;
    ASSERT_NO_FATAL_FAILURE(askTheOthersHear(group, &CoreApi::ChatsGeneratedInterface::callbackChatClosed,
                                             &CoreApi::ChatsGeneratedInterface::callbackCloseChatResult,
                                             [&](auto& chats) { chats.requestCloseChat(group.atAlice); }, &closed));
    EXPECT_EQ(renamed, CoreApi::UpdateChatResult(0));
    EXPECT_EQ(made, CoreApi::SetAdminResult::Ok);
    EXPECT_EQ(closed, CoreApi::CloseChatResult::Ok);
    ASSERT_EQ(roleOf(carol_, group.atCarol, bob_), int(CoreApi::ChatMemberAdmin));

    carol_.stopCore();
    ASSERT_TRUE(carol_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return carol_.online(); }, kE2eChatSignInMs));
    QString name;
    {
        const auto carolChats = carol_.core->chatsManager();
        carol_.onCore([&] { name = carolChats->getChatName(group.atCarol).value; });
    }
    EXPECT_EQ(name, QStringLiteral("Renamed"));
    EXPECT_EQ(roleOf(carol_, group.atCarol, bob_), int(CoreApi::ChatMemberAdmin));
    EXPECT_EQ(roleOf(carol_, group.atCarol, alice_), int(CoreApi::ChatMemberAdmin));
    EXPECT_EQ(roleOf(carol_, group.atCarol, carol_), int(CoreApi::ChatMemberExcluded));
    EXPECT_EQ(trySendText(carol_, group.atCarol, QStringLiteral("still closed")).first, int(CoreApi::SendMessageUserExcluded));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, InAGroupWhoseUsersSeeOnlyItsAdministratorsAMemberMadeAndUnmadeAdministratorComesAndGoes)
{
    // Flag 2: the members who are no administrators see the administrators
    // only, once the rights change.
    CoreApi::ChatProperties properties;
    properties.flags[2] = true;
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Staff"), &group, properties));
    const qint64 bobAtAlice = contactIdOf(alice_, group.atAlice, bob_);
    ASSERT_GT(bobAtAlice, 0);
    const auto setAdmin = [&](bool set) {
        CrossThreadSpy carolSaw(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackSetChatAdmin);
        CrossThreadSpy bobSaw(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMyChatRoleChanged);
        CoreApi::SetAdminResult result = CoreApi::SetAdminResult::UnknownError;
        ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackSetChatAdminResult,
                                    [&](auto& chats) { chats.requestSetChatAdmin(group.atAlice, bobAtAlice, set); },
                                    &result));
        ASSERT_EQ(result, CoreApi::SetAdminResult::Ok);
        ASSERT_TRUE(deploymentWaitUntil([&] { return sawFor(carolSaw, group.atCarol) && sawFor(bobSaw, group.atBob); },
                                        kE2eChatDeliveryMs));
    };

    // Made administrator: C sees B as one; B, an administrator now, lists everyone.
    ASSERT_NO_FATAL_FAILURE(setAdmin(true));
    EXPECT_EQ(roleOf(carol_, group.atCarol, bob_), int(CoreApi::ChatMemberAdmin));
    EXPECT_EQ(roleOf(bob_, group.atBob, bob_), int(CoreApi::ChatMemberAdmin));
    EXPECT_EQ(roleOf(bob_, group.atBob, carol_), int(CoreApi::ChatMemberUser));
    EXPECT_EQ(memberHashesOf(bob_, group.atBob).size(), 3);
    EXPECT_EQ(memberHashesOf(carol_, group.atCarol).size(), 2);

    // Unmade: C no longer sees B at all, and B, a user again, sees A only.
    ASSERT_NO_FATAL_FAILURE(setAdmin(false));
    EXPECT_EQ(memberHashesOf(carol_, group.atCarol), QList<QByteArray>{alice_.loginHash()});
    EXPECT_EQ(memberHashesOf(bob_, group.atBob), QList<QByteArray>{alice_.loginHash()});
    EXPECT_EQ(roleOf(bob_, group.atBob, bob_), int(CoreApi::ChatMemberUser));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eChatTest, AnImportFromADeviceToANewOneBringsTheAccountsContactsAndChats)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Crew"), &group));
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(bob_, group.atBob, QStringLiteral("before the move")), 0);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return arrived(alice_, aliceAdded, QStringLiteral("before the move")).second != 0; }, kE2eChatDeliveryMs));
    // A's key pairs and chat horizons, sealed with a password of the user's.
    QByteArray sealed;
    const auto accountsAtAlice = alice_.core->accountsManager();
    alice_.onCore([&] { sealed = accountsAtAlice->exportKeyPairsAndChatsHorizons(QStringLiteral("carry")); });
    ASSERT_GE(sealed.size(), 80);

    // A new device of A's account: its sign-in, the import of what A sealed,
    // whose horizons the server takes for the new device, and the import of
    // the account's data, which brings B and C and the group.
    elsewhere_.push_back({QStringLiteral("A3"), alice_.login, alice_.password});
    E2eClient& fresh = elsewhere_.back();
    ASSERT_NO_FATAL_FAILURE(signIn(fresh));
    const qint64 freshDevice = deployment_.accounts().find(alice_.loginHash())->devices.last().hash;
    const auto accounts = fresh.core->accountsManager();
    CoreApi::KeysImportResult imported = CoreApi::KeysImportResult::InvalidData;
    fresh.onCore([&] { imported = accounts->importKeyPairsAndChatsHorizons(sealed, QStringLiteral("wrong")); });
    EXPECT_NE(imported, CoreApi::KeysImportResult::Ok);
    fresh.onCore([&] { imported = accounts->importKeyPairsAndChatsHorizons(sealed, QStringLiteral("carry")); });
    ASSERT_EQ(imported, CoreApi::KeysImportResult::Ok);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return deployment_.horizons(alice_.loginHash(), freshDevice).contains(group.onServer); }));

    const auto import = fresh.core->importAccountDataManager();
    CrossThreadSpy states(import.get(), &CoreApi::ImportAccountDataManagerGeneratedInterface::callbackStateChanged);
    fresh.onCore([import] { import->retry(); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return states.count() > 0; }));
    EXPECT_EQ(states.at(0).value(0).value<CoreApi::ImportAccountDataState>(),
              CoreApi::ImportAccountDataState::ImportingContacts);
    qint64 percent = 0;
    ASSERT_TRUE(deploymentWaitUntil([&] {
        fresh.onCore([&] { percent = import->currentContactsCount(); });
        return percent == 100;
    }));
    const auto contacts = fresh.core->contactsManager();
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            QList<QByteArray> hashes;
            fresh.onCore([&] {
                for (qint64 id : contacts->getContactsList())
                    hashes << contacts->getContactHash(id).value;
            });
            return hashes.contains(bob_.loginHash()) && hashes.contains(carol_.loginHash());
        },
        kE2eChatDeliveryMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return chatNamed(fresh, QStringLiteral("Crew")) != 0; }, kE2eChatDeliveryMs));
    const qint64 crew = chatNamed(fresh, QStringLiteral("Crew"));
    EXPECT_EQ(memberHashesOf(fresh, crew).size(), 3);
    // The group's history from before the move is read on the new device,
    // and the old device goes on sending.
    ASSERT_NO_FATAL_FAILURE(pageHistory(fresh, crew));
    EXPECT_TRUE(deploymentWaitUntil([&] { return textsOf(fresh, crew).contains(QStringLiteral("before the move")); },
                                    kE2eChatDeliveryMs))
        << textsOf(fresh, crew).join('|').toStdString();
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, group.atAlice, QStringLiteral("still here")), 0);
    EXPECT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, QStringLiteral("still here")).second != 0; },
                                    kE2eChatDeliveryMs));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// The account's devices see what each other sends as it is sent: texts in an
// encrypted group and in one whose texts go in the clear, and a file in the
// encrypted group, each once in its chat as the account's own, however often
// its chat is paged afterwards; the device that sent them has each once too.
// When the account's other devices hear of a new one is the service's: at its
// password sign-in, before it has certificates, or at its first sign-in with
// them. What the first device sends reaches the new one either way.
class E2eNewDeviceNoticeTest : public E2eChatTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(E2eNewDeviceNoticeTest, WhatOneDeviceSendsTheAccountsOtherShowsLiveOnceAsItsOwn)
{
    deployment_.setNewDeviceNoticeAtPasswordSignIn(GetParam());
    OwnChats own;
    ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(&own));
    struct Sent
    {
        qint64 atAlice;
        qint64 elsewhere;
        QString text;
        QString filePath;
    };
    const QList<Sent> cases{
        {own.closedAtAlice, own.closedElsewhere, QStringLiteral("to the closed group"), QString()},
        {own.openAtAlice, own.openElsewhere, QStringLiteral("to the open group"), QString()},
        {own.closedAtAlice, own.closedElsewhere, QStringLiteral("a file to the closed group"),
         QStringLiteral("/Documents/closed.txt")},
    };
    for (const Sent& sent : cases) {
        QPair<qint64, qint64> elsewhere;
        ASSERT_NO_FATAL_FAILURE(
            sendOwnAndSeeItElsewhere(own, sent.atAlice, sent.elsewhere, sent.text, sent.filePath, &elsewhere));
    }
    for (const Sent& sent : cases) {
        ASSERT_NO_FATAL_FAILURE(pageHistory(*own.elsewhere, sent.elsewhere));
        EXPECT_EQ(copiesOf(*own.elsewhere, sent.elsewhere, sent.text), 1) << sent.text.toStdString();
        EXPECT_EQ(copiesOf(alice_, sent.atAlice, sent.text), 1) << sent.text.toStdString();
    }
    // Announced to her account once each: to the other device alone.
    QList<qint64> posted;
    for (const LoopbackMessageService::StoredMessage& stored : deployment_.messageService()->storedMessages())
        posted << stored.messageId;
    ASSERT_EQ(posted.size(), cases.size());
    QList<qint64> toAlice;
    for (const LoopbackDeployment::Delivery& delivery : deployment_.deliveries()) {
        if (delivery.receiver == alice_.loginHash() && posted.contains(delivery.messageId))
            toAlice << delivery.messageId;
    }
    EXPECT_EQ(toAlice, posted);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(NoticeTiming, E2eNewDeviceNoticeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AtPasswordSignIn" : "AtCertificateSignIn");
                         });

// A text and a file to B reach her other device in the single chat with B,
// though the sender lists the chat's members with the account's own hash.
TEST_F(E2eChatTest, WhatOneDeviceSendsToAContactTheAccountsOtherShowsLiveOnceAsItsOwn)
{
    OwnChats own;
    ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(&own));
    QPair<qint64, qint64> text;
    ASSERT_NO_FATAL_FAILURE(
        sendOwnAndSeeItElsewhere(own, own.singleAtAlice, 0, QStringLiteral("to bob from the desk"), QString(), &text));
    QPair<qint64, qint64> file;
    ASSERT_NO_FATAL_FAILURE(sendOwnAndSeeItElsewhere(own, own.singleAtAlice, 0, QStringLiteral("a file to bob"),
                                                     QStringLiteral("/Documents/to bob.txt"), &file));
    EXPECT_EQ(file.first, text.first);
    ASSERT_NO_FATAL_FAILURE(pageHistory(*own.elsewhere, text.first));
    for (const QString& sent : {QStringLiteral("to bob from the desk"), QStringLiteral("a file to bob")})
        EXPECT_EQ(copiesOf(*own.elsewhere, text.first, sent), 1) << sent.toStdString();
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// B writes in a group of A's; A reads it on one device: her other device
// counts it unread no more, as her own read pointer reaches it.
TEST_F(E2eChatTest, ATextReadOnOneDeviceIsReadOnTheAccountsOther)
{
    OwnChats own;
    ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(&own));
    E2eClient& device = *own.elsewhere;
    const qint64 atBob = chatNamed(bob_, QStringLiteral("Closed"));
    ASSERT_GT(atBob, 0);
    const auto unreadAt = [](E2eClient& client, qint64 chatId) {
        int unread = -1;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { unread = chats->getChatUnreadMessageCount(chatId).value; });
        return unread;
    };
    // What came with the group is read on both first.
    for (const auto& readBy : {std::pair<E2eClient*, qint64>{&alice_, own.closedAtAlice},
                               std::pair<E2eClient*, qint64>{&device, own.closedElsewhere}}) {
        E2eClient* const client = readBy.first;
        const qint64 chatId = readBy.second;
        const auto chats = client->core->chatsManager();
        for (qint64 id : messagesOf(*client, chatId))
            client->onCore([&] { chats->setMessageReadStatus(id, true); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(*client, chatId) == 0; }, kE2eChatDeliveryMs));
    }
    CrossThreadSpy atAlice(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    CrossThreadSpy elsewhere(chatsControllerOf(device), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QString text = QStringLiteral("read me once");
    ASSERT_GT(sendText(bob_, atBob, text), 0);
    QPair<qint64, qint64> first;
    QPair<qint64, qint64> second;
    ASSERT_TRUE(arrivedAtBoth(alice_, atAlice, device, elsewhere, text, &first, &second));
    ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(device, own.closedElsewhere) == 1; }, kE2eChatDeliveryMs))
        << unreadAt(device, own.closedElsewhere);

    const auto chats = alice_.core->chatsManager();
    alice_.onCore([&] { chats->setMessageReadStatus(first.second, true); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(alice_, own.closedAtAlice) == 0; }, kE2eChatDeliveryMs));
    EXPECT_TRUE(deploymentWaitUntil([&] { return unreadAt(device, own.closedElsewhere) == 0; }, kE2eChatDeliveryMs))
        << unreadAt(device, own.closedElsewhere);

    // The other device off while she reads: it hears of it at its next start.
    const QString later = QStringLiteral("read me while it is off");
    ASSERT_GT(sendText(bob_, atBob, later), 0);
    second = {};
    ASSERT_TRUE(deploymentWaitUntil([&] { return (second = arrived(device, elsewhere, later)).second != 0; },
                                    kE2eChatDeliveryMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return (first = arrived(alice_, atAlice, later)).second != 0; },
                                    kE2eChatDeliveryMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(device, own.closedElsewhere) == 1; }, kE2eChatDeliveryMs));
    const auto readOnServer = [&] {
        for (const qint64 id : deployment_.chatIds()) {
            const LoopbackDeployment::Chat* chat = deployment_.chat(id);
            if (chat && chat->name == "Closed")
                return chat->lastRead.value(alice_.loginHash());
        }
        return qint64(-1);
    };
    const qint64 readBefore = readOnServer();
    device.stopCore();
    alice_.onCore([&] { chats->setMessageReadStatus(first.second, true); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return readOnServer() > readBefore; }, kE2eChatDeliveryMs));
    ASSERT_TRUE(device.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return device.online(); }, kE2eChatSignInMs));
    EXPECT_TRUE(deploymentWaitUntil([&] { return unreadAt(device, own.closedElsewhere) == 0; }, kE2eChatDeliveryMs))
        << unreadAt(device, own.closedElsewhere);
}

// What A changes on one device for herself, her other device shows while
// it is on, without signing in again: a contact she added and removed, and a
// group she muted and unmuted.
TEST_F(E2eChatTest, AContactAddedAndAGroupMutedOnOneDeviceShowOnTheAccountsOtherLive)
{
    ASSERT_NO_FATAL_FAILURE(signInAll({&carol_}));
    OwnChats own;
    ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(&own));
    E2eClient& elsewhere = *own.elsewhere;

    const auto contactsElsewhere = elsewhere.core->contactsManager();
    CrossThreadSpy added(contactsElsewhere.get(), &CoreApi::ContactsGeneratedInterface::callbackContactAdded);
    CrossThreadSpy removed(contactsElsewhere.get(), &CoreApi::ContactsGeneratedInterface::callbackContactRemoved);
    const qint64 carolAtAlice = findByLogin(alice_, carol_);
    ASSERT_GT(carolAtAlice, 0);
    const auto heardOf = [&](const CrossThreadSpy& spy, const QByteArray& hash) {
        for (int i = 0; i < spy.count(); ++i) {
            const qint64 id = spy.at(i).value(0).toLongLong();
            QByteArray found;
            elsewhere.onCore([&] { found = contactsElsewhere->getContactHash(id).value; });
            if (found == hash)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(deploymentWaitUntil([&] { return heardOf(added, carol_.loginHash()); }, kE2eChatDeliveryMs));
    const auto contacts = alice_.core->contactsManager();
    bool gone = false;
    alice_.onCore([&] { gone = contacts->removeContact(carolAtAlice); });
    ASSERT_TRUE(gone);
    EXPECT_TRUE(deploymentWaitUntil([&] { return heardOf(removed, carol_.loginHash()); }, kE2eChatDeliveryMs));

    const auto chats = alice_.core->chatsManager();
    const auto chatsElsewhere = elsewhere.core->chatsManager();
    const auto mutedElsewhere = [&] {
        bool muted = false;
        elsewhere.onCore([&] { muted = chatsElsewhere->getChatMuted(own.openElsewhere).value; });
        return muted;
    };
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        alice_.onCore([&] { chats->setChatMuted(own.openAtAlice, muted); });
        EXPECT_TRUE(deploymentWaitUntil([&] { return mutedElsewhere() == muted; }, kE2eChatDeliveryMs));
    }

    // A group she makes on one device shows on the other at once, before
    // anything is written in it, with the notice of its making.
    qint64 freshAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(
        createGroupAtAlice({contactIdOf(alice_, own.closedAtAlice, bob_)}, QStringLiteral("Fresh"), &freshAtAlice));
    qint64 freshElsewhere = 0;
    EXPECT_TRUE(deploymentWaitUntil(
        [&] {
            freshElsewhere = chatNamed(elsewhere, QStringLiteral("Fresh"));
            return freshElsewhere != 0
                && serviceEntryTexts(elsewhere, freshElsewhere, "com.zorvek.service.groupchat.created")
                       == QStringList{QStringLiteral("Fresh")};
        },
        kE2eChatDeliveryMs))
        << freshElsewhere;
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// B writes in his single chat with A; she reads it on one of her devices
// and mutes the chat there: the other counts it unread no more and mutes it
// too. Either way round: on her other device the chat came with a message,
// so the client made it there, not the server.
// A opens the chat with B on the server while B's first text makes it here:
// one chat holds the pair, under the id B's chat has on the server, and
// takes B's text.
TEST_F(E2eChatTest, AChatOpenedWhileTheContactsFirstTextMakesItIsOneChat)
{
    ASSERT_NO_FATAL_FAILURE(signIn(alice_));
    ASSERT_NO_FATAL_FAILURE(signIn(bob_));
    ASSERT_NO_FATAL_FAILURE(publishCard(alice_));
    ASSERT_NO_FATAL_FAILURE(publishCard(bob_));
    const qint64 aliceAtBob = findByLogin(bob_, alice_);
    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    ASSERT_GT(aliceAtBob, 0);
    ASSERT_GT(bobAtAlice, 0);
    const qint64 singleAtBob = openSingleChat(bob_, aliceAtBob);
    ASSERT_GT(singleAtBob, 0);

    // In one go on her core, so the server's answer comes after: the open,
    // then the chat a received text makes (the same operation).
    std::atomic<qint64> opened{-1};
    qint64 made = 0;
    const auto chats = alice_.core->chatsManager();
    alice_.onCore([&] {
        chats->requestOpenSingleChatV2(bobAtAlice, OpenSingleChatResultDelegate::direct(
                                                       [&opened](CoreApi::OpenSingleChatResult r, qint64 id) {
                                                           opened = r == CoreApi::OpenSingleChatOk ? id : 0;
                                                       }));
        made = chats->requestOpenSingleChat(bobAtAlice);
    });
    ASSERT_GT(made, 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return opened.load() != -1; }, kE2eChatDeliveryMs));
    EXPECT_EQ(opened.load(), made);
    EXPECT_EQ(chatsOf(alice_), QList<qint64>{made});

    qint64 atBobOnServer = 0;
    bob_.onCore([&] { atBobOnServer = bob_.core->chatsManager()->getChatIdOnServer(singleAtBob).value; });
    ASSERT_NE(atBobOnServer, 0);
    qint64 atAliceOnServer = 0;
    EXPECT_TRUE(deploymentWaitUntil(
        [&] {
            alice_.onCore([&] { atAliceOnServer = chats->getChatIdOnServer(made).value; });
            return atAliceOnServer == atBobOnServer;
        },
        kE2eChatDeliveryMs))
        << atAliceOnServer << " " << atBobOnServer;

    CrossThreadSpy atAlice(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QString text = QStringLiteral("first from B");
    ASSERT_GT(sendText(bob_, singleAtBob, text), 0);
    QPair<qint64, qint64> arrivedAt;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (arrivedAt = arrived(alice_, atAlice, text)).second != 0; },
                                    kE2eChatDeliveryMs));
    EXPECT_EQ(arrivedAt.first, made);
    EXPECT_EQ(chatsOf(alice_), QList<qint64>{made});
}

// Opened by the server form, the chat with oneself is the account's private
// chat (properties 0x600): the server makes it, with the account as its only
// member, apart from the account's single chats; opened again it is the same.
TEST_F(E2eChatTest, AChatWithOneselfOpenedOnTheServerIsTheAccountsPrivateChat)
{
    ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    ASSERT_GT(bobAtAlice, 0);
    const qint64 withBob = openSingleChat(alice_, bobAtAlice);
    ASSERT_GT(withBob, 0);
    const auto contacts = alice_.core->contactsManager();
    qint64 self = 0;
    alice_.onCore([&] { self = contacts->getMyContactId(); });
    ASSERT_GT(self, 0);
    const qint64 own = openSingleChat(alice_, self);
    ASSERT_GT(own, 0) << "refused";
    EXPECT_NE(own, withBob);
    const auto chats = alice_.core->chatsManager();
    int type = -1;
    alice_.onCore([&] { type = chats->getChatType(own).type; });
    EXPECT_EQ(type, 2);
    EXPECT_EQ(openSingleChat(alice_, self), own);

    QList<const LoopbackDeployment::Chat*> privateChats;
    for (const qint64 id : deployment_.chatIds()) {
        const LoopbackDeployment::Chat* chat = deployment_.chat(id);
        if (!chat->group && chat->members.size() == 1)
            privateChats << chat;
    }
    ASSERT_EQ(privateChats.size(), 1);
    EXPECT_TRUE(privateChats.first()->member(alice_.loginHash()));
    EXPECT_EQ(privateChats.first()->properties, 0x600);
}

TEST_F(E2eChatTest, ASingleChatReadAndMutedOnOneDeviceIsSoOnTheAccountsOther)
{
    OwnChats own;
    qint64 singleElsewhere = 0;
    qint64 singleAtBob = 0;
    ASSERT_NO_FATAL_FAILURE(singleChatOnAllThreeDevices(&own, &singleElsewhere, &singleAtBob));
    struct Device
    {
        E2eClient* client;
        qint64 chatId;
    };
    const Device devices[] = {{&alice_, own.singleAtAlice}, {own.elsewhere, singleElsewhere}};
    const auto unreadAt = [](const Device& device) {
        int unread = -1;
        const auto chats = device.client->core->chatsManager();
        device.client->onCore([&] { unread = chats->getChatUnreadMessageCount(device.chatId).value; });
        return unread;
    };
    const auto mutedAt = [](const Device& device) {
        bool muted = false;
        const auto chats = device.client->core->chatsManager();
        device.client->onCore([&] { muted = chats->getChatMuted(device.chatId).value; });
        return muted;
    };
    for (int acting = 0; acting < 2; ++acting) {
        const Device& device = devices[acting];
        const Device& other = devices[1 - acting];
        SCOPED_TRACE(device.client->name.toStdString());
        CrossThreadSpy atDevice(chatsControllerOf(*device.client),
                                &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        CrossThreadSpy atOther(chatsControllerOf(*other.client),
                               &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        const QString text = QStringLiteral("read me on ") + device.client->name;
        ASSERT_GT(sendText(bob_, singleAtBob, text), 0);
        QPair<qint64, qint64> here;
        QPair<qint64, qint64> there;
        ASSERT_TRUE(arrivedAtBoth(*device.client, atDevice, *other.client, atOther, text, &here, &there));
        EXPECT_EQ(here.first, device.chatId);
        EXPECT_EQ(there.first, other.chatId);
        ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(device) == 1 && unreadAt(other) == 1; },
                                        kE2eChatDeliveryMs))
            << unreadAt(device) << " " << unreadAt(other);

        const auto chats = device.client->core->chatsManager();
        device.client->onCore([&] { chats->setMessageReadStatus(here.second, true); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(device) == 0; }, kE2eChatDeliveryMs));
        EXPECT_TRUE(deploymentWaitUntil([&] { return unreadAt(other) == 0; }, kE2eChatDeliveryMs))
            << unreadAt(other);

        for (const bool muted : {true, false}) {
            SCOPED_TRACE(muted);
            device.client->onCore([&] { chats->setChatMuted(device.chatId, muted); });
            ASSERT_EQ(mutedAt(device), muted);
            EXPECT_TRUE(deploymentWaitUntil([&] { return mutedAt(other) == muted; }, kE2eChatDeliveryMs));
        }
    }

    // Her other device off while B writes and she reads: once back, the
    // chat's history, paged as its conversation does, brings the text, read.
    E2eClient& device = *own.elsewhere;
    device.stopCore();
    CrossThreadSpy atAlice(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QString whileOff = QStringLiteral("read while the other is off");
    ASSERT_GT(sendText(bob_, singleAtBob, whileOff), 0);
    QPair<qint64, qint64> read;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (read = arrived(alice_, atAlice, whileOff)).second != 0; },
                                    kE2eChatDeliveryMs));
    const auto chats = alice_.core->chatsManager();
    alice_.onCore([&] { chats->setMessageReadStatus(read.second, true); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return unreadAt(devices[0]) == 0; }, kE2eChatDeliveryMs));
    ASSERT_TRUE(device.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return device.online(); }, kE2eChatSignInMs));
    ASSERT_NO_FATAL_FAILURE(pageHistory(device, singleElsewhere));
    EXPECT_EQ(copiesOf(device, singleElsewhere, whileOff), 1)
        << textsOf(device, singleElsewhere).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(deploymentWaitUntil([&] { return unreadAt(devices[1]) == 0; }, kE2eChatDeliveryMs))
        << unreadAt(devices[1]);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A deletes her single chat with B on one device: her other device has it
// no more, and B keeps his.
TEST_F(E2eChatTest, ASingleChatDeletedOnOneDeviceIsGoneFromTheAccountsOtherAndStaysTheContacts)
{
    OwnChats own;
    qint64 singleElsewhere = 0;
    qint64 singleAtBob = 0;
    ASSERT_NO_FATAL_FAILURE(singleChatOnAllThreeDevices(&own, &singleElsewhere, &singleAtBob));
    // A text she had before the deletion does not come back with the new chat.
    QList<QPair<E2eClient*, qint64>> before;
    ASSERT_NO_FATAL_FAILURE(bobWritesToBothOfAlices(own, singleAtBob, QStringLiteral("before the deletion"), &before));

    CrossThreadSpy deletedElsewhere(chatsControllerOf(*own.elsewhere),
                                    &CoreApi::ChatsGeneratedInterface::callbackChatDeletedOnOtherDevice);
    const auto chats = alice_.core->chatsManager();
    alice_.onCore([&] { chats->requestDeleteChat(own.singleAtAlice); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return sawFor(deletedElsewhere, singleElsewhere); }, kE2eChatDeliveryMs));
    EXPECT_FALSE(chatsOf(*own.elsewhere).contains(singleElsewhere));
    EXPECT_FALSE(chatsOf(alice_).contains(own.singleAtAlice));
    // The groups stay where they were.
    EXPECT_TRUE(chatsOf(*own.elsewhere).contains(own.openElsewhere));
    EXPECT_TRUE(chatsOf(bob_).contains(singleAtBob));
    ASSERT_NO_FATAL_FAILURE(bobWritesAfterTheDeletion(own, singleAtBob, QStringLiteral("after the deletion"), {}));

    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A deletes her single chat with B while her other device is off: that one
// has it no more once it is back, and the deleting device, once it signed
// in again, keeps the chat B brought back.
TEST_F(E2eChatTest, ASingleChatDeletedWhileTheAccountsOtherDeviceIsOffIsGoneThereOnceItIsBack)
{
    OwnChats own;
    qint64 singleElsewhere = 0;
    qint64 singleAtBob = 0;
    ASSERT_NO_FATAL_FAILURE(singleChatOnAllThreeDevices(&own, &singleElsewhere, &singleAtBob));
    qint64 onServer = 0;
    for (qint64 id : deployment_.chatIds()) {
        if (!deployment_.chat(id)->group && deployment_.chat(id)->member(alice_.loginHash()))
            onServer = id;
    }
    ASSERT_GT(onServer, 0);

    own.elsewhere->stopCore();
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.onlineSessions(alice_.loginHash()).size() == 1; }));
    const auto chats = alice_.core->chatsManager();
    alice_.onCore([&] { chats->requestDeleteChat(own.singleAtAlice); });
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return deployment_.chat(onServer)->deletedUpTo.contains(alice_.loginHash()); }, kE2eChatDeliveryMs));

    ASSERT_TRUE(own.elsewhere->startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return own.elsewhere->online(); }, kE2eChatSignInMs));
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            const QList<qint64> listed = chatsOf(*own.elsewhere);
            return listed.contains(own.openElsewhere) && !listed.contains(singleElsewhere);
        },
        kE2eChatDeliveryMs));
    EXPECT_TRUE(chatsOf(*own.elsewhere).contains(own.closedElsewhere));
    EXPECT_TRUE(chatsOf(bob_).contains(singleAtBob));
    ASSERT_NO_FATAL_FAILURE(bobWritesAfterTheDeletion(own, singleAtBob, QStringLiteral("after the deletion"), {}));

    deployment_.dropSessions(alice_.loginHash());
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            return deployment_.onlineSessions(alice_.loginHash()).size() == 2 && alice_.online()
                   && own.elsewhere->online();
        },
        kE2eChatSignInMs));
    ASSERT_NO_FATAL_FAILURE(bobWritesAfterTheDeletion(own, singleAtBob, QStringLiteral("and again"),
                                                      {QStringLiteral("after the deletion")}));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A file sent in a group whose texts go in the clear reaches the account's
// other device the same way (files go encrypted in such a group).
TEST_F(E2eChatTest, AFileSentInAnUnencryptedGroupTheAccountsOtherDeviceShowsLiveAsItsOwn)
{
    OwnChats own;
    ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(&own));
    QPair<qint64, qint64> elsewhere;
    ASSERT_NO_FATAL_FAILURE(sendOwnAndSeeItElsewhere(own, own.openAtAlice, own.openElsewhere,
                                                     QStringLiteral("a file to the open group"),
                                                     QStringLiteral("/Documents/open.txt"), &elsewhere));
    ASSERT_NO_FATAL_FAILURE(pageHistory(*own.elsewhere, own.openElsewhere));
    EXPECT_EQ(copiesOf(*own.elsewhere, own.openElsewhere, QStringLiteral("a file to the open group")), 1);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A sender may put any name and any bytes on the wire: alice's core sends
// its file's name as it stands (a newline in it) and the file's bytes as
// they are, a decompression bomb. Bob's side keeps the file in the chat's
// directory under a name of one line, and the picture decodes to nothing
// within a little memory.
TEST_F(E2eChatTest, AFileWithAForgedNameAndADecompressionBombStaysHarmlessAtTheReceiver)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    // 8192 x 8192 16-bit RGBA: 512 MiB decoded from a few megabytes.
    const QByteArray bomb = PngBytes::deepBomb(8192);
    const QString forged = QStringLiteral("/Documents/evil\n.png");
    ASSERT_TRUE(alice_.writeContainerFile(forged, bomb));
    QPair<qint64, qint64> atBob;
    ASSERT_NO_FATAL_FAILURE(sendFileFromAliceToBob(chat, forged, QStringLiteral("a forged picture"), 60000, &atBob));
    ASSERT_NO_FATAL_FAILURE(downloadAtBob(atBob.second, 60000));

    const auto chats = bob_.core->chatsManager();
    QString path;
    bob_.onCore([&] { path = chats->getMessageContentFileName(atBob.second).value; });
    const QString directory = QStringLiteral("/.chats/%1/").arg(atBob.first);
    EXPECT_TRUE(path.startsWith(directory)) << path.toStdString();
    EXPECT_FALSE(path.mid(directory.size()).contains(QLatin1Char('/'))) << path.toStdString();
    EXPECT_FALSE(path.contains(QLatin1Char('\n'))) << path.toStdString();

    // What the desktop would draw: nothing, and no memory for it.
    const QByteArray received = bob_.readContainerFile(path);
    ASSERT_EQ(received, bomb);
    const bool measured = PeakResident::reset();
    const qint64 before = PeakResident::kib();
    EXPECT_TRUE(decodeImageData(received).isNull());
    EXPECT_TRUE(decodeImageData(received, kMaxDecodedThumbnailBytes, QSize(144, 144)).isNull());
    if (measured && before >= 0) {
        EXPECT_LT(PeakResident::kib() - before, 64 * 1024);
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A picture message carries the sender's name as it stands, "../../evil.png"
// here, and a thumbnail that is a decompression bomb. Bob's core names the
// message after a single safe component, the full picture's link stays in the
// chat's directory, and the thumbnail decodes to nothing.
TEST_F(E2eChatTest, APictureMessageWithAForgedPathStaysInItsChatsDirectory)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    // 725 x 725 16-bit: over 4 MiB decoded from 26 KB, more than a thumbnail
    // may take.
    const QByteArray bomb = PngBytes::deepBomb(725);
    QPair<qint64, qint64> atBob;
    ASSERT_NO_FATAL_FAILURE(
        sendPictureFromAliceToBob(chat, QStringLiteral("../../evil.png"), bomb, QStringLiteral("forged"), &atBob));

    const auto chats = bob_.core->chatsManager();
    QString name;
    QByteArray thumbnail;
    bob_.onCore([&] {
        name = chats->getMessageContentFileName(atBob.second).value;
        thumbnail = chats->getMessageThumbnail(atBob.second).value;
    });
    EXPECT_EQ(name, QStringLiteral("evil.png"));
    ASSERT_EQ(thumbnail, bomb);
    EXPECT_TRUE(decodeImageData(thumbnail, kMaxDecodedThumbnailBytes).isNull());

    int started = -1;
    bob_.onCore([&] { started = int(chats->startResizeDownloading(atBob.second, 0)); });
    ASSERT_EQ(started, 0);
    QList<CoreApi::MessageImageResize> received;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            bob_.onCore([&] { received = chats->getImageMessageResizes(atBob.second).value; });
            return received.size() == 1 && received.first().state == 2;
        },
        kE2eChatDeliveryMs));
    bob_.onCore([&] { name = chats->getMessageContentFileName(atBob.second).value; });
    const QString directory = QStringLiteral("/.chats/%1/").arg(atBob.first);
    for (const QString& path : {name, received.first().path}) {
        EXPECT_TRUE(path.startsWith(directory)) << path.toStdString();
        EXPECT_FALSE(path.contains(QLatin1String(".."))) << path.toStdString();
    }
    EXPECT_FALSE(bob_.readContainerFile(QStringLiteral("/evil.png")) == bomb);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A picture whose inline thumbnail makes its message longer than one front
// packet holds reaches the receiver in parts, whole.
TEST_F(E2eChatTest, APictureMessageLongerThanOnePacketArrivesWhole)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    // Over two parts of 65,000 bytes, and bytes that do not compress.
    QByteArray thumbnail(150000, '\0');
    for (int i = 0; i < thumbnail.size(); ++i)
        thumbnail[i] = char((i * 7919 + (i >> 8) * 104729) ^ (i >> 3));
    QPair<qint64, qint64> atBob;
    ASSERT_NO_FATAL_FAILURE(sendPictureFromAliceToBob(chat, QStringLiteral("large thumbnail.png"), thumbnail,
                                                      QStringLiteral("large"), &atBob));
    QByteArray received;
    bob_.onCore([&] { received = bob_.core->chatsManager()->getMessageThumbnail(atBob.second).value; });
    EXPECT_EQ(received, thumbnail);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// The service refuses a chat's history for the sender's token: the client gets
// a new token, asks once more and, refused again, answers the conversation
// with what it holds, well before the page's one-minute time-out.
TEST_F(E2eChatTest, AHistoryPageRefusedAgainWithANewTokenIsAnsweredFromWhatTheClientHolds)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, chat, QStringLiteral("kept here")), 0);
    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("kept here"))).second; },
                                    kE2eChatDeliveryMs));
    LoopbackMessageService* service = deployment_.messageService();
    ASSERT_EQ(service->storedMessages().size(), 1);
    // His chat came with her text: its history is asked for by the chat's id
    // on the server, which the client asks for when it makes the chat.
    const auto chats = bob_.core->chatsManager();
    qint64 onServer = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            bob_.onCore([&] { onServer = chats->getChatIdOnServer(atBob.first).value; });
            return onServer != 0;
        },
        kE2eChatDeliveryMs));
    const QByteArray path = "/chat_messages_by_offset/" + QByteArray::number(onServer) + "/";
    LoopbackMessageService::Answer refused;
    refused.status = 403;
    service->failNextRequests(path, 2, refused);
    const int asked = service->requestCount(path);

    // Owned by the callback too: an answer after a timed-out wait finds it.
    struct Answer
    {
        std::atomic<bool> answered{false};
        CoreApi::MessagesIdsResultV2 page;
    };
    const auto answer = std::make_shared<Answer>();
    QObject context;
    bob_.onCore([&] {
        chats->requestChatMessagesFromMessageV5(1, atBob.first, CoreApi::RelativeMessageType::LastMessage, 0, 0, 50,
                                                ChatMessagesResultDelegateV4(&context, [answer](const auto& result) {
                                                    answer->page = result;
                                                    answer->answered = true;
                                                }));
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return answer->answered.load(); }, kE2eChatDeliveryMs));
    EXPECT_EQ(answer->page.result, CoreApi::GetChatMessagesErrorResultFromCache);
    EXPECT_TRUE(answer->page.messagesIds.contains(atBob.second));
    // The first request and the one with the new token, which the front
    // server handed out.
    EXPECT_EQ(service->requestCount(path) - asked, 2);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A device of the account that was off when a text came reads it from the
// pair's chat history, which it asks for by the chat's id on the server; the
// text's header, which it has not seen, is fetched under that id too.
TEST_F(E2eChatTest, ATextADeviceMissedWhileOffComesWithTheOneToOneChatsHistory)
{
    ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
    elsewhere_.push_back({bob_.name + QStringLiteral("2"), bob_.login, bob_.password});
    E2eClient& bobElsewhere = elsewhere_.back();
    ASSERT_NO_FATAL_FAILURE(signIn(bobElsewhere));
    bobElsewhere.stopCore();
    const qint64 chat = openSingleChat(alice_, findByLogin(alice_, bob_));
    ASSERT_GT(chat, 0);
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QString text = QStringLiteral("sent while the other device was off");
    ASSERT_GT(sendText(alice_, chat, text), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, text).second != 0; }, kE2eChatDeliveryMs));

    ASSERT_TRUE(bobElsewhere.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobElsewhere.online(); }, kE2eChatSignInMs));
    const qint64 there = openSingleChat(bobElsewhere, findByLogin(bobElsewhere, alice_));
    ASSERT_GT(there, 0);
    // The page and the sign-in's catch-up can both fetch the text's header:
    // the chat's newest message comes with the modified chats. A page does not
    // wait for a header the catch-up is fetching; the text joins the chat once
    // it is in.
    ASSERT_TRUE(fetchNewestPage(bobElsewhere, there));
    QStringList texts;
    const auto hasText = [&] {
        texts.clear();
        for (qint64 id : messagesOf(bobElsewhere, there))
            texts << textOf(bobElsewhere, id);
        return texts.contains(text);
    };
    EXPECT_TRUE(deploymentWaitUntil(hasText, kE2eChatDeliveryMs)) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A device that signs in for the first time after a one-to-one exchange lists
// the chat at once, before any new text: the answer to its modified-chats
// request names it. What was said before the device existed was encrypted
// for the account's devices of then and stays unread there; a text sent
// after it signed in reads there, in that same chat, as its last message.
TEST_F(E2eChatTest, ANewDeviceListsTheAccountsOneToOneChatAtSignInAndReadsWhatIsSentAfterInIt)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QString before = QStringLiteral("said before the new device");
    ASSERT_GT(sendText(alice_, chat, before), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, before).second != 0; }, kE2eChatDeliveryMs));

    elsewhere_.push_back({bob_.name + QStringLiteral("2"), bob_.login, bob_.password});
    E2eClient& device = elsewhere_.back();
    ASSERT_NO_FATAL_FAILURE(signIn(device));
    qint64 there = 0;
    const auto listed = [&] {
        for (qint64 id : chatsOf(device)) {
            if (contactIdOf(device, id, alice_) != 0)
                there = id;
        }
        return there != 0;
    };
    ASSERT_TRUE(deploymentWaitUntil(listed, kE2eChatDeliveryMs)) << chatsOf(device).size();

    const QString after = QStringLiteral("said after it signed in");
    CrossThreadSpy added(chatsControllerOf(device), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, chat, after), 0);
    QPair<qint64, qint64> arrivedThere;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (arrivedThere = arrived(device, added, after)).second != 0; },
                                    kE2eChatDeliveryMs));
    EXPECT_EQ(arrivedThere.first, there);
    qint64 last = 0;
    const auto chats = device.core->chatsManager();
    device.onCore([&] { last = chats->getChatLastMessageId(there).value; });
    EXPECT_EQ(textOf(device, last), after);
    EXPECT_EQ(copiesOf(device, there, after), 1);
    EXPECT_EQ(copiesOf(device, there, before), 0);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A device of the account that was off while texts came, whose other device
// was online and read nothing of them, shows at its next sign-in, before any
// chat is opened, each chat's unread texts counted and the newest as the
// chat's last message: the answer to its modified-chats request carries both.
TEST_F(E2eChatTest, ADeviceThatWasOffWhileItsOtherTookTextsCountsThemUnreadAndShowsTheLastAtSignIn)
{
    ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
    elsewhere_.push_back({bob_.name + QStringLiteral("2"), bob_.login, bob_.password});
    E2eClient& device = elsewhere_.back();
    ASSERT_NO_FATAL_FAILURE(signIn(device));
    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    const qint64 singleAtAlice = openSingleChat(alice_, bobAtAlice);
    ASSERT_GT(singleAtAlice, 0);
    const qint64 singleElsewhere = openSingleChat(device, findByLogin(device, alice_));
    ASSERT_GT(singleElsewhere, 0);
    qint64 groupAtAlice = 0;
    ASSERT_NO_FATAL_FAILURE(createGroupAtAlice({bobAtAlice}, QStringLiteral("Closed"), &groupAtAlice));
    qint64 groupElsewhere = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (groupElsewhere = chatNamed(device, QStringLiteral("Closed"))) != 0; }, kE2eChatDeliveryMs));
    device.stopCore();

    struct Case
    {
        const char* name;
        qint64 sender;
        qint64 elsewhere;
        QStringList texts;
    };
    const Case cases[] = {
        {"one-to-one", singleAtAlice, singleElsewhere, {QStringLiteral("1:1 first"), QStringLiteral("1:1 second")}},
        {"group", groupAtAlice, groupElsewhere,
         {QStringLiteral("group first"), QStringLiteral("group second"), QStringLiteral("group third")}},
    };
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    for (const Case& c : cases) {
        for (const QString& text : c.texts) {
            ASSERT_GT(sendText(alice_, c.sender, text), 0) << c.name;
            ASSERT_TRUE(deploymentWaitUntil([&] { return arrived(bob_, bobAdded, text).second != 0; },
                                            kE2eChatDeliveryMs))
                << c.name << ": " << text.toStdString();
        }
    }
    EXPECT_EQ(deployment_.waitingFor(bob_.loginHash()), 0);

    ASSERT_TRUE(device.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return device.online(); }, kE2eChatSignInMs));
    const auto chats = device.core->chatsManager();
    for (const Case& c : cases) {
        int unread = -1;
        QString last;
        const auto caughtUp = [&] {
            qint64 lastId = 0;
            device.onCore([&] {
                unread = chats->getChatUnreadMessageCount(c.elsewhere).value;
                lastId = chats->getChatLastMessageId(c.elsewhere).value;
            });
            last = lastId > 0 ? textOf(device, lastId) : QString();
            return unread == c.texts.size() && last == c.texts.last();
        };
        EXPECT_TRUE(deploymentWaitUntil(caughtUp, kE2eChatDeliveryMs))
            << c.name << ": unread " << unread << ", last \"" << last.toStdString() << "\"";
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A text a blocked contact writes one-to-one is dropped live. The chat's
// history keeps what he wrote, before the block and since: whether he was
// blocked when he wrote is not known there, and dropping his texts from a page
// would end the scrolling back at them.
TEST_F(E2eChatTest, WhatABlockedContactWritesOneToOneIsDroppedLiveAndTheHistoryKeepsHisTexts)
{
    ASSERT_NO_FATAL_FAILURE(signInAll({&alice_, &bob_}));
    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    const qint64 chat = openSingleChat(bob_, findByLogin(bob_, alice_));
    ASSERT_GT(chat, 0);
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QString before = QStringLiteral("written before the block");
    ASSERT_GT(sendText(bob_, chat, before), 0);
    qint64 there = 0;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (there = arrived(alice_, aliceAdded, before).first) != 0; },
                                    kE2eChatDeliveryMs));

    const auto contacts = alice_.core->contactsManager();
    bool blocked = false;
    alice_.onCore([&] { blocked = contacts->updateContactBlocked(bobAtAlice, true); });
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return deployment_.accounts().find(alice_.loginHash())->blocked.contains(bob_.loginHash()); },
        kE2eChatDeliveryMs));
    const int announced = deliveriesTo(alice_);
    const QString whileBlocked = QStringLiteral("written while blocked");
    ASSERT_GT(sendText(bob_, chat, whileBlocked), 0);
    ASSERT_TRUE(deploymentWaitUntil([&] { return deliveriesTo(alice_) > announced; }, kE2eChatDeliveryMs));
    EXPECT_EQ(arrived(alice_, aliceAdded, whileBlocked).first, 0);

    ASSERT_TRUE(fetchNewestPage(alice_, there));
    QStringList texts;
    for (qint64 id : messagesOf(alice_, there))
        texts << textOf(alice_, id);
    EXPECT_TRUE(texts.contains(before)) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(whileBlocked)) << texts.join(QStringLiteral(" | ")).toStdString();
}

// What a sender does offline to texts already delivered (an edit, a removal
// for everyone, a reply) survives its restart before the network is back,
// goes out once it is, and reaches the receiver as the sender shows it.
TEST_F(E2eChatTest, ChangesASenderMadeOfflineOutliveItsRestartAndReachTheReceiver)
{
    qint64 chat = 0;
    ASSERT_NO_FATAL_FAILURE(openChatOfAliceAndBob(&chat));
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 one = sendText(alice_, chat, QStringLiteral("one"));
    const qint64 two = sendText(alice_, chat, QStringLiteral("two"));
    const qint64 three = sendText(alice_, chat, QStringLiteral("three"));
    QPair<qint64, qint64> atBob[3];
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            atBob[0] = arrived(bob_, bobAdded, QStringLiteral("one"));
            atBob[1] = arrived(bob_, bobAdded, QStringLiteral("two"));
            atBob[2] = arrived(bob_, bobAdded, QStringLiteral("three"));
            return atBob[0].second && atBob[1].second && atBob[2].second;
        },
        kE2eChatDeliveryMs));
    // Answered: uploaded, delivered or read.
    ASSERT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(alice_, three) <= 2; }, kE2eChatDeliveryMs));

    alice_.platform->setOnline(false);
    deployment_.setAway(alice_.loginHash(), true);
    ASSERT_TRUE(deploymentWaitUntil([&] { return !alice_.online(); }));
    const QStringList shown{QStringLiteral("one, edited"), QStringLiteral("three"), QStringLiteral("re three")};
    {
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] {
            chats->editMessage(one, QStringLiteral("one, edited"));
            chats->removeChatMessages(chat, {two}, CoreApi::RemoveChatMessagesResultDelegate());
            chats->replyWithChatMessage(three, QStringLiteral("re three"));
        });
    }
    EXPECT_EQ(textsOf(alice_, chat), shown);
    alice_.stopCore();
    ASSERT_TRUE(alice_.startCore());
    EXPECT_EQ(textsOf(alice_, chat), shown);
    deployment_.setAway(alice_.loginHash(), false);
    alice_.platform->setOnline(true);
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.online(); }, kE2eChatSignInMs));

    const auto chatsAtBob = bob_.core->chatsManager();
    QPair<qint64, qint64> reply;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            reply = arrived(bob_, bobAdded, QStringLiteral("re three"));
            return reply.second && textOf(bob_, atBob[0].second) == QStringLiteral("one, edited")
                   && typeOf(bob_, atBob[1].second) == "com.zorvek.removedmessage";
        },
        kE2eChatDeliveryMs))
        << textsOf(bob_, atBob[0].first).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(textsOf(bob_, atBob[0].first), shown);
    qint64 repliedTo = 0;
    bob_.onCore([&] { repliedTo = chatsAtBob->getMessageReplyId(reply.second).value; });
    EXPECT_EQ(repliedTo, atBob[2].second);
    // The texts once each, the edit and the removal in place.
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 4);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Changes to a group's texts made while a member is away and the sender's
// other device is off: the member, restarted while away, and the other
// device, back and paging the group as its conversation does, end with what
// the sender shows; a text forwarded meanwhile reaches the member once.
TEST_F(E2eChatTest, ChangesToAGroupsTextsReachAMemberAwayAndTheSendersDeviceThatWasOff)
{
    OwnChats own;
    ASSERT_NO_FATAL_FAILURE(ownChatsOnTwoDevices(&own));
    E2eClient& device = *own.elsewhere;
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const QStringList texts{QStringLiteral("g one"), QStringLiteral("g two"), QStringLiteral("g three")};
    QList<qint64> sent;
    for (const QString& text : texts)
        sent << sendText(alice_, own.closedAtAlice, text);
    QPair<qint64, qint64> atBob[3];
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            for (int i = 0; i < 3; ++i)
                atBob[i] = arrived(bob_, bobAdded, texts.at(i));
            return atBob[0].second && atBob[1].second && atBob[2].second;
        },
        kE2eChatDeliveryMs));
    ASSERT_TRUE(deploymentWaitUntil([&] { return textsOf(device, own.closedElsewhere) == texts; }, kE2eChatDeliveryMs))
        << textsOf(device, own.closedElsewhere).join(QStringLiteral(", ")).toStdString();

    bob_.platform->setOnline(false);
    deployment_.setAway(bob_.loginHash(), true);
    ASSERT_TRUE(deploymentWaitUntil([&] { return !bob_.online(); }));
    device.stopCore();
    {
        const auto chats = alice_.core->chatsManager();
        CoreApi::MessageForwardResult forwarded = CoreApi::MessageForwardResult::MessageNotHeld;
        alice_.onCore([&] {
            chats->editMessage(sent.at(0), QStringLiteral("g one, edited"));
            chats->removeChatMessages(own.closedAtAlice, {sent.at(1)}, CoreApi::RemoveChatMessagesResultDelegate());
            chats->replyWithChatMessage(sent.at(2), QStringLiteral("re g three"));
            forwarded = chats->forwardMessage(sent.at(2), own.singleAtAlice);
        });
        EXPECT_EQ(forwarded, CoreApi::MessageForwardResult::Forwarded);
    }
    // The edit, the removal, the reply and the forwarded copy wait for B.
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.waitingFor(bob_.loginHash()) >= 4; }, kE2eChatDeliveryMs))
        << deployment_.waitingFor(bob_.loginHash());
    bob_.stopCore();
    ASSERT_TRUE(bob_.startCore());
    CrossThreadSpy bobAddedAgain(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    deployment_.setAway(bob_.loginHash(), false);
    bob_.platform->setOnline(true);
    ASSERT_TRUE(deploymentWaitUntil([&] { return bob_.online(); }, kE2eChatSignInMs));
    ASSERT_TRUE(device.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return device.online(); }, kE2eChatSignInMs));

    const auto chatsAtBob = bob_.core->chatsManager();
    const qint64 groupAtBob = atBob[0].first;
    QPair<qint64, qint64> reply;
    QList<QPair<qint64, qint64>> copies;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            reply = arrived(bob_, bobAddedAgain, QStringLiteral("re g three"));
            copies.clear();
            for (int i = 0; i < bobAddedAgain.count(); ++i) {
                const qint64 chatId = bobAddedAgain.at(i).value(0).toLongLong();
                const qint64 id = bobAddedAgain.at(i).value(1).toLongLong();
                if (chatId != groupAtBob && textOf(bob_, id) == texts.at(2))
                    copies.append({chatId, id});
            }
            return reply.second && !copies.isEmpty() && textOf(bob_, atBob[0].second) == QStringLiteral("g one, edited")
                   && typeOf(bob_, atBob[1].second) == "com.zorvek.removedmessage";
        },
        kE2eChatDeliveryMs))
        << textsOf(bob_, groupAtBob).join(QStringLiteral(", ")).toStdString();
    const QStringList shown{QStringLiteral("g one, edited"), QStringLiteral("g three"), QStringLiteral("re g three")};
    EXPECT_EQ(textsOf(alice_, own.closedAtAlice), shown);
    EXPECT_EQ(textsOf(bob_, groupAtBob), shown);
    qint64 repliedTo = 0;
    bob_.onCore([&] { repliedTo = chatsAtBob->getMessageReplyId(reply.second).value; });
    EXPECT_EQ(repliedTo, atBob[2].second);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(textsOf(bob_, copies.first().first), QStringList{texts.at(2)});

    QObject context;
    {
        const auto chats = device.core->chatsManager();
        device.onCore([&] {
            chats->requestChatMessagesFromMessageV5(1, own.closedElsewhere, CoreApi::RelativeMessageType::LastMessage, 0,
                                                    0, 50, ChatMessagesResultDelegateV4(&context, [](const auto&) {}));
        });
    }
    EXPECT_TRUE(deploymentWaitUntil([&] { return textsOf(device, own.closedElsewhere) == shown; }, kE2eChatDeliveryMs))
        << textsOf(device, own.closedElsewhere).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}


// A member who had read the group and was removed while away opens it when
// back: the service no longer gives the group's pages to her, and what she
// has of it shows all the same, from the first notice she has not read.
TEST_F(E2eChatTest, AMemberRemovedWhileAwayStillSeesWhatSheHadOfTheGroupWhenBack)
{
    GroupOfThree group;
    ASSERT_NO_FATAL_FAILURE(groupOfThree(QStringLiteral("Crew"), &group));
    const qint64 fromBob = sendText(bob_, group.atBob, QStringLiteral("from bob"));
    ASSERT_GT(fromBob, 0);
    CrossThreadSpy carolAdded(chatsControllerOf(carol_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    qint64 fromBobAtCarol = 0;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (fromBobAtCarol = arrived(carol_, carolAdded, QStringLiteral("from bob")).second) != 0; },
        kE2eChatDeliveryMs));
    {
        const auto chats = carol_.core->chatsManager();
        carol_.onCore([&] { chats->setMessageReadStatus(fromBobAtCarol, true); });
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return deliveryStatusOf(bob_, fromBob) == 2; }, kE2eChatDeliveryMs));

    carol_.stopCore();
    CoreApi::UpdateChatResult renamed = CoreApi::UpdateChatResult(-1);
    ASSERT_NO_FATAL_FAILURE(ask(alice_, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatNameResult,
                                [&](auto& chats) { chats.requestUpdateChatName(group.atAlice, QStringLiteral("Pair")); },
                                &renamed));
    const qint64 carolAtAlice = contactIdOf(alice_, group.atAlice, carol_);
    std::atomic<int> removed{-1};
    {
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] {
            chats->requestRemoveMembersFromChatV2(group.atAlice, {carolAtAlice},
                                                  ChatMembersResultDelegate::direct(
                                                      [&removed](CoreApi::UpdateChatMembersResult r) { removed = int(r); }));
        });
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return removed.load() != -1; }));
    ASSERT_EQ(removed.load(), int(CoreApi::UpdateChatMembersOk));
    ASSERT_GT(sendText(bob_, group.atBob, QStringLiteral("without carol")), 0);

    ASSERT_TRUE(carol_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return carol_.online(); }, kE2eChatSignInMs));
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return serviceEntriesOf(carol_, group.atCarol).contains("com.zorvek.service.groupchat.youareexcluded"); },
        kE2eChatDeliveryMs))
        << serviceEntriesOf(carol_, group.atCarol).join(' ').toStdString();

    // Opened as the conversation opens a chat: at its first unread message.
    struct Answer
    {
        std::atomic<bool> answered{false};
        CoreApi::MessagesIdsResultV2 page;
    };
    const auto answer = std::make_shared<Answer>();
    QObject context;
    const auto chats = carol_.core->chatsManager();
    carol_.onCore([&] {
        chats->requestChatMessagesFromMessageV5(1, group.atCarol, CoreApi::RelativeMessageType::FirstUnreadMessage, 0,
                                                -25, 50,
                                                ChatMessagesResultDelegateV4(&context, [answer](const auto& result) {
                                                    answer->page = result;
                                                    answer->answered = true;
                                                }));
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return answer->answered.load(); }, kE2eChatDeliveryMs));
    EXPECT_EQ(answer->page.result, CoreApi::GetChatMessagesErrorResultFromCache);
    QStringList shown;
    for (qint64 id : answer->page.messagesIds)
        shown << textOf(carol_, id);
    EXPECT_TRUE(shown.contains(QStringLiteral("hello group"))) << shown.join('|').toStdString();
    EXPECT_TRUE(answer->page.messagesIds.contains(fromBobAtCarol)) << shown.join('|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("without carol")));
}

// A sign-in with a login certificate near its end, or past it, renews the
// device's pairs once, signs in again on the new certificate, and texts go
// both ways after; one with ten days left is kept. A server that issues only
// short certificates gets one renewal, not one at every sign-in after it.
// Days left are whole UTC midnights up to the end: a certificate of exactly
// ten days would count nine once a midnight passes between its issue and
// the check, so that row is an hour longer.
namespace {

struct E2eRenewalCase
{
    int daysLeft;
    bool renewed;
    bool everyPairSoShort = false;
    long extraSeconds = 0;
};

class E2eRenewalTest : public E2eChatTest, public ::testing::WithParamInterface<E2eRenewalCase>
{
};

}  // namespace

TEST_P(E2eRenewalTest, ACertificateNearItsEndOrPastItIsRenewedOnceAndTextsGoBothWaysAfter)
{
    deployment_.issuer()->setValidDays(365);
    ASSERT_NO_FATAL_FAILURE(signIn(bob_));
    ASSERT_NO_FATAL_FAILURE(publishCard(bob_));
    const int issuedBefore = deployment_.issuer()->issued().size();
    if (GetParam().everyPairSoShort)
        deployment_.issuer()->setValidDays(GetParam().daysLeft);
    else
        deployment_.issuer()->setValidDaysOfNext(GetParam().daysLeft, GetParam().extraSeconds);
    ASSERT_NO_FATAL_FAILURE(signIn(alice_));
    ASSERT_NO_FATAL_FAILURE(publishCard(alice_));
    const auto certificateLoginsWith = [&](quint64 serial) {
        int count = 0;
        for (const FrontLoginResponder::Login& login : deployment_.logins()->logins())
            count += login.command == 0x084A && quint64(login.fields.loginCertId) == serial ? 1 : 0;
        return count;
    };
    if (GetParam().renewed) {
        ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.issuer()->issued().size() == issuedBefore + 2; },
                                        kE2eChatSignInMs));
        const quint64 renewed = deployment_.issuer()->issued().last().loginSerial;
        ASSERT_TRUE(deploymentWaitUntil([&] { return certificateLoginsWith(renewed) == 1 && alice_.online(); },
                                        kE2eChatSignInMs));
    }

    const qint64 bobAtAlice = findByLogin(alice_, bob_);
    ASSERT_GT(bobAtAlice, 0);
    const qint64 chat = openSingleChat(alice_, bobAtAlice);
    CrossThreadSpy bobAdded(chatsControllerOf(bob_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(alice_, chat, QStringLiteral("from alice")), 0);
    QPair<qint64, qint64> atBob;
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (atBob = arrived(bob_, bobAdded, QStringLiteral("from alice"))).second != 0; }, kE2eChatDeliveryMs));
    CrossThreadSpy aliceAdded(chatsControllerOf(alice_), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    ASSERT_GT(sendText(bob_, atBob.first, QStringLiteral("from bob")), 0);
    EXPECT_TRUE(deploymentWaitUntil([&] { return arrived(alice_, aliceAdded, QStringLiteral("from bob")).second != 0; },
                                    kE2eChatDeliveryMs));
    // One renewal, not one at every sign-in after it.
    EXPECT_EQ(deployment_.issuer()->issued().size(), issuedBefore + (GetParam().renewed ? 2 : 1));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(DaysLeft, E2eRenewalTest,
                         ::testing::Values(E2eRenewalCase{10, false, false, 3600}, E2eRenewalCase{9, true},
                                           E2eRenewalCase{-1, true}, E2eRenewalCase{3, true, true}),
                         [](const ::testing::TestParamInfo<E2eRenewalCase>& info) {
                             if (info.param.everyPairSoShort)
                                 return std::string("EveryPairIssued") + std::to_string(info.param.daysLeft) + "Days";
                             return info.param.daysLeft < 0 ? std::string("Expired")
                                                            : std::to_string(info.param.daysLeft) + "DaysLeft";
                         });
